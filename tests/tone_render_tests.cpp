// Rendering a recorded tone timeline into samples: frequencies, durations, silences, the sweep,
// bells, and the absence of clicks and aliasing.
#include "console/tone_render.h"
#include "support/tone_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// With tone_amplitude at 8192, as VolumeIsAQuarterOfFullScale demands, the hysteresis is 2048 and
// the burst threshold 4096, so a tone at full height clears both by a wide margin.
constexpr int hysteresis = tone_amplitude / 4;
constexpr int burst_threshold = tone_amplitude / 2;
constexpr std::int64_t bridge = tone_samples_per_ms; // a zero crossing is far shorter than 1 ms

// Rounds to the nearest sample, so a position computed in floating point cannot land one sample
// short through truncation.
std::int64_t ms(double milliseconds) {
    return static_cast<std::int64_t>(std::llround(milliseconds * tone_samples_per_ms));
}

// The frequency goes in unchecked, which lets SilentFrequenciesAndToneOffRenderNothing pass 0 and
// negative values.
SoundEvent on(std::uint64_t at_ms, int frequency_hz) {
    return {at_ms, SoundEventKind::tone_on, frequency_hz};
}
SoundEvent off(std::uint64_t at_ms) {
    return {at_ms, SoundEventKind::tone_off, 0};
}
// A bell carries no pitch of its own: the tests expect bell_frequency_hz and bell_duration_ms
// whatever stands in the frequency field.
SoundEvent bell(std::uint64_t at_ms) {
    return {at_ms, SoundEventKind::bell, 0};
}

// A sample position in milliseconds.
double ms_of(std::int64_t sample) {
    return static_cast<double>(sample) / tone_samples_per_ms;
}

// Runs both stages, from sound events to tone events placed on samples and from those to the
// waveform. The output is length_ms long even if a tone is still on at its end.
std::vector<std::int16_t> render(const std::vector<SoundEvent>& timeline, double length_ms) {
    return render_tone_timeline(tone_events_from_sound_events(timeline), ms(length_ms));
}

// The bridge keeps the zero crossings inside a tone from splitting it, so a tone that changes
// pitch without a pause counts as one burst.
std::vector<SoundBurst> bursts_of(const std::vector<std::int16_t>& samples) {
    return find_sound_bursts(samples, burst_threshold, bridge);
}

// If no frequency can be measured in the window the result is 0.0, which lies outside the
// tolerance around any positive expected frequency, so the test fails with a readable number.
double frequency_over(const std::vector<std::int16_t>& samples, double begin_ms, double end_ms) {
    const std::vector<double> crossings = find_zero_crossings(samples, hysteresis);
    const auto frequency =
        frequency_by_zero_crossings(crossings, static_cast<double>(ms(begin_ms)),
                                    static_cast<double>(ms(end_ms)), tone_sample_rate_hz);
    return frequency.value_or(0.0);
}

// The tolerance is 1 %, so it scales with the pitch: 0.19 Hz at 19 Hz and 80 Hz at 8000 Hz.
TEST(ToneRenderTest, SteadyTonesHaveTheirFrequencyByZeroCrossings) {
    for (const int frequency_hz : {19, 21, 55, 118, 220, 440, 800, 1000, 3000, 8000}) {
        SCOPED_TRACE(frequency_hz);
        const auto samples = render({on(0, frequency_hz)}, 1000);
        EXPECT_NEAR(frequency_over(samples, 0, 1000), frequency_hz, frequency_hz * 0.01);
    }
}

TEST(ToneRenderTest, ToneSoundsFromToneOnToToneOffThenSilence) {
    const auto samples = render({on(100, 440), off(350)}, 600);
    const auto bursts = bursts_of(samples);
    ASSERT_EQ(bursts.size(), 1u);
    // The burst threshold is crossed partway through a fade, hence the tolerances on both ends
    // instead of exact sample positions.
    EXPECT_NEAR(ms_of(bursts[0].begin_sample), 100, 0.5);
    EXPECT_NEAR(ms_of(bursts[0].end_sample), 350, 1);
    // Before the tone and from the end of its 1 ms fade on: exact silence.
    EXPECT_TRUE(
        std::all_of(samples.begin(), samples.begin() + ms(100), [](auto s) { return s == 0; }));
    EXPECT_TRUE(
        std::all_of(samples.begin() + ms(351), samples.end(), [](auto s) { return s == 0; }));
}

