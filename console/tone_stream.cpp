// The queue between the program thread and the audio callback, and the program-time clock.
#include "console/tone_stream.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr std::uint64_t queue_mask = tone_queue_capacity - 1;
static_assert((tone_queue_capacity & queue_mask) == 0, "the queue capacity is a power of two");

// A clock error bigger than this is a jump (the device stalled or started late), not drift:
// the map is set anew instead of being eased towards it.
constexpr std::int64_t clock_jump_samples = 40 * tone_samples_per_ms;
constexpr std::int64_t clock_easing_divisor = 16;
constexpr int no_held_tone = -1;

bool try_enqueue(ToneStream& stream, const ToneEvent& event) {
    const std::uint64_t write = stream.queue_write.load(std::memory_order_relaxed);
    const std::uint64_t read = stream.queue_read.load(std::memory_order_acquire);
    if (write - read >= tone_queue_capacity) return false;
    stream.queue[write & queue_mask] = event;
    stream.queue_write.store(write + 1, std::memory_order_release);
    return true;
}

// Keeps the offset between program time and rendered samples in step with the device, which asks
// for a block when it has played about that far.
void follow_device_clock(ToneStream& stream, std::uint64_t now_ms) {
    const std::int64_t elapsed_ms =
        static_cast<std::int64_t>(now_ms) - static_cast<std::int64_t>(stream.origin_ms);
    const std::int64_t measured = stream.synth.position_sample - elapsed_ms * tone_samples_per_ms;
    std::int64_t offset = stream.clock_offset_samples.load(std::memory_order_relaxed);
    if (!stream.clock_anchored || std::llabs(measured - offset) > clock_jump_samples) {
        offset = measured;
        stream.clock_anchored = true;
    } else {
        offset += (measured - offset) / clock_easing_divisor;
    }
    stream.clock_offset_samples.store(offset, std::memory_order_relaxed);
}

} // namespace

void tone_stream_start(ToneStream& stream, std::uint64_t now_ms, int latency_ms) {
    stream.origin_ms = now_ms;
    stream.latency_ms = latency_ms;
    stream.queue_write.store(0);
    stream.queue_read.store(0);
    stream.scheduler = ToneScheduler{};
    stream.held_frequency_hz.store(no_held_tone);
    stream.synth = ToneSynth{};
    stream.clock_anchored = false;
    stream.clock_offset_samples.store(0);
}

void tone_stream_push(ToneStream& stream, ToneEventKind kind, int frequency_hz,
                      std::uint64_t at_ms) {
    const std::int64_t program_ms = static_cast<std::int64_t>(at_ms) -
                                    static_cast<std::int64_t>(stream.origin_ms) + stream.latency_ms;
    const std::int64_t nominal = program_ms * tone_samples_per_ms +
                                 stream.clock_offset_samples.load(std::memory_order_relaxed);
    const ToneEvent event{schedule_sample(stream.scheduler, nominal), kind, frequency_hz};
    if (stream.held_frequency_hz.load(std::memory_order_acquire) == no_held_tone &&
        try_enqueue(stream, event))
        return;
    // Only the latest tone matters once changes pile up like this; a bell is let go.
    if (kind == ToneEventKind::tone)
        stream.held_frequency_hz.store(frequency_hz, std::memory_order_release);
}

void tone_stream_render(ToneStream& stream, std::span<std::int16_t> out, std::uint64_t now_ms) {
    follow_device_clock(stream, now_ms);
    ToneSynth& synth = stream.synth;
    const std::int64_t block_end = synth.position_sample + static_cast<std::int64_t>(out.size());
    std::uint64_t read = stream.queue_read.load(std::memory_order_relaxed);
    const std::uint64_t write = stream.queue_write.load(std::memory_order_acquire);
    std::size_t rendered = 0;
    while (read != write) {
        const ToneEvent& event = stream.queue[read & queue_mask];
        if (event.at_sample >= block_end) break;
        // An event that arrives late sounds at once, still in order.
        const std::int64_t due = std::max(event.at_sample, synth.position_sample);
        const auto count = static_cast<std::size_t>(due - synth.position_sample);
        render_tone_samples(synth, out.subspan(rendered, count));
        rendered += count;
        apply_tone_event(synth, event);
        ++read;
    }
    stream.queue_read.store(read, std::memory_order_release);
    // A tone change held back by a full queue comes after everything queued before it.
    if (read == stream.queue_write.load(std::memory_order_acquire)) {
        const int held_hz = stream.held_frequency_hz.exchange(no_held_tone);
        if (held_hz != no_held_tone)
            apply_tone_event(synth, {synth.position_sample, ToneEventKind::tone, held_hz});
    }
    render_tone_samples(synth, out.subspan(rendered));
}

std::size_t tone_stream_queued(const ToneStream& stream) {
    return static_cast<std::size_t>(stream.queue_write.load(std::memory_order_acquire) -
                                    stream.queue_read.load(std::memory_order_acquire));
}
