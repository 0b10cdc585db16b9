#pragma once
// Measuring sound samples: where the sound is and what frequency it has, found from the samples
// alone. The audio tests use it on rendered blocks and on recordings of the running program.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The samples of a recording made with SDL's disk audio driver (signed 16-bit, native order).
std::vector<std::int16_t> read_recording(const std::string& path);

// A stretch of sound, [begin_sample, end_sample).
struct SoundBurst {
    std::int64_t begin_sample = 0;
    std::int64_t end_sample = 0;
};

// One half cycle between two zero crossings: its middle and the frequency it implies.
struct HalfCycle {
    double begin_sample = 0.0;
    double end_sample = 0.0;
    double frequency_hz = 0.0;
};

// The stretches where |sample| exceeds threshold; gaps shorter than bridge_samples (the zero
// crossings of a tone) do not split a stretch.
std::vector<SoundBurst> find_sound_bursts(std::span<const std::int16_t> samples, int threshold,
                                          std::int64_t bridge_samples);

// The positions (in samples, interpolated between samples) where the signal crosses zero. A
// crossing counts only when the signal gets beyond +-hysteresis on both sides of it, so silence
// and small ripple give none.
std::vector<double> find_zero_crossings(std::span<const std::int16_t> samples, int hysteresis);

// Consecutive crossings as half cycles.
std::vector<HalfCycle> half_cycles(std::span<const double> crossings, int sample_rate_hz);

// The frequency over [begin_sample, end_sample) from the first to the last crossing inside it;
// nothing with fewer than three crossings there.
std::optional<double> frequency_by_zero_crossings(std::span<const double> crossings,
                                                  double begin_sample, double end_sample,
                                                  int sample_rate_hz);