// The only event is at 0 ms. Measuring the last half second shows that the pitch still holds long
// after it.
TEST(ToneRenderTest, ToneLeftOnKeepsSoundingWithoutFurtherEvents) {
    const auto samples = render({on(0, 220)}, 3000);
    const auto bursts = bursts_of(samples);
    ASSERT_EQ(bursts.size(), 1u);
    EXPECT_GE(bursts[0].end_sample, ms(2999));
    EXPECT_NEAR(frequency_over(samples, 2500, 3000), 220, 220 * 0.01);
}

TEST(ToneRenderTest, TwentyMillisecondStepsChangeFrequencyAtTheirBoundaries) {
    // Steps alternating 300 and 600 Hz, 20 ms each: every half cycle lying inside one step has
    // that step's frequency, so each change sits exactly on its boundary.
    std::vector<SoundEvent> timeline;
    // Even steps are 300 Hz and odd ones 600 Hz. No tone_off stands between them, so the change
    // happens while the tone is sounding.
    for (int step = 0; step < 10; ++step) timeline.push_back(on(20u * step, step % 2 ? 600 : 300));
    timeline.push_back(off(200));
    const auto samples = render(timeline, 250);
    const auto crossings = find_zero_crossings(samples, hysteresis);
    int checked = 0;
    for (const HalfCycle& half : half_cycles(crossings, tone_sample_rate_hz)) {
        // Dividing by the 20 ms step length and truncating gives the step an edge lies in. A half
        // cycle from 19.5 to 20.3 ms gives steps 0 and 1 and is skipped, since it mixes two
        // frequencies.
        const auto step = static_cast<int>(half.begin_sample / static_cast<double>(ms(20)));
        if (step != static_cast<int>(half.end_sample / static_cast<double>(ms(20))) || step >= 10)
            continue;
        const int expected_hz = step % 2 ? 600 : 300;
        EXPECT_NEAR(half.frequency_hz, expected_hz, expected_hz * 0.03) << "step " << step;
        ++checked;
    }
    // Without this floor the loop could skip every half cycle and still pass. Five steps of 12 and
    // five of 24 make 180 at most.
    EXPECT_GT(checked, 80); // 10 steps of 12 or 24 half cycles, minus the ones across a boundary
    const auto bursts = bursts_of(samples);
    ASSERT_EQ(bursts.size(), 1u);
    EXPECT_NEAR(ms_of(bursts[0].end_sample), 200, 1);
}

