// Burst finding and zero-crossing frequency measurement.
#include "support/tone_analysis.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

std::vector<std::int16_t> read_recording(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::int16_t> samples(bytes.size() / sizeof(std::int16_t));
    std::copy_n(bytes.data(), samples.size() * sizeof(std::int16_t),
                reinterpret_cast<char*>(samples.data()));
    return samples;
}

std::vector<SoundBurst> find_sound_bursts(std::span<const std::int16_t> samples, int threshold,
                                          std::int64_t bridge_samples) {
    std::vector<SoundBurst> bursts;
    const auto count = static_cast<std::int64_t>(samples.size());
    for (std::int64_t i = 0; i < count; ++i) {
        if (std::abs(static_cast<int>(samples[static_cast<std::size_t>(i)])) <= threshold) continue;
        if (!bursts.empty() && i - bursts.back().end_sample < bridge_samples) {
            bursts.back().end_sample = i + 1;
        } else {
            bursts.push_back({i, i + 1});
        }
    }
    return bursts;
}

std::vector<double> find_zero_crossings(std::span<const std::int16_t> samples, int hysteresis) {
    std::vector<double> crossings;
    int side = 0; // +1 or -1 once the signal has been beyond the hysteresis
    double last_crossing = 0.0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const double before = samples[i - 1];
        const double now = samples[i];
        if ((before < 0) != (now < 0)) {
            last_crossing = static_cast<double>(i - 1) + before / (before - now);
        }
        const int reached = now >= hysteresis ? 1 : (now <= -hysteresis ? -1 : 0);
        if (reached == 0 || reached == side) continue;
        if (side != 0) crossings.push_back(last_crossing);
        side = reached;
    }
    return crossings;
}

std::vector<HalfCycle> half_cycles(std::span<const double> crossings, int sample_rate_hz) {
    std::vector<HalfCycle> cycles;
    for (std::size_t i = 1; i < crossings.size(); ++i) {
        const double length = crossings[i] - crossings[i - 1];
        cycles.push_back({crossings[i - 1], crossings[i], sample_rate_hz / (2.0 * length)});
    }
    return cycles;
}

std::optional<double> frequency_by_zero_crossings(std::span<const double> crossings,
                                                  double begin_sample, double end_sample,
                                                  int sample_rate_hz) {
    const auto first = std::lower_bound(crossings.begin(), crossings.end(), begin_sample);
    const auto last = std::lower_bound(crossings.begin(), crossings.end(), end_sample);
    const auto inside = last - first;
    if (inside < 3) return std::nullopt;
    const double span_samples = *(last - 1) - *first;
    return static_cast<double>(inside - 1) / 2.0 * sample_rate_hz / span_samples;
}
