// The tone renderer: a PolyBLEP square wave (band-limited, so high tones do not alias into a
// whistle) whose phase runs on across frequency changes, faded in and out over 1 ms so that starts
// and stops do not click, and an 800 Hz beep for the bell mixed over it.
#include "console/tone_render.h"

#include <algorithm>
#include <cmath>

namespace {

// Recorded sounds first become events with strictly increasing sample positions, and
// render_tone_block then alternates between rendering up to an event's position and applying the
// event. Applying one only changes fields of ToneSynth; the sound follows when render_tone_samples
// next runs. Phases, fade level and bell age live in that struct, so a timeline cut into blocks
// continues without a seam. Tone and bell are computed separately and summed per sample.
constexpr int bell_length_samples = bell_duration_ms * tone_samples_per_ms;

// The correction that turns a naive jump at phase 0 into a band-limited one.
double poly_blep(double phase, double phase_step) {
    // A step of 0 matches neither branch, so the divisions never see a zero.
    if (phase < phase_step) {
        const double x = phase / phase_step;
        return x + x - x * x - 1.0;
    }
    if (phase > 1.0 - phase_step) {
        const double x = (phase - 1.0) / phase_step;
        return x * x + x + x + 1.0;
    }
    return 0.0;
}

// +1 for the first half cycle, -1 for the second, with both edges band-limited.
double band_limited_square(double phase, double phase_step) {
    double value = phase < 0.5 ? 1.0 : -1.0;
    value += poly_blep(phase, phase_step);
    // Shifting by half a cycle puts the falling edge at phase 0 for poly_blep. At phase 0.5 the
    // shifted phase is 0, the correction is -1, and the result is -1 + 1 = 0, midway through the
    // jump.
    const double half_on = phase < 0.5 ? phase + 0.5 : phase - 0.5;
    value -= poly_blep(half_on, phase_step);
    return value;
}

double advance(double phase, double phase_step) {
    phase += phase_step;
    // One subtraction is enough, because steps stay below 1: the highest is 20000 / 48000.
    return phase >= 1.0 ? phase - 1.0 : phase;
}

double bell_level(int age_samples) {
    const int rising = age_samples;
    const int falling = bell_length_samples - age_samples;
    // The smallest of the three wins: age 24 gives 24/48 = 0.5, the middle gives 1, and age 1416
    // of 1440 gives 0.5 again.
    return static_cast<double>(std::min({tone_ramp_samples, rising, falling})) / tone_ramp_samples;
}

} // namespace

std::int64_t schedule_sample(ToneScheduler& scheduler, std::int64_t nominal_sample) {
    // Three events wanted at sample 96 land at 96, 100 and 104; later ones return to their nominal
    // place once it is far enough ahead.
    scheduler.last_sample = std::max(nominal_sample, scheduler.last_sample + tone_min_step_samples);
    return scheduler.last_sample;
}

std::vector<ToneEvent> tone_events_from_sound_events(std::span<const SoundEvent> sound_events) {
    std::vector<ToneEvent> events;
    events.reserve(sound_events.size());
    ToneScheduler scheduler;
    for (const SoundEvent& sound : sound_events) {
        const auto nominal = static_cast<std::int64_t>(sound.time_ms) * tone_samples_per_ms;
        ToneEvent event;
        event.at_sample = schedule_sample(scheduler, nominal);
        event.kind = sound.kind == SoundEventKind::bell ? ToneEventKind::bell : ToneEventKind::tone;
        // Every kind but tone_on gets frequency 0, so a tone's end travels as a tone event that
        // silences.
        event.frequency_hz = sound.kind == SoundEventKind::tone_on ? sound.frequency_hz : 0;
        events.push_back(event);
    }
    return events;
}

bool tone_synth_silent(const ToneSynth& synth) {
    return !synth.tone_sounding && synth.tone_ramp == 0 && synth.bell_age_samples < 0;
}

