// The real-terminal backend: the terminal in character-at-a-time mode, the screen model drawn
// through terminfo (console/terminal_render), keys decoded into PC codes
// (console/terminal_keys), blinking drawn by the console itself, resizes, suspend and resume,
// and the terminal restored on every way out.
#include "console/terminal.h"

#include "console/audio.h"
#include "console/console.h"
#include "console/terminal_keys.h"
#include "console/terminal_render.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

namespace {

constexpr int input_fd = STDIN_FILENO;
constexpr int output_fd = STDOUT_FILENO;
constexpr int blink_phase_ms = 250; // shown, then blank, each this long: two blinks a second
constexpr int default_escape_delay_ms = 25;
constexpr int exit_code_terminal_lost = 129; // as for a hang-up

// The one real terminal of the process.
struct Backend {
    bool open = false;
    termios original{}; // the modes to give back
    termios raw{};      // the modes the program runs in
    TerminalCaps caps;
    RenderState render;
    std::string pending_input;     // bytes read but not yet a whole key
    std::deque<std::uint8_t> keys; // decoded codes not yet read
    std::uint64_t last_input_ms = 0;
    int escape_delay_ms = default_escape_delay_ms;
    bool bell_pending = false;
    int columns = screen_columns;
    int rows = screen_rows;
    int wake_pipe[2] = {-1, -1}; // signal handlers write here to wake a wait
    // What the signal handlers send, prepared beforehand: nothing can be built inside a handler.
    std::string restore_bytes;
    std::array<std::string, screen_rows + 1> row_starts; // cursor to column 1 of row r (0-based)
    // What shows the blinking text steady when the last update drew it hidden, for a signal that
    // ends the program. Two buffers: a handler reads the one that is not being prepared.
    std::array<std::string, 2> steady_bytes;
    volatile sig_atomic_t steady_index = 0;
};

Backend backend;
EndingSignalHook ending_signal_hook = nullptr;
volatile sig_atomic_t resize_pending = 0;
volatile sig_atomic_t redraw_pending = 0;

// ---------------------------------------------------------------------------------------------
// Restoring the terminal (async-signal-safe: used by the signal handlers)
// ---------------------------------------------------------------------------------------------

void write_raw(const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = write(output_fd, data, length);
        if (written > 0) {
            data += written;
            length -= static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            return;
        }
    }
}

void write_raw(const std::string& text) {
    write_raw(text.data(), text.size());
}

// The last row (1..25) that shows anything, 0 for a blank screen.
int last_written_row() {
    const Console& c = console();
    for (int row = screen_rows; row >= 1; --row) {
        for (int column = 0; column < screen_columns; ++column) {
            const Cell& cell =
                c.cells[static_cast<std::size_t>((row - 1) * screen_columns + column)];
            const bool blank = cell.code == 0 || cell.code == ' ' || cell.code == 255;
            if (!blank || background_of(cell.attribute) != 0) return row;
        }
    }
    return 0;
}

// Puts the cursor at the start of the row below what the program left on the screen, so what
// follows (a message, the shell's prompt) does not overwrite it.
void leave_cursor_below() {
    const int row = last_written_row();
    if (row < backend.rows && row <= screen_rows) {
        write_raw(backend.row_starts[static_cast<std::size_t>(row)]);
    } else {
        write_raw(backend.row_starts[screen_rows - 1]);
        write_raw("\r\n", 2);
    }
}

// Gives the terminal back as it was: attributes, cursor, modes. The screen stays as it is.
void restore_terminal() {
    if (!backend.open) return;
    write_raw(backend.restore_bytes);
    leave_cursor_below();
    tcsetattr(input_fd, TCSANOW, &backend.original);
}

void wake_the_wait() {
    const char byte = 1;
    if (backend.wake_pipe[1] >= 0) {
        const ssize_t written = write(backend.wake_pipe[1], &byte, 1);
        (void)written;
    }
}

// The last screen stays behind, so blinking text caught in its hidden phase is shown.
void show_blinking_text_steady() {
    if (backend.open)
        write_raw(backend.steady_bytes[static_cast<std::size_t>(backend.steady_index)]);
}

// SIGINT (Ctrl-C), SIGTERM, SIGHUP, SIGQUIT: end at once, the terminal restored.
void on_ending_signal(int signal_number) {
    show_blinking_text_steady();
    restore_terminal();
    if (ending_signal_hook != nullptr) ending_signal_hook();
    _exit(128 + signal_number);
}

