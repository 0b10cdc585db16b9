// The real program in a pseudo-terminal, its audio recorded by SDL's disk driver: the start-up
// bell, the rising sweep when sound is switched on and at the menu, the falling scale after a
// miss and the steady 220 Hz tone after a right answer, as they reach the audio output.
#include "console/tone_render.h"
#include "support/bank_fixture.h"
#include "support/headless_run.h"
#include "support/pty_drill.h"
#include "support/pty_terminal.h"
#include "support/tone_analysis.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

namespace {

constexpr int hysteresis = tone_amplitude / 4;
constexpr int burst_threshold = tone_amplitude / 2;
constexpr double samples_per_ms = tone_samples_per_ms;

// The falling scale's 20 ms steps, after a 50 ms lead-in at 19 Hz and before 50 ms more of it.
const std::vector<double> scale_hz = {118, 111, 104, 98, 92, 86, 81, 76, 71, 67, 63, 59, 55, 51,
                                      48,  45,  42,  39, 36, 33, 31, 29, 27, 25, 23, 21, 19};
// From this step on a 20 ms step is too short to be sure of a whole half cycle (under 50 Hz).
constexpr std::size_t first_low_step = 14;

// The digit shown before the first choice whose text starts with prefix ("right " or "wrong ").
std::string digit_of_choice(PtyTerminal& term, std::string_view prefix) {
    for (int row = 1; row <= 25; ++row) {
        const std::string text = pty_row_trimmed(term, row);
        if (text.size() > 3 + prefix.size() && text.substr(1, 2) == ": " &&
            text.compare(3, prefix.size(), prefix) == 0)
            return text.substr(0, 1);
    }
    return {};
}

// Waits until the choices are on the screen and returns the digit of the one starting with prefix
// (empty if it never shows). The choices reach the terminal once the program waits for the key,
// after it has dropped keys typed too early, so the digit can be sent at once.
std::string wait_for_choice(PtyTerminal& term, std::string_view prefix) {
    for (int waited_ms = 0; waited_ms < pty_default_timeout_ms; waited_ms += 20) {
        const std::string digit = digit_of_choice(term, prefix);
        if (!digit.empty()) return digit;
        pty_pump(term, 20);
    }
    return digit_of_choice(term, prefix);
}

// The time the program's threads have spent runnable but waiting for a CPU, in milliseconds,
// summed over the threads alive now (the kernel's schedstat); nothing when it cannot be read.
std::optional<double> child_cpu_wait_ms(const PtyTerminal& term) {
    const std::filesystem::path tasks = "/proc/" + std::to_string(term.pid) + "/task";
    std::error_code error;
    double total_ns = 0.0;
    bool any = false;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream in(task.path() / "schedstat");
        double running_ns = 0.0, waiting_ns = 0.0;
        if (!(in >> running_ns >> waiting_ns)) continue;
        total_ns += waiting_ns;
        any = true;
    }
    if (error || !any) return std::nullopt;
    return total_ns / 1e6;
}

// True once SDL's disk driver has written the first samples (the audio device is open).
bool recording_started(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return !error && size > 0;
}

// Between two sounds the test lets this much time pass, so that they stay apart in the recording.
constexpr int sound_gap_ms = 600;

// Lets the program run for about that long, its output still read.
void pause_for(PtyTerminal& term, int milliseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < until) pty_pump(term, 20);
}

double ms_of(double samples) {
    return samples / samples_per_ms;
}

double burst_ms(const SoundBurst& burst) {
    return ms_of(static_cast<double>(burst.end_sample - burst.begin_sample));
}

std::vector<HalfCycle> halves_in(const std::vector<HalfCycle>& halves, const SoundBurst& burst) {
    std::vector<HalfCycle> inside;
    for (const HalfCycle& half : halves)
        if (half.begin_sample >= static_cast<double>(burst.begin_sample) &&
            half.end_sample <= static_cast<double>(burst.end_sample))
            inside.push_back(half);
    return inside;
}