TEST(ToneRenderTest, FallingScaleStepsKeepTheirTimingAndFrequencies) {
    // The 27 steps of the falling scale, 20 ms each, between two 50 ms tones at 19 Hz.
    const std::vector<int> scale_hz = {118, 111, 104, 98, 92, 86, 81, 76, 71, 67, 63, 59, 55, 51,
                                       48,  45,  42,  39, 36, 33, 31, 29, 27, 25, 23, 21, 19};
    std::vector<SoundEvent> timeline = {on(0, 19)};
    // The last step, i = 26, starts at 570 ms and ends at 590 ms, where the closing 19 Hz tone
    // takes over.
    for (std::size_t i = 0; i < scale_hz.size(); ++i)
        timeline.push_back(on(50 + 20 * i, scale_hz[i]));
    // Also called with i + 1 for a step's end, so an index of 27 is valid and gives 590 ms, the
    // end of the last step.
    const auto step_begin = [](std::size_t i) {
        return static_cast<double>(ms(50 + 20 * static_cast<double>(i)));
    };
    timeline.push_back(on(590, 19));
    timeline.push_back(off(640));
    const auto samples = render(timeline, 700);
    const auto bursts = bursts_of(samples);
    ASSERT_EQ(bursts.size(), 1u);
    EXPECT_NEAR(ms_of(bursts[0].end_sample), 640, 1);
    // Every half cycle that lies inside a step has that step's frequency; from 50 Hz up a 20 ms
    // step is sure to hold one.
    const auto crossings = find_zero_crossings(samples, hysteresis);
    const auto halves = half_cycles(crossings, tone_sample_rate_hz);
    for (std::size_t i = 0; i < scale_hz.size(); ++i) {
        SCOPED_TRACE(scale_hz[i]);
        int inside = 0;
        for (const HalfCycle& half : halves) {
            if (half.begin_sample < step_begin(i) || half.end_sample > step_begin(i + 1)) continue;
            EXPECT_NEAR(half.frequency_hz, scale_hz[i], scale_hz[i] * 0.03);
            ++inside;
        }
        // At 51 Hz a half cycle lasts 9.8 ms: the first crossing comes within 9.8 ms of the step's
        // start and the next by 19.6 ms, still inside. At 48 Hz it lasts 10.4 ms and may not fit.
        if (scale_hz[i] >= 50) {
            EXPECT_GE(inside, 1);
        }
    }
    // The phase runs on across the changes: the number of half cycles is twice the integral of
    // the frequency (4.87 cycles of 19 Hz plus the scale's 36 cycles).
    double cycles = 0.1 * 19;
    for (const int f : scale_hz) cycles += 0.02 * f;
    EXPECT_NEAR(static_cast<double>(crossings.size()), 2 * cycles, 1.5);
}

// Steps through each whole frequency from 19 to 3000 Hz. The integer division makes neighbours
// share a millisecond: with 10 steps per ms, 19 to 28 Hz fall on 0 ms and 3000 Hz on 298 ms. With
// 10000, all 2982 steps fall on 0 ms.
std::vector<SoundEvent> rising_sweep(int steps_per_ms) {
    std::vector<SoundEvent> timeline;
    for (int f = 19; f <= 3000; ++f)
        timeline.push_back(on(static_cast<std::uint64_t>((f - 19) / steps_per_ms), f));
    // The tone_off has the same time as the last step, so its place in the list is what puts it
    // after the sweep.
    timeline.push_back(off(timeline.back().time_ms));
    return timeline;
}

// Checks an upward chirp: its length, and a rise through each quarter of it.
void expect_rising_chirp(const std::vector<std::int16_t>& samples) {
    // A failed ASSERT leaves this helper but not the test that called it, so the helper has to be
    // the last thing a test does.
    const auto bursts = bursts_of(samples);
    ASSERT_EQ(bursts.size(), 1u);
    const double length_s =
        static_cast<double>(bursts[0].end_sample - bursts[0].begin_sample) / tone_sample_rate_hz;
    EXPECT_GE(length_s, 0.1);
    EXPECT_LE(length_s, 0.4);
    const auto crossings = find_zero_crossings(samples, hysteresis);
    const auto halves = half_cycles(crossings, tone_sample_rate_hz);
    const double quarter = static_cast<double>(bursts[0].end_sample - bursts[0].begin_sample) / 4;
    double previous_median = 0.0;
    // Each quarter's median must lie 20 % above the one before. The first is compared with 0, so
    // there only the count of half cycles matters.
    for (int q = 0; q < 4; ++q) {
        std::vector<double> frequencies;
        const double begin = static_cast<double>(bursts[0].begin_sample) + q * quarter;
        for (const HalfCycle& half : halves)
            if (half.begin_sample >= begin && half.end_sample < begin + quarter)
                frequencies.push_back(half.frequency_hz);
        ASSERT_GT(frequencies.size(), 4u) << "quarter " << q;
        // The median is taken rather than the mean, so a few odd half cycles do not decide the
        // result. nth_element puts it in place without a full sort.
        std::nth_element(frequencies.begin(), frequencies.begin() + frequencies.size() / 2,
                         frequencies.end());
        const double median = frequencies[frequencies.size() / 2];
        EXPECT_GT(median, previous_median * 1.2) << "quarter " << q;
        previous_median = median;
    }
    EXPECT_GT(previous_median, 2000.0);
    // back() needs a half cycle to exist, which the count asserted in the loop guarantees.
    EXPECT_GT(halves.back().frequency_hz, 2500.0);
}