// A crash: restore, then let the signal's default action happen (a core dump where enabled).
void on_crash_signal(int signal_number) {
    show_blinking_text_steady();
    restore_terminal();
    backend.open = false;
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void install_stop_handler();

// Ctrl-Z: give the terminal back while stopped; take it back and redraw everything on resume.
void on_stop_signal(int) {
    const int saved_errno = errno;
    restore_terminal();
    signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(SIGTSTP);
    // Running again.
    install_stop_handler();
    if (backend.open) tcsetattr(input_fd, TCSANOW, &backend.raw);
    redraw_pending = 1;
    wake_the_wait();
    errno = saved_errno;
}

// Resumed after a stop that could not be caught (SIGSTOP): another program may have used the
// terminal meanwhile.
void on_continue_signal(int) {
    const int saved_errno = errno;
    if (backend.open) tcsetattr(input_fd, TCSANOW, &backend.raw);
    redraw_pending = 1;
    wake_the_wait();
    errno = saved_errno;
}

void on_resize_signal(int) {
    const int saved_errno = errno;
    resize_pending = 1;
    wake_the_wait();
    errno = saved_errno;
}

void install_handler(int signal_number, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal_number, &action, nullptr);
}

void install_stop_handler() {
    install_handler(SIGTSTP, on_stop_signal, SA_RESTART);
}

void install_signal_handlers() {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        install_handler(signal_number, on_ending_signal, 0);
    for (int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL})
        install_handler(signal_number, on_crash_signal, SA_RESETHAND);
    install_stop_handler();
    install_handler(SIGCONT, on_continue_signal, SA_RESTART);
    install_handler(SIGWINCH, on_resize_signal, SA_RESTART);
}

void restore_at_exit() {
    restore_terminal();
}

// The terminal went away under the program (hang-up, end of file): nothing more can be shown.
[[noreturn]] void end_terminal_lost() {
    restore_terminal();
    backend.open = false;
    std::fputs("brindlefax: the terminal was closed\n", stderr);
    if (ending_signal_hook != nullptr) ending_signal_hook();
    _exit(exit_code_terminal_lost);
}

// ---------------------------------------------------------------------------------------------
// Time, size, output
// ---------------------------------------------------------------------------------------------

std::uint64_t monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
           static_cast<std::uint64_t>(now.tv_nsec / 1000000);
}

bool blink_visible(std::uint64_t now_ms) {
    return (now_ms / blink_phase_ms) % 2 == 0;
}

int ms_to_next_blink_phase(std::uint64_t now_ms) {
    return static_cast<int>(blink_phase_ms - now_ms % blink_phase_ms);
}

bool screen_has_blinking_text() {
    for (const Cell& cell : console().cells)
        if (blinking(cell.attribute) && cell.code != 0 && cell.code != ' ' && cell.code != 255)
            return true;
    return false;
}

void send(const std::string& bytes) {
    const char* data = bytes.data();
    std::size_t length = bytes.size();
    while (length > 0) {
        const ssize_t written = write(output_fd, data, length);
        if (written > 0) {
            data += written;
            length -= static_cast<std::size_t>(written);
        } else if (written < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        } else {
            end_terminal_lost();
        }
    }
}