double median_hz(std::vector<HalfCycle> halves) {
    if (halves.empty()) return 0.0;
    std::vector<double> hz;
    for (const HalfCycle& half : halves) hz.push_back(half.frequency_hz);
    std::nth_element(hz.begin(), hz.begin() + static_cast<long>(hz.size() / 2), hz.end());
    return hz[hz.size() / 2];
}

// The bursts with their times, lengths and middle frequencies, for failure messages.
std::string describe(const std::vector<SoundBurst>& bursts, const std::vector<HalfCycle>& halves) {
    std::ostringstream text;
    for (const SoundBurst& burst : bursts)
        text << "at " << ms_of(static_cast<double>(burst.begin_sample))
             << " ms: " << burst_ms(burst) << " ms, about " << median_hz(halves_in(halves, burst))
             << " Hz\n";
    return text.str();
}

// An upward chirp: the median frequency grows through each quarter of the burst.
bool rises(const std::vector<HalfCycle>& halves, const SoundBurst& burst) {
    const double quarter = static_cast<double>(burst.end_sample - burst.begin_sample) / 4;
    double previous = 0.0;
    for (int q = 0; q < 4; ++q) {
        SoundBurst part{burst.begin_sample + static_cast<std::int64_t>(q * quarter),
                        burst.begin_sample + static_cast<std::int64_t>((q + 1) * quarter)};
        const auto inside = halves_in(halves, part);
        if (inside.size() < 5) return false;
        const double median = median_hz(inside);
        if (median < previous * 1.2) return false;
        previous = median;
    }
    return previous > 2000.0;
}

bool near_hz(double measured, double wanted, double tolerance = 0.03) {
    return std::abs(measured - wanted) <= wanted * tolerance;
}

// A half cycle wholly inside a step: the renderer keeps its frequency to well under 0.5 %, while
// one that holds a change lies between the two steps' (6 % apart).
bool pure_hz(double measured, double wanted) {
    return near_hz(measured, wanted, 0.005);
}

// Where, inside the half cycle that spans it, the change from before_hz to after_hz happened:
// the half cycle's half turn of phase splits as before_hz * (t - begin) + after_hz * (end - t).
double change_point(const HalfCycle& half, double before_hz, double after_hz) {
    const double begin_s = half.begin_sample / tone_sample_rate_hz;
    const double end_s = half.end_sample / tone_sample_rate_hz;
    const double t_s = (0.5 - after_hz * end_s + before_hz * begin_s) / (before_hz - after_hz);
    return std::clamp(t_s * tone_sample_rate_hz, half.begin_sample, half.end_sample);
}

