#pragma once
// Turns a timeline of tone changes and bells into samples: a band-limited square wave at the
// frequency of the last tone change, with short beeps mixed over it. Pure and single-threaded: the
// audio callback and the tests run the same code.
//
// Sections:
//   1. Output format and sound constants
//   2. Timeline events and scheduling
//   3. The renderer

#include "console/console.h"

#include <cstdint>
#include <span>
#include <vector>

// ---------------------------------------------------------------------------------------------
// 1. Output format and sound constants
// ---------------------------------------------------------------------------------------------

inline constexpr int tone_sample_rate_hz = 48000;
inline constexpr int tone_samples_per_ms = tone_sample_rate_hz / 1000;
inline constexpr int tone_amplitude = 8192;                   // a quarter of full scale
inline constexpr int tone_ramp_samples = tone_samples_per_ms; // 1 ms fade at starts and stops
inline constexpr int tone_highest_audible_hz = 20000; // above this a tone renders as silence
inline constexpr int bell_frequency_hz = 800;
inline constexpr int bell_duration_ms = 30; // four bells 50 ms apart stay four beeps
// The least spacing between two events: many tone changes in one millisecond (the rising sweep)
// each still sound, in order, instead of only the last one.
inline constexpr int tone_min_step_samples = 4;
// A tone starts mid-way along its high half, on a flat stretch under the fade, not on an edge.
inline constexpr double tone_start_phase = 0.25;

// ---------------------------------------------------------------------------------------------
// 2. Timeline events and scheduling
// ---------------------------------------------------------------------------------------------

enum class ToneEventKind : std::uint8_t { tone, bell };

// A tone change (frequency_hz, 0 for silence) or a bell, at a sample position of the output.
struct ToneEvent {
    std::int64_t at_sample = 0;
    ToneEventKind kind = ToneEventKind::tone;
    int frequency_hz = 0;
};

// Keeps scheduled events in order and at least tone_min_step_samples apart.
struct ToneScheduler {
    std::int64_t last_sample = INT64_MIN / 2;
};

// The sample at which an event wanted at nominal_sample is placed.
std::int64_t schedule_sample(ToneScheduler& scheduler, std::int64_t nominal_sample);

// A recorded console timeline as output events: console time 0 is sample 0.
std::vector<ToneEvent> tone_events_from_sound_events(std::span<const SoundEvent> sound_events);

// ---------------------------------------------------------------------------------------------
// 3. The renderer
// ---------------------------------------------------------------------------------------------

// What the renderer carries from one block of samples to the next.
struct ToneSynth {
    std::int64_t position_sample = 0; // the next sample to be rendered

    // The tone: phase in cycles [0, 1); the frequency is kept while it fades out.
    double tone_phase = tone_start_phase;
    double tone_phase_step = 0.0; // cycles per sample
    bool tone_sounding = false;
    int tone_ramp = 0; // 0 (silent) .. tone_ramp_samples (full level)

    // The bell: samples since it started, or -1 when none sounds.
    double bell_phase = tone_start_phase;
    int bell_age_samples = -1;
};

// True when a block would be all zeros (nothing sounds and nothing fades).
bool tone_synth_silent(const ToneSynth& synth);

// Applies one event now (at synth.position_sample).
void apply_tone_event(ToneSynth& synth, const ToneEvent& event);

// Renders out.size() samples from synth.position_sample on, with no events in between.
void render_tone_samples(ToneSynth& synth, std::span<std::int16_t> out);

// Renders a block, applying each event at its sample (events before the block at its start).
// events must be in time order; returns how many of them fell due in this block.
std::size_t render_tone_block(ToneSynth& synth, std::span<const ToneEvent> events,
                              std::span<std::int16_t> out);

// The whole timeline from sample 0, sample_count samples long.
std::vector<std::int16_t> render_tone_timeline(std::span<const ToneEvent> events,
                                               std::int64_t sample_count);
