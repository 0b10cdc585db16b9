// The audio side: the queue and clock between the program thread and the callback, and the SDL
// output itself on SDL's disk driver (a recording) or with no device at all.
#include "console/audio.h"
#include "console/terminal.h"
#include "console/tone_stream.h"
#include "support/headless_run.h"
#include "support/tone_analysis.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

constexpr int hysteresis = tone_amplitude / 4;
constexpr int burst_threshold = tone_amplitude / 2;
constexpr std::int64_t bridge = tone_samples_per_ms;
constexpr std::size_t block_samples = 480; // 10 ms

double ms_of(double samples) {
    return samples / tone_samples_per_ms;
}

std::vector<SoundBurst> bursts_of(const std::vector<std::int16_t>& samples) {
    return find_sound_bursts(samples, burst_threshold, bridge);
}

// A device whose clock runs at device_speed times the program clock asks for one block every
// 10 / device_speed program milliseconds.
struct SimulatedDevice {
    double device_speed = 1.0;
    double now_ms = 1000.0;
    std::vector<std::int16_t> recorded;

    std::uint64_t program_now() const { return static_cast<std::uint64_t>(now_ms); }
    void play_block(ToneStream& stream) {
        std::vector<std::int16_t> block(block_samples);
        tone_stream_render(stream, block, program_now());
        recorded.insert(recorded.end(), block.begin(), block.end());
        now_ms += 10.0 / device_speed;
    }
};

TEST(ToneStreamTest, ProgramTimeIsHeardOneLatencyLaterWithItsDuration) {
    auto stream = std::make_unique<ToneStream>();
    tone_stream_start(*stream, 1000, 30);
    SimulatedDevice device;
    tone_stream_push(*stream, ToneEventKind::tone, 440, 1000);
    tone_stream_push(*stream, ToneEventKind::tone, 0, 1100);
    for (int block = 0; block < 30; ++block) device.play_block(*stream);
    const auto bursts = bursts_of(device.recorded);
    ASSERT_EQ(bursts.size(), 1u);
    EXPECT_NEAR(ms_of(static_cast<double>(bursts[0].begin_sample)), 30, 1);
    EXPECT_NEAR(ms_of(static_cast<double>(bursts[0].end_sample - bursts[0].begin_sample)), 100, 1);
}

TEST(ToneStreamTest, EventsFollowADeviceClockThatRunsFastOrSlow) {
    // Over 20 s a device 1 % off drifts 200 ms from the program clock; each change must still be
    // heard one latency after the block that was being asked for when it was made.
    for (const double device_speed : {0.99, 1.0, 1.01}) {
        SCOPED_TRACE(device_speed);
        auto stream = std::make_unique<ToneStream>();
        tone_stream_start(*stream, 1000, 30);
        SimulatedDevice device;
        device.device_speed = device_speed;
        std::vector<std::int64_t> pushed_at_sample;
        for (int block = 0; block < 2100; ++block) {
            if (block % 100 == 50) {
                pushed_at_sample.push_back(static_cast<std::int64_t>(device.recorded.size()));
                tone_stream_push(*stream, ToneEventKind::tone, 440, device.program_now());
                tone_stream_push(*stream, ToneEventKind::tone, 0, device.program_now() + 100);
            }
            device.play_block(*stream);
        }
        const auto bursts = bursts_of(device.recorded);
        ASSERT_EQ(bursts.size(), pushed_at_sample.size());
        for (std::size_t i = 0; i < bursts.size(); ++i) {
            SCOPED_TRACE(i);
            const double delay_ms =
                ms_of(static_cast<double>(bursts[i].begin_sample - pushed_at_sample[i]));
            EXPECT_NEAR(delay_ms, 30, 4);
            // Durations are in program time: a device running 1 % fast stretches them by 1 %.
            EXPECT_NEAR(ms_of(static_cast<double>(bursts[i].end_sample - bursts[i].begin_sample)),
                        100 * device_speed, 2);
        }
    }
}