// Checks the falling scale in its burst: each step from 118 Hz down to 51 Hz found in order at
// its frequency and lasting 20 ms; the steps below (too short for a whole half cycle) by the
// phase they add up to; 19 Hz at the end.
// device_rate is the recording's samples per 48 program samples: SDL's disk driver paces itself
// with whole-millisecond sleeps, so its clock runs a little slow, and the audio side follows the
// device's clock, shortening every duration in the recording alike.
void check_falling_scale(const std::vector<HalfCycle>& all_halves, const SoundBurst& burst,
                         double device_rate) {
    const auto program_ms = [&](double samples) { return ms_of(samples) / device_rate; };
    const auto halves = halves_in(all_halves, burst);
    ASSERT_GT(halves.size(), 30u);
    // The half cycles of each high step, in order.
    std::vector<std::size_t> first(first_low_step), last(first_low_step);
    std::size_t at = 0;
    for (std::size_t step = 0; step < first_low_step; ++step) {
        SCOPED_TRACE(scale_hz[step]);
        while (at < halves.size() && !pure_hz(halves[at].frequency_hz, scale_hz[step])) ++at;
        ASSERT_LT(at, halves.size()) << "no half cycle at " << scale_hz[step] << " Hz";
        first[step] = at;
        while (at < halves.size() && pure_hz(halves[at].frequency_hz, scale_hz[step])) ++at;
        last[step] = at - 1;
    }
    // The changes between high steps: at the crossing between two pure half cycles, or inside
    // the one mixed half cycle between them.
    std::vector<double> change(first_low_step);
    for (std::size_t step = 1; step < first_low_step; ++step) {
        SCOPED_TRACE(scale_hz[step]);
        const std::size_t gap = first[step] - last[step - 1];
        ASSERT_LE(gap, 2u) << "steps " << scale_hz[step - 1] << " and " << scale_hz[step];
        change[step] =
            gap == 1 ? halves[first[step]].begin_sample
                     : change_point(halves[first[step] - 1], scale_hz[step - 1], scale_hz[step]);
    }
    for (std::size_t step = 1; step + 1 < first_low_step; ++step) {
        SCOPED_TRACE(scale_hz[step]);
        const double step_ms = program_ms(change[step + 1] - change[step]);
        // The program's 20 ms delay, which a loaded machine may stretch by some milliseconds.
        EXPECT_GE(step_ms, 18.5);
        EXPECT_LE(step_ms, 30.0);
    }
    // The low steps: from the change to 48 Hz to the end, the phase covered against what the
    // stated frequencies give over the same time.
    const std::size_t spanning = last[first_low_step - 1] + 1; // holds the change to 48 Hz
    ASSERT_LT(spanning, halves.size());
    const double low_begin =
        change_point(halves[spanning], scale_hz[first_low_step - 1], scale_hz[first_low_step]);
    const double low_end = static_cast<double>(burst.end_sample);
    double measured_cycles =
        scale_hz[first_low_step] * (halves[spanning].end_sample - low_begin) / tone_sample_rate_hz;
    measured_cycles += 0.5 * static_cast<double>(halves.size() - spanning - 1);
    measured_cycles += 19.0 * (low_end - halves.back().end_sample) / tone_sample_rate_hz;
    double stated_cycles = 0.05 * 19;
    for (std::size_t step = first_low_step; step < scale_hz.size(); ++step)
        stated_cycles += 0.02 * scale_hz[step];
    const double stated_ms = 50 + 20.0 * static_cast<double>(scale_hz.size() - first_low_step);
    const double low_ms = program_ms(low_end - low_begin);
    EXPECT_GE(low_ms, stated_ms - 2);
    EXPECT_LE(low_ms, stated_ms + 60);
    const double measured_mean_hz = measured_cycles / ms_of(low_end - low_begin) * 1000;
    const double stated_mean_hz = stated_cycles / stated_ms * 1000;
    EXPECT_NEAR(measured_mean_hz, stated_mean_hz, stated_mean_hz * 0.03);
    // Falling all the way, and 19 Hz at the end.
    for (std::size_t h = last[first_low_step - 1] + 1; h + 1 < halves.size(); ++h)
        EXPECT_LE(halves[h + 1].frequency_hz, halves[h].frequency_hz * 1.03) << "half cycle " << h;
    EXPECT_TRUE(near_hz(halves.back().frequency_hz, 19)) << halves.back().frequency_hz;
    EXPECT_GE(program_ms(static_cast<double>(burst.end_sample - burst.begin_sample)), 635);
    EXPECT_LE(program_ms(static_cast<double>(burst.end_sample - burst.begin_sample)), 780);
}

struct SoundInTerminal : ::testing::Test {
    void SetUp() override {
        bank = make_temporary_directory();
        write_test_bank(bank, simple_questions(3));
        recording = bank + "/sound.raw";
    }
    std::string bank;
    std::string recording;
};

