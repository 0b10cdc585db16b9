// The tone speaker and the bell through SDL2's audio output (no window, no other subsystem). The
// program thread only queues tone changes with their times; SDL's audio thread renders them.
// Without SDL2 at build time, or without a device at run time, everything here is silent and
// bells go to the terminal.
#include "console/audio.h"

#if BRINDLEFAX_HAVE_SDL2

#include "console/terminal.h"
#include "console/tone_stream.h"

#include <SDL.h>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <pthread.h>
#include <unistd.h>

namespace {

// 10 ms: a whole number of milliseconds, so that SDL's disk and dummy drivers, which wait a whole
// number of milliseconds per block, keep close to real time.
constexpr int requested_block_samples = 480;
// Program time is heard this much later, so that a change made just before the callback asks
// for the next block is still in time for it.
constexpr int latency_margin_ms = 20;

struct AudioOutput {
    SDL_AudioDeviceID device = 0;
    std::unique_ptr<ToneStream> stream;
};

AudioOutput output;

void SDLCALL fill_block(void* userdata, Uint8* bytes, int length) {
    auto* stream = static_cast<ToneStream*>(userdata);
    const std::span<std::int16_t> samples(reinterpret_cast<std::int16_t*>(bytes),
                                          static_cast<std::size_t>(length) / sizeof(std::int16_t));
    tone_stream_render(*stream, samples, terminal_now_ms());
}

void SDLCALL discard_log(void*, int, SDL_LogPriority, const char*) {}

// Sound libraries print to stderr when they find no device or server; on the program's screen
// that would be noise. Sends stderr to /dev/null while it lives.
struct QuietStderr {
    int saved = -1;
    QuietStderr() {
        const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null_fd < 0) return;
        saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (saved >= 0) ::dup2(null_fd, STDERR_FILENO);
        ::close(null_fd);
    }
    ~QuietStderr() {
        if (saved < 0) return;
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;
};

// Threads that SDL starts inherit this mask: with every signal blocked there, the terminal's
// signals (resize, suspend, interrupt) keep arriving on the program thread.
struct SignalsBlocked {
    sigset_t saved{};
    SignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &saved);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;
};

} // namespace

bool audio_open() {
    if (output.device != 0) return true;
    SDL_LogSetOutputFunction(discard_log, nullptr);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Brindlefax");

    const QuietStderr quiet;
    const SignalsBlocked blocked;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;

    auto stream = std::make_unique<ToneStream>();
    SDL_AudioSpec wanted{};
    wanted.freq = tone_sample_rate_hz;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = requested_block_samples;
    wanted.callback = fill_block;
    wanted.userdata = stream.get();
    SDL_AudioSpec obtained{};
    // No allowed changes: SDL converts our 48 kHz mono 16-bit for whatever the hardware takes.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    const int block_ms = (obtained.samples * 1000 + tone_sample_rate_hz - 1) / tone_sample_rate_hz;
    tone_stream_start(*stream, terminal_now_ms(), block_ms + latency_margin_ms);
    output.device = device;
    output.stream = std::move(stream);
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void audio_set_tone(int frequency_hz, std::uint64_t at_ms) {
    if (output.device == 0) return;
    tone_stream_push(*output.stream, ToneEventKind::tone, frequency_hz, at_ms);
}

bool audio_bell(std::uint64_t at_ms) {
    if (output.device == 0) return false;
    tone_stream_push(*output.stream, ToneEventKind::bell, 0, at_ms);
    return true;
}

void audio_close() {
    if (output.device == 0) return;
    // Lets the changes already queued (a last tone change, a bell) reach the device first.
    for (int waited_ms = 0; waited_ms < 100 && tone_stream_queued(*output.stream) > 0; ++waited_ms)
        SDL_Delay(1);
    const QuietStderr quiet;
    SDL_CloseAudioDevice(output.device); // waits for the callback to finish
    output.device = 0;
    output.stream.reset();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    SDL_Quit();
}

#else // no SDL2: a silent program whose bells go to the terminal

bool audio_open() {
    return false;
}
void audio_set_tone(int, std::uint64_t) {}
bool audio_bell(std::uint64_t) {
    return false;
}
void audio_close() {}

#endif