TEST(ToneRenderTest, RisingSweepWithTenStepsPerMillisecondIsAnUpwardChirp) {
    const auto timeline = rising_sweep(10);
    expect_rising_chirp(render(timeline, static_cast<double>(timeline.back().time_ms) + 100));
}

// With all events at 0 ms, the sweep gets its length purely from the spacing that
// tone_events_from_sound_events puts between events of equal time. That length must still be
// between 0.1 and 0.4 s.
TEST(ToneRenderTest, RisingSweepWithAllStepsInOneMillisecondStillRises) {
    // Equal times must not collapse the sweep into its last event (silence).
    expect_rising_chirp(render(rising_sweep(10000), 500));
}

TEST(ToneRenderTest, FourBellsFiftyMillisecondsApartAreFourBeeps) {
    const auto samples = render({bell(0), bell(50), bell(100), bell(150)}, 250);
    const auto bursts = bursts_of(samples);
    // Has to be an ASSERT: the loop below indexes four bursts.
    ASSERT_EQ(bursts.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto& burst = bursts[static_cast<std::size_t>(i)];
        EXPECT_NEAR(ms_of(burst.begin_sample), 50.0 * i, 1);
        EXPECT_NEAR(ms_of(burst.end_sample - burst.begin_sample), bell_duration_ms, 1.5);
        EXPECT_NEAR(frequency_over(samples, 50.0 * i, 50.0 * i + bell_duration_ms),
                    bell_frequency_hz, bell_frequency_hz * 0.03);
    }
}

TEST(ToneRenderTest, BellIsMixedOverATone) {
    const auto samples = render({on(0, 220), bell(100)}, 300);
    // The largest absolute sample in a window. The windows leave out the bell's first 2 ms and the
    // moments around its end, where its level is still changing.
    const auto peak = [&](double begin_ms, double end_ms) {
        int largest = 0;
        for (auto i = ms(begin_ms); i < ms(end_ms); ++i)
            largest = std::max(largest, std::abs(int{samples[static_cast<std::size_t>(i)]}));
        return largest;
    };
    EXPECT_LE(peak(0, 100), tone_amplitude);
    EXPECT_GT(peak(102, 128), tone_amplitude * 3 / 2); // tone and bell add up
    EXPECT_LE(peak(131, 300), tone_amplitude);
    EXPECT_NEAR(frequency_over(samples, 140, 300), 220, 220 * 0.01);
}

TEST(ToneRenderTest, VolumeIsAQuarterOfFullScale) {
    const auto samples = render({on(0, 440)}, 200);
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    EXPECT_LE(*high, tone_amplitude);
    // A lower bound too, 7782 of 8192, so that a tone rendered too quietly fails as well.
    EXPECT_GE(*high, tone_amplitude * 95 / 100);
    EXPECT_GE(*low, -tone_amplitude);
    EXPECT_EQ(tone_amplitude, 32768 / 4);
}

TEST(ToneRenderTest, StartsAndStopsFadeInsteadOfClicking) {
    // A 19 Hz square wave sits flat for 26 ms between edges; starting and stopping there would
    // jump by the whole amplitude in one sample without the fade.
    const auto samples = render({on(100, 19), off(110), on(200, 19), off(205)}, 300);
    // Looks at sample i - 1 as well, so begin_ms must be above 0; the smallest used here is 99.
    const auto largest_step = [&](double begin_ms, double end_ms) {
        int largest = 0;
        for (auto i = ms(begin_ms); i < ms(end_ms); ++i)
            largest = std::max(largest, std::abs(samples[static_cast<std::size_t>(i)] -
                                                 samples[static_cast<std::size_t>(i - 1)]));
        return largest;
    };
    for (const double change_ms : {100.0, 110.0, 200.0, 205.0}) {
        SCOPED_TRACE(change_ms);
        // A straight fade over tone_ramp_samples moves by this much per sample; the 1 allows for
        // rounding to whole sample values.
        EXPECT_LE(largest_step(change_ms - 1, change_ms + 3),
                  tone_amplitude / tone_ramp_samples + 1);
    }
}