// One run of the program: sound on, a sweep, a wrong answer, a right one, out through the final
// report; then the recording is checked. cpu_wait_ms is set to how long the program's threads
// waited for a CPU up to the last checked sound (for the report of a failed run).
void play_and_check_sounds(const std::string& bank, const std::string& recording,
                           std::optional<double>& cpu_wait_ms) {
    PtyOptions options;
    options.working_directory = bank;
    options.environment = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + recording};
    const auto started = std::chrono::steady_clock::now();
    auto term = pty_start(options);
    ASSERT_TRUE(term);

    // The start-up bell goes to the terminal until the audio device is open; the device opens
    // on a thread of its own and starts the recording, which is waited for at the title screen.
    for (int waited_ms = 0; waited_ms < pty_default_timeout_ms && !recording_started(recording);
         waited_ms += 20)
        pty_pump(*term, 20);
    ASSERT_TRUE(recording_started(recording)) << "the audio device did not open";
    // Each opening screen's key goes once its text shows: one typed earlier would be dropped.
    ASSERT_TRUE(pty_go_to_main_menu(*term)) << pty_screen_dump(*term);

    // Sound on: E, then E in the expanded menu (the sweep), any key back to the menu.
    pause_for(*term, sound_gap_ms); // keeps the start-up bell apart from the sweep
    pty_send(*term, "E");
    ASSERT_TRUE(pty_wait_for_text(*term, "Please choose one of the following:"));
    pty_send(*term, "E");
    ASSERT_TRUE(pty_wait_for_text(*term, "Sound has been turned ON")) << pty_screen_dump(*term);
    ASSERT_TRUE(pty_wait_for_text(*term, "Please press any key to continue:"));
    // The sweep sounds for some 300 ms after it has been played (each step is given 4 samples),
    // so the next sound waits that long and more to stay apart from it in the recording.
    pause_for(*term, sound_gap_ms);
    pty_send(*term, " ");
    ASSERT_TRUE(pty_wait_for_text(*term, "Please enter your choice:")) << pty_screen_dump(*term);

    // M (a sweep again), a wrong answer (the falling scale), then on to the next question.
    pty_send(*term, "M");
    const std::string wrong = wait_for_choice(*term, "wrong ");
    ASSERT_FALSE(wrong.empty()) << pty_screen_dump(*term);
    pause_for(*term, sound_gap_ms);
    pty_send(*term, wrong);
    ASSERT_TRUE(pty_wait_for_text(*term, "Press any key to continue")) << pty_screen_dump(*term);
    pty_send(*term, " ");

    // A right answer: 220 Hz until the key at the review prompt, about a second later.
    ASSERT_TRUE(pty_wait_for_text_gone(*term, "Press any key to continue"));
    const std::string right = wait_for_choice(*term, "right ");
    ASSERT_FALSE(right.empty()) << pty_screen_dump(*term);
    pty_send(*term, right);
    ASSERT_TRUE(pty_wait_for_text(*term, "Press any key to continue")) << pty_screen_dump(*term);
    pause_for(*term, 1000);
    pty_send(*term, " ");

    // Back to the menu and out through the final report.
    ASSERT_TRUE(pty_wait_for_text_gone(*term, "Press any key to continue"));
    ASSERT_TRUE(pty_wait_for_text(*term, "Please enter choice 1, 2 or 3"))
        << pty_screen_dump(*term);
    pty_send(*term, "#");
    ASSERT_TRUE(pty_wait_for_text(*term, "Please enter your choice:")) << pty_screen_dump(*term);
    pause_for(*term, sound_gap_ms); // keeps the 220 Hz tone apart from the sweep that X plays
    cpu_wait_ms = child_cpu_wait_ms(*term);
    pty_send(*term, "X");
    // The final report's screens, each ended by a key, until the program ends.
    for (int waited_ms = 0; waited_ms < pty_default_timeout_ms && !pty_wait_for_exit(*term, 0);
         waited_ms += 50) {
        pty_pump(*term, 50);
        if (!screen_has(*term, "Please press any key to continue:")) continue;
        const std::string before = pty_screen_dump(*term);
        pty_send(*term, " ");
        for (int change_ms = 0; change_ms < pty_default_timeout_ms; change_ms += 50) {
            if (pty_wait_for_exit(*term, 0)) break;
            pty_pump(*term, 50);
            if (pty_screen_dump(*term) != before) break;
        }
    }
    ASSERT_TRUE(pty_wait_for_exit(*term)) << pty_screen_dump(*term);
    EXPECT_EQ(pty_exit_code(*term), 0);
    const double run_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();

    const auto samples = read_recording(recording);
    // The disk driver loses time whenever its thread waits for a CPU, so on a loaded machine the
    // recording can fall well short of the run; it is never longer.
    const double device_rate = static_cast<double>(samples.size()) / (run_ms * samples_per_ms);
    ASSERT_GT(device_rate, 0.5) << "the recording is too short for the run";
    ASSERT_LT(device_rate, 1.05) << "the recording is too long for the run";
    const auto bursts = find_sound_bursts(samples, burst_threshold, tone_samples_per_ms);
    const auto halves = half_cycles(find_zero_crossings(samples, hysteresis), tone_sample_rate_hz);
    const std::string heard = describe(bursts, halves);

    // The start-up bell, before anything else.
    ASSERT_FALSE(bursts.empty()) << "nothing recorded";
    EXPECT_NEAR(burst_ms(bursts[0]), bell_duration_ms, 2) << heard;
    EXPECT_TRUE(near_hz(median_hz(halves_in(halves, bursts[0])), bell_frequency_hz)) << heard;

    // Two sweeps (sound switched on, M at the menu), then the scale, then the 220 Hz tone, each
    // told by what it sounds like.
    std::size_t next = 1;
    for (int sweep = 0; sweep < 2; ++sweep) {
        SCOPED_TRACE(sweep);
        while (next < bursts.size() && !rises(halves, bursts[next])) ++next;
        ASSERT_LT(next, bursts.size()) << heard;
        EXPECT_GE(burst_ms(bursts[next]) / device_rate, 100) << heard;
        EXPECT_LE(burst_ms(bursts[next]) / device_rate, 400) << heard;
        ++next;
    }
    while (next < bursts.size() && median_hz(halves_in(halves, bursts[next])) > scale_hz[0]) ++next;
    ASSERT_LT(next, bursts.size()) << "no falling scale\n" << heard;
    {
        SCOPED_TRACE(heard);
        check_falling_scale(halves, bursts[next], device_rate);
    }
    ++next;
    while (next < bursts.size() && !near_hz(median_hz(halves_in(halves, bursts[next])), 220))
        ++next;
    ASSERT_LT(next, bursts.size()) << "no 220 Hz tone\n" << heard;
    // Sounding from the verdict to the key sent a second after it showed.
    EXPECT_GE(burst_ms(bursts[next]) / device_rate, 900) << heard;
    const auto frequency = frequency_by_zero_crossings(
        find_zero_crossings(samples, hysteresis), static_cast<double>(bursts[next].begin_sample),
        static_cast<double>(bursts[next].end_sample), tone_sample_rate_hz);
    ASSERT_TRUE(frequency.has_value());
    EXPECT_TRUE(near_hz(*frequency, 220)) << *frequency;
}