TEST(ToneStreamTest, ChangesMadeWhileTheDeviceStallsEndInTheLatestTone) {
    auto stream = std::make_unique<ToneStream>();
    tone_stream_start(*stream, 1000, 30);
    SimulatedDevice device;
    // More changes than the queue holds, then silence, all before the device asks for anything.
    for (std::size_t i = 0; i < tone_queue_capacity + 100; ++i)
        tone_stream_push(*stream, ToneEventKind::tone, 200 + static_cast<int>(i % 100), 1000);
    tone_stream_push(*stream, ToneEventKind::tone, 0, 1000);
    EXPECT_EQ(tone_stream_queued(*stream), tone_queue_capacity);
    // The queue drains in 1.4 s (changes at the same time are 4 samples apart); then silence.
    for (int block = 0; block < 300; ++block) device.play_block(*stream);
    EXPECT_EQ(tone_stream_queued(*stream), 0u);
    const auto bursts = bursts_of(device.recorded);
    ASSERT_EQ(bursts.size(), 1u);
    EXPECT_LT(bursts[0].end_sample, static_cast<std::int64_t>(device.recorded.size()) - 48000);
}

TEST(ToneStreamTest, LateChangesSoundAtOnceInTheirOrder) {
    auto stream = std::make_unique<ToneStream>();
    tone_stream_start(*stream, 1000, 30);
    SimulatedDevice device;
    for (int block = 0; block < 20; ++block) device.play_block(*stream);
    // Changes stamped 200 ms back (a program thread that was held up): their samples are gone.
    tone_stream_push(*stream, ToneEventKind::tone, 440, 1000);
    tone_stream_push(*stream, ToneEventKind::tone, 0, 1050);
    tone_stream_push(*stream, ToneEventKind::tone, 660, 1060);
    const auto late_from = static_cast<std::int64_t>(device.recorded.size());
    for (int block = 0; block < 20; ++block) device.play_block(*stream);
    const auto bursts = bursts_of(device.recorded);
    ASSERT_EQ(bursts.size(), 1u);
    EXPECT_NEAR(static_cast<double>(bursts[0].begin_sample), static_cast<double>(late_from), 48);
    const auto crossings = find_zero_crossings(device.recorded, hysteresis);
    const auto frequency = frequency_by_zero_crossings(crossings, static_cast<double>(late_from),
                                                       static_cast<double>(device.recorded.size()),
                                                       tone_sample_rate_hz);
    ASSERT_TRUE(frequency.has_value());
    EXPECT_NEAR(*frequency, 660, 660 * 0.01);
}

TEST(ToneStreamTest, SilenceRendersZerosAndBellsStillSound) {
    auto stream = std::make_unique<ToneStream>();
    tone_stream_start(*stream, 1000, 30);
    SimulatedDevice device;
    for (int block = 0; block < 10; ++block) device.play_block(*stream);
    EXPECT_TRUE(
        std::all_of(device.recorded.begin(), device.recorded.end(), [](auto s) { return s == 0; }));
    tone_stream_push(*stream, ToneEventKind::bell, 0, device.program_now());
    for (int block = 0; block < 10; ++block) device.play_block(*stream);
    const auto bursts = bursts_of(device.recorded);
    ASSERT_EQ(bursts.size(), 1u);
    EXPECT_NEAR(ms_of(static_cast<double>(bursts[0].end_sample - bursts[0].begin_sample)),
                bell_duration_ms, 1.5);
}