// Gives the mean power of the component at frequency_hz: a sine of amplitude A sums to (A * n / 2)
// squared, which the last line scales to A * A / 2. That is the same unit as the mean square in
// HighTonesAreBandLimited.
double power_at(const std::vector<std::int16_t>& samples, int frequency_hz) {
    // One DFT bin (the signal is a whole number of seconds long, so each line falls on a bin).
    double re = 0.0;
    double im = 0.0;
    const double step = 2.0 * std::numbers::pi * frequency_hz / tone_sample_rate_hz;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        re += samples[i] * std::cos(step * static_cast<double>(i));
        im += samples[i] * std::sin(step * static_cast<double>(i));
    }
    const double n = static_cast<double>(samples.size());
    return 2.0 * (re * re + im * im) / (n * n);
}

TEST(ToneRenderTest, HighTonesAreBandLimited) {
    // A naive square wave at 2700 Hz puts about 5 % of its power into aliases below Nyquist.
    const auto samples = render({on(0, 2700)}, 1000);
    double total = 0.0;
    for (const auto s : samples) total += static_cast<double>(s) * s;
    total /= static_cast<double>(samples.size());
    double harmonics = 0.0;
    // A square wave has only odd harmonics, so k runs 1, 3, 5 and stops below half the sample
    // rate. Power outside these lines counts against the tone.
    for (int k = 1; 2700 * k < tone_sample_rate_hz / 2; k += 2)
        harmonics += power_at(samples, 2700 * k);
    EXPECT_LT((total - harmonics) / total, 0.01);
}

TEST(ToneRenderTest, SilentFrequenciesAndToneOffRenderNothing) {
    // No frequency, a negative one and one just past the highest audible one are three separate
    // ways to silence.
    for (const int frequency_hz : {0, -5, tone_highest_audible_hz + 1}) {
        SCOPED_TRACE(frequency_hz);
        const auto samples = render({on(0, frequency_hz)}, 100);
        EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](auto s) { return s == 0; }));
    }
}

TEST(ToneRenderTest, BlockSizeDoesNotChangeTheOutput) {
    // The events overlap on purpose: the pitch changes while a bell may still ring, a bell starts
    // in silence, and a tone is left on at the end, so block edges meet many states of the synth.
    const auto events = tone_events_from_sound_events(
        std::vector<SoundEvent>{on(3, 440), bell(7), on(9, 1234), off(20), bell(21), on(22, 19)});
    const auto whole = render_tone_timeline(events, ms(40));
    for (const std::size_t block : {1u, 7u, 480u, 512u}) {
        SCOPED_TRACE(block);
        std::vector<std::int16_t> pieces(whole.size());
        // One synth lives through the blocks of a pass, since phase, fades and a ringing bell must
        // carry over from one block to the next.
        ToneSynth synth;
        std::span<const ToneEvent> pending(events);
        for (std::size_t at = 0; at < pieces.size(); at += block) {
            const auto out = std::span(pieces).subspan(at, std::min(block, pieces.size() - at));
            // render_tone_block returns how many events it used up; dropping them makes the next
            // block begin with the first event still due.
            pending = pending.subspan(render_tone_block(synth, pending, out));
        }
        EXPECT_EQ(pieces, whole);
    }
}

TEST(ToneRenderTest, EventsSharingATimeAreSpacedInOrder) {
    const auto events = tone_events_from_sound_events(
        std::vector<SoundEvent>{on(10, 100), on(10, 200), off(10), on(11, 300)});
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].at_sample, ms(10));
    EXPECT_EQ(events[1].at_sample, ms(10) + tone_min_step_samples);
    EXPECT_EQ(events[2].at_sample, ms(10) + 2 * tone_min_step_samples);
    EXPECT_EQ(events[2].frequency_hz, 0);
    // The event at 11 ms keeps its own time: spacing out the three at 10 ms must not push later
    // events back.
    EXPECT_EQ(events[3].at_sample, ms(11));
}

} // namespace