void query_size() {
    winsize size{};
    if (ioctl(output_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        backend.columns = size.ws_col;
        backend.rows = size.ws_row;
    } else {
        backend.columns = screen_columns;
        backend.rows = screen_rows;
    }
    backend.render.terminal_columns = backend.columns;
    backend.render.terminal_rows = backend.rows;
}

bool large_enough() {
    return backend.columns >= screen_columns && backend.rows >= screen_rows;
}

// Takes note of what the signal handlers reported.
void handle_signal_reports() {
    if (resize_pending != 0) {
        resize_pending = 0;
        query_size();
        backend.render.valid = false;
    }
    if (redraw_pending != 0) {
        redraw_pending = 0;
        query_size();
        backend.render.valid = false;
    }
}

void drain_wake_pipe() {
    char buffer[64];
    while (read(backend.wake_pipe[0], buffer, sizeof buffer) > 0) {}
}

// Reads what the keyboard has sent so far, without waiting.
void read_available_input() {
    for (;;) {
        pollfd input{input_fd, POLLIN, 0};
        const int ready = poll(&input, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;
        if ((input.revents & POLLIN) == 0) end_terminal_lost(); // hang-up or error only
        char buffer[256];
        const ssize_t length = read(input_fd, buffer, sizeof buffer);
        if (length < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (length <= 0) end_terminal_lost();
        backend.pending_input.append(buffer, static_cast<std::size_t>(length));
        backend.last_input_ms = monotonic_ms();
    }
}

// Turns the bytes read into key codes.
void decode_input() {
    const bool paused = monotonic_ms() - backend.last_input_ms >=
                        static_cast<std::uint64_t>(backend.escape_delay_ms);
    while (!backend.pending_input.empty()) {
        const KeyDecode key = decode_key(backend.pending_input, paused);
        if (key.consumed == 0) return;
        backend.pending_input.erase(0, key.consumed);
        for (std::uint8_t code : key.codes) {
            // Ctrl-C arriving as a byte (the terminal's signal keys switched off by someone)
            // ends the program just as the interrupt signal does.
            if (code == 3) on_ending_signal(SIGINT);
            backend.keys.push_back(code);
        }
    }
}

// Waits until input arrives, a signal handler reports, or timeout_ms passes (-1: no limit).
void wait_for_events(int timeout_ms) {
    pollfd fds[2] = {{input_fd, POLLIN, 0}, {backend.wake_pipe[0], POLLIN, 0}};
    const int ready = poll(fds, 2, timeout_ms);
    if (ready <= 0) return;
    if ((fds[1].revents & POLLIN) != 0) drain_wake_pipe();
    if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (fds[0].revents & POLLIN) == 0)
        end_terminal_lost();
}

// The terminal is smaller than the screen: say so and wait until it is large enough. Keys typed
// meanwhile are dropped.
void wait_until_large_enough() {
    while (!large_enough()) {
        std::string out = backend.caps.attributes_off + backend.caps.clear_text;
        out += "Brindlefax needs a terminal window\r\n";
        out += "of at least 80 columns and 25 rows.\r\n";
        out += "This one has " + std::to_string(backend.columns) + " columns and " +
               std::to_string(backend.rows) + " rows.\r\n";
        out += "Please make the window larger.";
        send(out);
        do {
            wait_for_events(-1);
            read_available_input();
            backend.pending_input.clear();
            const bool reported = resize_pending != 0 || redraw_pending != 0;
            handle_signal_reports();
            if (reported) break;
        } while (true);
    }
}

std::uint64_t escape_delay_from_environment() {
    const char* text = std::getenv("ESCDELAY");
    if (text == nullptr || *text == '\0') return default_escape_delay_ms;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 0 || value > 10000) return default_escape_delay_ms;
    return static_cast<std::uint64_t>(value);
}

} // namespace