// Sets an environment variable for the lifetime of the object.
struct ScopedEnvironment {
    std::string name;
    ScopedEnvironment(const std::string& variable, const std::string& value) : name(variable) {
        setenv(name.c_str(), value.c_str(), 1);
    }
    ~ScopedEnvironment() { unsetenv(name.c_str()); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
};

// Everything written to stderr while it lives, read by take().
struct CapturedStderr {
    std::string path = make_temporary_directory() + "/stderr.txt";
    int saved = dup(STDERR_FILENO);
    CapturedStderr() {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    std::string take() {
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    ~CapturedStderr() {
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;
};

// Waits (up to 20 s, for a loaded machine) until the disk driver has written that much audio.
void wait_for_recording(const std::string& path, double seconds) {
    const auto wanted = static_cast<std::uintmax_t>(seconds * tone_sample_rate_hz * 2);
    for (int waited = 0; waited < 2000; ++waited) {
        std::error_code error;
        if (std::filesystem::file_size(path, error) >= wanted && !error) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST(AudioOutputTest, DiskDriverRecordsTonesAndBellsAtProgramTimes) {
    const std::string recording = make_temporary_directory() + "/sound.raw";
    const ScopedEnvironment driver("SDL_AUDIODRIVER", "disk");
    const ScopedEnvironment file("SDL_DISKAUDIOFILE", recording);
    ASSERT_TRUE(audio_open());
    ASSERT_TRUE(audio_wait_until_open(10000));
    const std::uint64_t start_ms = terminal_now_ms();
    audio_set_tone(440, start_ms + 100);
    audio_set_tone(660, start_ms + 200);
    audio_set_tone(0, start_ms + 300);
    EXPECT_TRUE(audio_bell(start_ms + 400));
    wait_for_recording(recording, 0.7);
    audio_close();
    EXPECT_FALSE(audio_bell(start_ms + 500)); // closed: the terminal rings instead

    const auto samples = read_recording(recording);
    const auto bursts = bursts_of(samples);
    ASSERT_EQ(bursts.size(), 2u);
    const double tone_ms =
        ms_of(static_cast<double>(bursts[0].end_sample - bursts[0].begin_sample));
    EXPECT_NEAR(tone_ms, 200, 2);
    EXPECT_NEAR(ms_of(static_cast<double>(bursts[1].begin_sample - bursts[0].begin_sample)), 300,
                2);
    EXPECT_NEAR(ms_of(static_cast<double>(bursts[1].end_sample - bursts[1].begin_sample)),
                bell_duration_ms, 1.5);
    const auto crossings = find_zero_crossings(samples, hysteresis);
    const auto frequency_between = [&](double begin_ms, double end_ms) {
        const double origin = static_cast<double>(bursts[0].begin_sample);
        return frequency_by_zero_crossings(crossings, origin + begin_ms * tone_samples_per_ms,
                                           origin + end_ms * tone_samples_per_ms,
                                           tone_sample_rate_hz)
            .value_or(0.0);
    };
    EXPECT_NEAR(frequency_between(5, 95), 440, 440 * 0.03);
    EXPECT_NEAR(frequency_between(105, 195), 660, 660 * 0.03);
    EXPECT_NEAR(frequency_between(302, 328), bell_frequency_hz, bell_frequency_hz * 0.03);
}

TEST(AudioOutputTest, ToneStartedWhileTheDeviceOpensIsHeard) {
    const std::string recording = make_temporary_directory() + "/sound.raw";
    const ScopedEnvironment driver("SDL_AUDIODRIVER", "disk");
    const ScopedEnvironment file("SDL_DISKAUDIOFILE", recording);
    ASSERT_TRUE(audio_open());
    audio_set_tone(330, terminal_now_ms()); // left on, as while the program waits for a key
    ASSERT_TRUE(audio_wait_until_open(10000));
    wait_for_recording(recording, 0.3);
    audio_close();

    const auto samples = read_recording(recording);
    const auto bursts = bursts_of(samples);
    ASSERT_EQ(bursts.size(), 1u);
    EXPECT_GE(bursts[0].end_sample, static_cast<std::int64_t>(samples.size()) - 1);
    const auto crossings = find_zero_crossings(samples, hysteresis);
    const auto frequency =
        frequency_by_zero_crossings(crossings, static_cast<double>(bursts[0].begin_sample),
                                    static_cast<double>(bursts[0].end_sample), tone_sample_rate_hz);
    ASSERT_TRUE(frequency.has_value());
    EXPECT_NEAR(*frequency, 330, 330 * 0.03);
}

TEST(AudioOutputTest, WithoutADeviceEverythingIsSilentAndQuiet) {
    // A driver that does not exist, and ALSA with no configuration (no default device; the
    // library complains on stderr when asked for one).
    const std::string empty_config = make_temporary_directory() + "/asound.conf";
    std::ofstream(empty_config).close();
    const ScopedEnvironment alsa_config("ALSA_CONFIG_PATH", empty_config);
    for (const char* driver : {"no_such_driver", "alsa"}) {
        SCOPED_TRACE(driver);
        const ScopedEnvironment chosen("SDL_AUDIODRIVER", driver);
        CapturedStderr captured;
        audio_open(); // returns at once, before it knows
        EXPECT_FALSE(audio_wait_until_open(10000));
        audio_set_tone(440, terminal_now_ms());
        EXPECT_FALSE(audio_bell(terminal_now_ms()));
        audio_close();
        EXPECT_EQ(captured.take(), "");
    }
}

} // namespace
