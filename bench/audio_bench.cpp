// CPU that the audio side takes: one second of output rendered per iteration through the code the
// audio callback runs, in the device's block size. percent_of_core is the CPU time per second
// of audio, as a percentage of one core (goal: under 2 while a tone plays, next to 0 in silence).
#include "console/tone_stream.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t block_samples = 512;
constexpr int blocks_per_second = tone_sample_rate_hz / static_cast<int>(block_samples);
constexpr double audio_seconds_per_iteration =
    static_cast<double>(blocks_per_second * block_samples) / tone_sample_rate_hz;

// One callback's worth of samples for a device asking in step with the program clock.
struct BenchDevice {
    std::unique_ptr<ToneStream> stream = std::make_unique<ToneStream>();
    std::vector<std::int16_t> block = std::vector<std::int16_t>(block_samples);
    std::int64_t rendered = 0;

    BenchDevice() { tone_stream_start(*stream, 0, 30); }
    std::uint64_t now_ms() const {
        return static_cast<std::uint64_t>(rendered / tone_samples_per_ms);
    }
    void play_second() {
        for (int i = 0; i < blocks_per_second; ++i) {
            tone_stream_render(*stream, block, now_ms());
            rendered += static_cast<std::int64_t>(block_samples);
        }
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
};

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The CPU the loop took, per second of audio, as a percentage of one core.
void report(benchmark::State& state, double cpu_start_seconds) {
    const double audio_seconds =
        static_cast<double>(state.iterations()) * audio_seconds_per_iteration;
    state.counters["percent_of_core"] =
        100.0 * (thread_cpu_seconds() - cpu_start_seconds) / audio_seconds;
}

void BM_SteadyTone(benchmark::State& state) {
    BenchDevice device;
    tone_stream_push(*device.stream, ToneEventKind::tone, static_cast<int>(state.range(0)), 0);
    const double cpu_start = thread_cpu_seconds();
    for (auto _ : state) device.play_second();
    report(state, cpu_start);
}
BENCHMARK(BM_SteadyTone)->Arg(19)->Arg(220)->Arg(3000);

void BM_RisingSweepsWithBells(benchmark::State& state) {
    // Each second: a sweep of 2982 changes, ten to a millisecond, a bell, then silence (the
    // program thread's queueing counted in).
    BenchDevice device;
    const double cpu_start = thread_cpu_seconds();
    for (auto _ : state) {
        const std::uint64_t start_ms = device.now_ms();
        for (int f = 19; f <= 3000; ++f)
            tone_stream_push(*device.stream, ToneEventKind::tone, f,
                             start_ms + static_cast<std::uint64_t>((f - 19) / 10));
        tone_stream_push(*device.stream, ToneEventKind::tone, 0, start_ms + 299);
        tone_stream_push(*device.stream, ToneEventKind::bell, 0, start_ms + 400);
        device.play_second();
    }
    report(state, cpu_start);
}
BENCHMARK(BM_RisingSweepsWithBells);

void BM_Silence(benchmark::State& state) {
    BenchDevice device;
    const double cpu_start = thread_cpu_seconds();
    for (auto _ : state) device.play_second();
    report(state, cpu_start);
}
BENCHMARK(BM_Silence);

} // namespace

BENCHMARK_MAIN();
