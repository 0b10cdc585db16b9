// The tone speaker and the bell through SDL2's audio output (no window, no other subsystem). The
// program thread only queues tone changes with their times; SDL's audio thread renders them.
// Without SDL2 at build time, or without a device at run time, everything here is silent and
// bells go to the terminal.
#include "console/audio.h"

#if BRINDLEFAX_HAVE_SDL2

#include "console/terminal.h"
#include "console/tone_stream.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

// 10 ms: a whole number of milliseconds, so that SDL's disk and dummy drivers, which wait a whole
// number of milliseconds per block, keep close to real time.
constexpr int block_samples = 480;
// Program time is heard this much later: a block plus a margin, so that a change made just
// before the callback asks for the next block is still in time for it.
constexpr int latency_ms = 30;
// How long closing waits for an opening still under way (a sound server that does not answer).
constexpr int close_wait_ms = 200;

enum class AudioState { closed, opening, open, failed };

// The one audio output. The opening runs on a thread of its own, so that a slow or silent sound
// server never holds up start-up; until it has succeeded, bells go to the terminal.
struct AudioOutput {
    std::atomic<AudioState> state{AudioState::closed};
    SDL_AudioDeviceID device = 0; // written by the opener before state becomes open
    std::unique_ptr<ToneStream> stream;
    SDL_Thread* opener = nullptr; // an SDL thread, so SDL frees what it keeps per thread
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

// Runs on the opener thread. Its signals are blocked, and SDL's threads inherit that, so the
// terminal's signals (resize, suspend, interrupt) keep arriving on the program thread.
int SDLCALL open_device(void* userdata) {
    auto* stream = static_cast<ToneStream*>(userdata);
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, nullptr);
    const QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        output.state.store(AudioState::failed);
        return 0;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = tone_sample_rate_hz;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = block_samples;
    wanted.callback = fill_block;
    wanted.userdata = stream;
    // No allowed changes: SDL converts our 48 kHz mono 16-bit for whatever the hardware takes.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        output.state.store(AudioState::failed);
        return 0;
    }
    output.device = device;
    SDL_PauseAudioDevice(device, 0);
    output.state.store(AudioState::open);
    return 0;
}

bool accepting_events() {
    const AudioState state = output.state.load();
    return state == AudioState::opening || state == AudioState::open;
}

} // namespace

bool audio_open() {
    if (output.state.load() != AudioState::closed) return accepting_events();
    SDL_LogSetOutputFunction(discard_log, nullptr);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Brindlefax");
    output.stream = std::make_unique<ToneStream>();
    // Changes made while the device is still opening wait in the queue; the first block plays
    // the latest of them.
    tone_stream_start(*output.stream, terminal_now_ms(), latency_ms);
    output.state.store(AudioState::opening);
    output.opener = SDL_CreateThread(open_device, "audio opener", output.stream.get());
    if (output.opener == nullptr) output.state.store(AudioState::failed);
    return accepting_events();
}

bool audio_wait_until_open(int timeout_ms) {
    for (int waited_ms = 0; output.state.load() == AudioState::opening && waited_ms < timeout_ms;
         ++waited_ms)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return output.state.load() == AudioState::open;
}

void audio_set_tone(int frequency_hz, std::uint64_t at_ms) {
    if (!accepting_events()) return;
    tone_stream_push(*output.stream, ToneEventKind::tone, frequency_hz, at_ms);
}

bool audio_bell(std::uint64_t at_ms) {
    if (output.state.load() != AudioState::open) return false;
    tone_stream_push(*output.stream, ToneEventKind::bell, 0, at_ms);
    return true;
}

void audio_close() {
    if (output.state.load() == AudioState::closed) return;
    if (!audio_wait_until_open(close_wait_ms) && output.state.load() == AudioState::opening) {
        // The opening hangs; the program is ending, so it is left to the end of the process,
        // with the stream it may still use.
        SDL_DetachThread(output.opener);
        output.opener = nullptr;
        return;
    }
    if (output.opener != nullptr) SDL_WaitThread(output.opener, nullptr);
    output.opener = nullptr;
    if (output.state.load() == AudioState::open) {
        // Lets the changes already queued (a last tone change, a bell) reach the device first.
        for (int waited_ms = 0; waited_ms < 100 && tone_stream_queued(*output.stream) > 0;
             ++waited_ms)
            SDL_Delay(1);
        const QuietStderr quiet;
        SDL_CloseAudioDevice(output.device); // waits for the callback to finish
        output.device = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    SDL_Quit();
    output.stream.reset();
    output.state.store(AudioState::closed);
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