void apply_tone_event(ToneSynth& synth, const ToneEvent& event) {
    // A bell at age 1416 has level 0.5 and restarts at age 24, which has the same level but is
    // rising; its phase is left alone.
    if (event.kind == ToneEventKind::bell) {
        // A bell during a bell goes on at the level it has reached, without a jump.
        synth.bell_age_samples = synth.bell_age_samples < 0
                                     ? 0
                                     : static_cast<int>(std::lround(
                                           bell_level(synth.bell_age_samples) * tone_ramp_samples));
        return;
    }
    if (event.frequency_hz > 0 && event.frequency_hz <= tone_highest_audible_hz) {
        synth.tone_sounding = true;
        synth.tone_phase_step = static_cast<double>(event.frequency_hz) / tone_sample_rate_hz;
    } else {
        synth.tone_sounding = false; // the old frequency stays for the fade-out
    }
}

void render_tone_samples(ToneSynth& synth, std::span<std::int16_t> out) {
    // The position moves on through silence too, since event positions are measured against it.
    synth.position_sample += static_cast<std::int64_t>(out.size());
    if (tone_synth_silent(synth)) {
        std::fill(out.begin(), out.end(), std::int16_t{0});
        return;
    }
    const double bell_step = static_cast<double>(bell_frequency_hz) / tone_sample_rate_hz;
    for (std::int16_t& sample : out) {
        double value = 0.0;
        if (synth.tone_sounding || synth.tone_ramp > 0) {
            // The comparison adds 1 until full level, then 0. Fading subtracts 1, and the
            // enclosing test keeps the ramp from passing below 0.
            synth.tone_ramp += synth.tone_sounding ? (synth.tone_ramp < tone_ramp_samples) : -1;
            const double level = static_cast<double>(synth.tone_ramp) / tone_ramp_samples;
            value += level * band_limited_square(synth.tone_phase, synth.tone_phase_step);
            synth.tone_phase = advance(synth.tone_phase, synth.tone_phase_step);
            if (synth.tone_ramp == 0)
                synth.tone_phase = tone_start_phase; // faded out: the next one starts afresh
        }
        if (synth.bell_age_samples >= 0) {
            value += bell_level(synth.bell_age_samples) *
                     band_limited_square(synth.bell_phase, bell_step);
            synth.bell_phase = advance(synth.bell_phase, bell_step);
            if (++synth.bell_age_samples >= bell_length_samples) {
                synth.bell_age_samples = -1;
                synth.bell_phase = tone_start_phase;
            }
        }
        // Tone and bell each stay within -1 to 1, so the sum peaks at 2 * 8192 = 16384 and fits 16
        // bits.
        sample = static_cast<std::int16_t>(std::lround(value * tone_amplitude));
    }
}

std::size_t render_tone_block(ToneSynth& synth, std::span<const ToneEvent> events,
                              std::span<std::int16_t> out) {
    // Taken before rendering, which advances position_sample. An event exactly at block_end is
    // left for the next block.
    const std::int64_t block_end = synth.position_sample + static_cast<std::int64_t>(out.size());
    std::size_t used = 0;
    std::size_t rendered = 0;
    while (used < events.size() && events[used].at_sample < block_end) {
        // Clamping a late event to the current position makes count 0 rather than negative.
        const std::int64_t due = std::max(events[used].at_sample, synth.position_sample);
        const auto count = static_cast<std::size_t>(due - synth.position_sample);
        render_tone_samples(synth, out.subspan(rendered, count));
        rendered += count;
        apply_tone_event(synth, events[used]);
        ++used;
    }
    render_tone_samples(synth, out.subspan(rendered));
    return used;
}

std::vector<std::int16_t> render_tone_timeline(std::span<const ToneEvent> events,
                                               std::int64_t sample_count) {
    std::vector<std::int16_t> samples(
        static_cast<std::size_t>(std::max<std::int64_t>(sample_count, 0)));
    ToneSynth synth;
    render_tone_block(synth, events, samples);
    return samples;
}
