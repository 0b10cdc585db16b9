#pragma once
// The hand-over between the program thread and the audio callback: a lock-free single-producer,
// single-consumer queue of timestamped tone events, and the map from program time to output
// samples. The program thread only pushes; the callback renders.
//
// Program time at_ms is placed at sample (at_ms - origin_ms + latency_ms) * 48 + clock offset,
// where the callback keeps the clock offset in step with the samples it has really handed out
// (so a device clock that runs a little fast or slow does not make sound and program drift apart).

#include "console/tone_render.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

inline constexpr std::size_t tone_queue_capacity = 16384; // power of two; the sweep is 2982 events

// One audio output's shared state. Not copyable (atomics); keep it on the heap.
struct ToneStream {
    // Set by tone_stream_start before the callback runs, then read-only.
    std::uint64_t origin_ms = 0;
    int latency_ms = 0;

    // The queue: the producer writes slots and queue_write, the consumer queue_read.
    std::array<ToneEvent, tone_queue_capacity> queue{};
    std::atomic<std::uint64_t> queue_write{0};
    std::atomic<std::uint64_t> queue_read{0};

    // Producer side.
    ToneScheduler scheduler;

    // The latest tone change that found the queue full (the device stopped asking for samples),
    // or -1. The producer queues nothing more until the consumer has taken it, after
    // emptying the queue, so the order of changes is kept.
    std::atomic<int> held_frequency_hz{-1};

    // Consumer side, and the clock offset it publishes (in samples).
    ToneSynth synth;
    bool clock_anchored = false;
    std::atomic<std::int64_t> clock_offset_samples{0};
};

// Readies the stream: program time now_ms is output sample latency_ms * 48.
void tone_stream_start(ToneStream& stream, std::uint64_t now_ms, int latency_ms);

// Program thread: a tone change (0 = silence) or a bell at program time at_ms.
void tone_stream_push(ToneStream& stream, ToneEventKind kind, int frequency_hz,
                      std::uint64_t at_ms);

// Audio callback: the next out.size() samples; now_ms is the program clock as the block is asked
// for.
void tone_stream_render(ToneStream& stream, std::span<std::int16_t> out, std::uint64_t now_ms);

// Events waiting in the queue (either thread; a snapshot).
std::size_t tone_stream_queued(const ToneStream& stream);