bool terminal_open() {
    if (isatty(input_fd) == 0 || isatty(output_fd) == 0) {
        std::fputs("brindlefax: standard input and output must be a terminal (brindlefax is a "
                   "full-screen program; start it in a terminal window)\n",
                   stderr);
        return false;
    }
    const char* term_name = std::getenv("TERM");
    if (term_name == nullptr || *term_name == '\0') {
        std::fputs("brindlefax: TERM is not set, so the terminal type is unknown; set TERM to "
                   "your terminal's type, for example TERM=xterm-256color\n",
                   stderr);
        return false;
    }
    std::string error;
    const std::optional<TerminalCaps> caps = load_terminal_caps(term_name, output_fd, error);
    if (!caps) {
        std::fprintf(stderr,
                     "brindlefax: %s; set TERM to your terminal's type, for example "
                     "TERM=xterm-256color\n",
                     error.c_str());
        return false;
    }
    if (tcgetattr(input_fd, &backend.original) != 0) {
        std::fprintf(stderr, "brindlefax: cannot read the terminal's modes: %s\n",
                     std::strerror(errno));
        return false;
    }
    backend.caps = *caps;
    backend.escape_delay_ms = static_cast<int>(escape_delay_from_environment());
    console().colour_display = backend.caps.colours >= 8 && !backend.caps.foreground_set.empty() &&
                               !backend.caps.background_set.empty();

    // Keys one at a time, unechoed; Ctrl-C, Ctrl-Z and Ctrl-\ stay signals.
    backend.raw = backend.original;
    backend.raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    backend.raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    backend.raw.c_lflag |= ISIG;
    backend.raw.c_cc[VMIN] = 1;
    backend.raw.c_cc[VTIME] = 0;

    // Cancels an escape sequence cut short by a signal. A character, not a one-character
    // literal: GCC 12 at -O3 reports a false -Wrestrict inside libstdc++ for the literal.
    backend.restore_bytes.assign(1, '\x18');
    backend.restore_bytes += backend.caps.attributes_off;
    backend.restore_bytes += backend.caps.cursor_show;
    for (int row = 0; row <= screen_rows; ++row)
        backend.row_starts[static_cast<std::size_t>(row)] =
            terminal_parameters(backend.caps.cursor_move, row, 0);

    if (pipe2(backend.wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        std::fprintf(stderr, "brindlefax: %s\n", std::strerror(errno));
        return false;
    }
    audio_open(); // silence when there is no audio device
    // After the audio library, which may install handlers of its own.
    install_signal_handlers();
    static bool exit_hook_installed = false;
    if (!exit_hook_installed) std::atexit(restore_at_exit);
    exit_hook_installed = true;

    backend.open = true; // from here on every way out restores the modes
    tcsetattr(input_fd, TCSANOW, &backend.raw);
    query_size();
    backend.render.valid = false;
    return true;
}

// Prepares what a terminating signal writes to show the blinking text that this update hid.
void prepare_steady_bytes(bool blink_visible_now) {
    const int next = 1 - backend.steady_index;
    std::string& bytes = backend.steady_bytes[static_cast<std::size_t>(next)];
    bytes.clear();
    if (!blink_visible_now && screen_has_blinking_text()) {
        const Console& c = console();
        RenderState after = backend.render;
        render_screen(c.cells, c.scroll_count, c.cursor_column, c.cursor_row, true, backend.caps,
                      after, bytes);
    }
    backend.steady_index = next;
}

void terminal_flush() {
    if (!backend.open) return;
    handle_signal_reports();
    if (!large_enough()) wait_until_large_enough();
    std::string out;
    if (backend.bell_pending) {
        out += backend.caps.bell_text.empty() ? std::string("\a") : backend.caps.bell_text;
        backend.bell_pending = false;
    }
    const Console& c = console();
    const bool visible = blink_visible(monotonic_ms());
    render_screen(c.cells, c.scroll_count, c.cursor_column, c.cursor_row, visible, backend.caps,
                  backend.render, out);
    // A terminating signal may come while the update goes out. Bytes that show text this update
    // hides are ready before it is sent; the ones for text the last update hid stay in use until
    // this update has shown it.
    if (!visible) prepare_steady_bytes(false);
    if (!out.empty()) send(out);
    if (visible) prepare_steady_bytes(true);
}

bool terminal_key_pressed() {
    if (!backend.keys.empty()) return true;
    read_available_input();
    decode_input();
    return !backend.keys.empty();
}

std::uint8_t terminal_read_key() {
    for (;;) {
        read_available_input();
        decode_input();
        if (!backend.keys.empty()) {
            const std::uint8_t code = backend.keys.front();
            backend.keys.pop_front();
            return code;
        }
        terminal_flush();
        const std::uint64_t now = monotonic_ms();
        int timeout_ms = -1;
        if (!backend.pending_input.empty()) {
            const std::uint64_t waited = now - backend.last_input_ms;
            timeout_ms = static_cast<int>(
                waited >= static_cast<std::uint64_t>(backend.escape_delay_ms)
                    ? 1
                    : static_cast<std::uint64_t>(backend.escape_delay_ms) - waited);
        }
        if (screen_has_blinking_text()) {
            const int to_phase = ms_to_next_blink_phase(now);
            timeout_ms = timeout_ms < 0 ? to_phase : std::min(timeout_ms, to_phase);
        }
        wait_for_events(timeout_ms);
    }
}

void terminal_delay(int milliseconds) {
    const std::uint64_t deadline =
        monotonic_ms() + static_cast<std::uint64_t>(std::max(milliseconds, 0));
    bool shown_phase = blink_visible(monotonic_ms());
    for (;;) {
        const std::uint64_t now = monotonic_ms();
        if (now >= deadline) return;
        int timeout_ms = static_cast<int>(deadline - now);
        const bool blinking_text = screen_has_blinking_text();
        if (blinking_text) timeout_ms = std::min(timeout_ms, ms_to_next_blink_phase(now));
        wait_for_events(timeout_ms);
        read_available_input();
        const bool phase_changed = blinking_text && blink_visible(monotonic_ms()) != shown_phase;
        if (phase_changed || resize_pending != 0 || redraw_pending != 0) {
            shown_phase = blink_visible(monotonic_ms());
            terminal_flush();
        }
    }
}

std::uint64_t terminal_now_ms() {
    return monotonic_ms();
}

std::uint64_t terminal_time_seed() {
    return static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
}

void terminal_bell() {
    if (!audio_bell(terminal_now_ms())) backend.bell_pending = true;
}

void terminal_tone(int frequency_hz) {
    audio_set_tone(frequency_hz, terminal_now_ms());
}

void terminal_close(std::string_view message) {
    if (!backend.open) {
        if (!message.empty())
            std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
        return;
    }
    handle_signal_reports();
    std::string out;
    if (large_enough()) {
        // The last screen, steady (blinking text shown), stays in the terminal.
        const Console& c = console();
        render_screen(c.cells, c.scroll_count, c.cursor_column, c.cursor_row, true, backend.caps,
                      backend.render, out);
    } else {
        out += "\r\n";
    }
    send(out);
    restore_terminal();
    backend.open = false;
    if (!message.empty()) {
        std::string line(message);
        line += "\r\n";
        write_raw(line);
    }
    audio_close();
}

void set_ending_signal_hook(EndingSignalHook hook) {
    ending_signal_hook = hook;
}