TEST_F(SoundInTerminal, SweepScaleAndRightAnswerToneReachTheAudioOutput) {
    // The recording's timing is only as good as the machine lets the program's threads run: a
    // thread kept from the CPU for tens of milliseconds stretches a 20 ms step, or makes the disk
    // driver lose time and the steps after it crowd together. So a failed run is run again; a
    // sound that does not reach the output fails every run, and the last run's failures are the
    // test's.
    constexpr int attempts = 3;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        const std::string attempt_recording = recording + std::to_string(attempt);
        std::optional<double> cpu_wait_ms;
        if (attempt == attempts) {
            play_and_check_sounds(bank, attempt_recording, cpu_wait_ms);
            return;
        }
        ::testing::TestPartResultArray failures;
        {
            const ::testing::ScopedFakeTestPartResultReporter intercept(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
            play_and_check_sounds(bank, attempt_recording, cpu_wait_ms);
        }
        if (failures.size() == 0) return;
        std::cout << "run " << attempt << " failed";
        if (cpu_wait_ms) std::cout << " (the program waited " << *cpu_wait_ms << " ms for a CPU)";
        std::cout << "; again. Its first failure:\n"
                  << failures.GetTestPartResult(0).file_name() << ':'
                  << failures.GetTestPartResult(0).line_number() << ": "
                  << failures.GetTestPartResult(0).message() << '\n';
    }
}

} // namespace
