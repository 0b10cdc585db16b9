#include "support/pty_terminal.h"

#include "console/terminal_glyphs.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace {

std::uint64_t now_ms() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

std::vector<std::string> child_environment(const PtyOptions& options) {
    std::vector<std::string> names_removed = options.unset_variables;
    names_removed.push_back("TERM");
    names_removed.push_back("LINES");
    names_removed.push_back("COLUMNS");
    for (const std::string& entry : options.environment)
        names_removed.push_back(entry.substr(0, entry.find('=')));
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool removed = false;
        for (const std::string& gone : names_removed) removed = removed || gone == name;
        if (!removed) result.push_back(text);
    }
    if (options.term) result.push_back("TERM=" + *options.term);
    // Tests stay silent on a machine with speakers unless a test picks its own audio driver.
    bool driver_chosen = false;
    for (const std::string& entry : options.environment)
        driver_chosen = driver_chosen || entry.rfind("SDL_AUDIODRIVER=", 0) == 0;
    if (!driver_chosen) {
        std::erase_if(result, [](const std::string& entry) {
            return entry.rfind("SDL_AUDIODRIVER=", 0) == 0;
        });
        result.push_back("SDL_AUDIODRIVER=dummy");
    }
    for (const std::string& entry : options.environment) result.push_back(entry);
    return result;
}

// Answers the emulator gives to the child's queries go back as the child's input.
void forward_emulator_answers(PtyTerminal& term) {
    char buffer[256];
    for (;;) {
        const std::size_t length = vterm_output_read(term.vterm, buffer, sizeof buffer);
        if (length == 0) return;
        if (term.master_fd >= 0) {
            const ssize_t written = write(term.master_fd, buffer, length);
            (void)written;
        }
    }
}

void drain_pipe(int& fd, std::string& into) {
    if (fd < 0) return;
    char buffer[4096];
    for (;;) {
        const ssize_t length = read(fd, buffer, sizeof buffer);
        if (length > 0) {
            into.append(buffer, static_cast<std::size_t>(length));
            continue;
        }
        if (length < 0 && errno == EINTR) continue;
        if (length == 0) {
            close(fd);
            fd = -1;
        }
        return;
    }
}

// The process state letter from /proc (R, S, T, Z, ...), 0 when unknown.
char process_state(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content;
    if (!std::getline(stat, content)) return 0;
    const std::size_t close_paren = content.rfind(')');
    if (close_paren == std::string::npos || close_paren + 2 >= content.size()) return 0;
    return content[close_paren + 2];
}

void reap_if_ended(PtyTerminal& term, bool blocking) {
    if (term.reaped || term.waited_pid <= 0) return;
    if (term.job_control) term.stopped = process_state(term.pid) == 'T';
    int status = 0;
    const pid_t result =
        waitpid(term.waited_pid, &status, (blocking ? 0 : WNOHANG) | WUNTRACED | WCONTINUED);
    if (result != term.waited_pid) return;
    if (WIFSTOPPED(status)) {
        term.stopped = true;
    } else if (WIFCONTINUED(status)) {
        term.stopped = false;
    } else {
        term.reaped = true;
        term.stopped = false;
        term.wait_status = status;
    }
}

VTermScreenCell cell_at(PtyTerminal& term, int column, int row) {
    VTermScreenCell cell{};
    VTermPos position{row - 1, column - 1};
    if (row < 1 || row > term.rows || column < 1 || column > term.columns ||
        vterm_screen_get_cell(term.screen, position, &cell) == 0)
        cell.chars[0] = 0;
    return cell;
}

int colour_index(const VTermColor& colour, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
        return -1;
    if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
    return 1000 + (colour.rgb.red << 16 | colour.rgb.green << 8 | colour.rgb.blue);
}

template <typename Condition>
bool pump_until(PtyTerminal& term, int timeout_ms, Condition condition) {
    const std::uint64_t deadline = now_ms() + static_cast<std::uint64_t>(timeout_ms);
    for (;;) {
        if (condition()) return true;
        const std::uint64_t now = now_ms();
        if (now >= deadline) return condition();
        pty_pump(term, static_cast<int>(std::min<std::uint64_t>(deadline - now, 50)));
        reap_if_ended(term, false);
    }
}

// In the forked child that leads the new session: runs the program as the terminal's foreground
// job, as a shell with job control would, and ends as the program ended.
[[noreturn]] void run_as_job(char* const* argv, char* const* envp, int report_fd) {
    signal(SIGTTOU, SIG_IGN);
    const pid_t job = fork();
    if (job < 0) _exit(126);
    if (job == 0) {
        setpgid(0, 0);
        tcsetpgrp(0, getpid());
        signal(SIGTTOU, SIG_DFL);
        execve(argv[0], argv, envp);
        _exit(127);
    }
    setpgid(job, job);
    tcsetpgrp(0, job);
    const ssize_t written = write(report_fd, &job, sizeof job);
    (void)written;
    close(report_fd);
    int status = 0;
    while (waitpid(job, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
    const int signal_number = WTERMSIG(status);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    signal(signal_number, SIG_DFL);
    kill(getpid(), signal_number);
    _exit(128 + signal_number);
}

} // namespace

PtyTerminal::~PtyTerminal() {
    if (waited_pid > 0 && !reaped) {
        kill(pid, SIGKILL);
        kill(waited_pid, SIGKILL);
        int status = 0;
        waitpid(waited_pid, &status, 0);
    }
    if (master_fd >= 0) close(master_fd);
    if (pipe_fd >= 0) close(pipe_fd);
    if (stderr_fd >= 0) close(stderr_fd);
    if (vterm != nullptr) vterm_free(vterm);
}

std::unique_ptr<PtyTerminal> pty_start(const PtyOptions& options) {
    auto term = std::make_unique<PtyTerminal>();
    term->columns = options.columns;
    term->rows = options.rows;
    winsize size{};
    size.ws_col = static_cast<unsigned short>(options.columns);
    size.ws_row = static_cast<unsigned short>(options.rows);
    int slave_fd = -1;
    if (openpty(&term->master_fd, &slave_fd, nullptr, nullptr, &size) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return nullptr;
    }
    fcntl(term->master_fd, F_SETFD, FD_CLOEXEC);
    tcgetattr(slave_fd, &term->modes_before);

    int pid_pipe[2] = {-1, -1};
    if (options.job_control && pipe2(pid_pipe, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    if (options.stdout_to_pipe && pipe2(out_pipe, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
    if (options.stderr_to_pipe && pipe2(err_pipe, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";

    std::vector<std::string> arguments = options.arguments;
    if (arguments.empty()) arguments.push_back(BRINDLEFAX_BINARY);
    const std::vector<std::string> environment = child_environment(options);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return nullptr;
    }
    if (pid == 0) {
        // The child: the pty becomes its controlling terminal and standard streams.
        if (login_tty(slave_fd) != 0) _exit(126);
        if (options.stdin_from_dev_null) {
            const int null_fd = open("/dev/null", O_RDONLY);
            dup2(null_fd, 0);
            close(null_fd);
        }
        if (options.stdout_to_pipe) dup2(out_pipe[1], 1);
        if (options.stderr_to_pipe) dup2(err_pipe[1], 2);
        const rlimit no_core{0, 0}; // a crash test leaves no core file behind
        setrlimit(RLIMIT_CORE, &no_core);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int signal_number = 1; signal_number < 32; ++signal_number)
            signal(signal_number, SIG_DFL);
        if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0)
            _exit(126);
        if (options.job_control) run_as_job(argv.data(), envp.data(), pid_pipe[1]);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(slave_fd);
    if (out_pipe[1] >= 0) close(out_pipe[1]);
    if (err_pipe[1] >= 0) close(err_pipe[1]);
    term->pipe_fd = out_pipe[0];
    term->stderr_fd = err_pipe[0];
    if (term->pipe_fd >= 0) fcntl(term->pipe_fd, F_SETFL, O_NONBLOCK);
    if (term->stderr_fd >= 0) fcntl(term->stderr_fd, F_SETFL, O_NONBLOCK);
    fcntl(term->master_fd, F_SETFL, O_NONBLOCK);
    term->pid = pid;
    term->waited_pid = pid;
    term->job_control = options.job_control;
    if (options.job_control) {
        close(pid_pipe[1]);
        pid_t job = -1;
        if (read(pid_pipe[0], &job, sizeof job) != static_cast<ssize_t>(sizeof job)) {
            ADD_FAILURE() << "the job's session leader did not report the job";
        } else {
            term->pid = job;
        }
        close(pid_pipe[0]);
    }

    term->vterm = vterm_new(options.rows, options.columns);
    vterm_set_utf8(term->vterm, 1);
    term->screen = vterm_obtain_screen(term->vterm);
    vterm_screen_enable_altscreen(term->screen, 1);
    vterm_screen_reset(term->screen, 1);
    return term;
}

void pty_send(PtyTerminal& term, std::string_view bytes) {
    // A child that stops reading fills the pty's input; give up on it after a while.
    const std::uint64_t deadline = now_ms() + pty_default_timeout_ms;
    while (!bytes.empty() && term.master_fd >= 0) {
        const ssize_t written = write(term.master_fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && (errno == EAGAIN || errno == EINTR) && now_ms() < deadline) {
            pty_pump(term, 10);
        } else {
            // Typing to a program that has ended is not an error; one that does not read is.
            if (written < 0 && errno == EAGAIN)
                ADD_FAILURE() << "could not type " << bytes.size() << " more bytes";
            return;
        }
    }
}

bool pty_pump(PtyTerminal& term, int timeout_ms) {
    bool got_any = false;
    std::vector<pollfd> fds;
    if (term.master_fd >= 0) fds.push_back({term.master_fd, POLLIN, 0});
    if (term.pipe_fd >= 0) fds.push_back({term.pipe_fd, POLLIN, 0});
    if (term.stderr_fd >= 0) fds.push_back({term.stderr_fd, POLLIN, 0});
    if (fds.empty()) return false;
    const int ready = poll(fds.data(), fds.size(), timeout_ms);
    if (ready <= 0) return false;
    drain_pipe(term.pipe_fd, term.pipe_output);
    drain_pipe(term.stderr_fd, term.stderr_output);
    char buffer[8192];
    for (;;) {
        if (term.master_fd < 0) break;
        const ssize_t length = read(term.master_fd, buffer, sizeof buffer);
        if (length > 0) {
            got_any = true;
            term.bytes_written += static_cast<std::uint64_t>(length);
            term.output_log.append(buffer, static_cast<std::size_t>(length));
            vterm_input_write(term.vterm, buffer, static_cast<std::size_t>(length));
            forward_emulator_answers(term);
            continue;
        }
        if (length < 0 && errno == EINTR) continue;
        break; // EAGAIN: nothing more now; EIO: the child side is closed
    }
    return got_any;
}

bool pty_wait_for_text(PtyTerminal& term, std::string_view text, int timeout_ms) {
    return pump_until(term, timeout_ms, [&] {
        for (int row = 1; row <= term.rows; ++row)
            if (pty_row_text(term, row).find(text) != std::string::npos) return true;
        return false;
    });
}

bool pty_wait_for_row_text(PtyTerminal& term, int row, std::string_view text, int timeout_ms) {
    return pump_until(term, timeout_ms,
                      [&] { return pty_row_text(term, row).find(text) != std::string::npos; });
}

bool pty_wait_for_text_gone(PtyTerminal& term, std::string_view text, int timeout_ms) {
    return pump_until(term, timeout_ms, [&] {
        for (int row = 1; row <= term.rows; ++row)
            if (pty_row_text(term, row).find(text) != std::string::npos) return false;
        return true;
    });
}

void pty_wait_for_quiet(PtyTerminal& term, int quiet_ms, int timeout_ms) {
    const std::uint64_t deadline = now_ms() + static_cast<std::uint64_t>(timeout_ms);
    std::uint64_t last_output = now_ms();
    while (now_ms() < deadline && now_ms() - last_output < static_cast<std::uint64_t>(quiet_ms)) {
        if (pty_pump(term, 20)) last_output = now_ms();
    }
}

std::string pty_row_text(PtyTerminal& term, int row) {
    std::string text;
    for (int column = 1; column <= term.columns; ++column) {
        const VTermScreenCell cell = cell_at(term, column, row);
        if (cell.chars[0] == 0) {
            text += ' ';
            continue;
        }
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
            append_utf8(text, static_cast<char32_t>(cell.chars[i]));
        if (cell.width > 1) column += cell.width - 1;
    }
    return text;
}

std::optional<PtyPosition> pty_find_text(PtyTerminal& term, std::string_view text) {
    for (int row = 1; row <= term.rows; ++row) {
        const std::string line = pty_row_text(term, row);
        const std::size_t at = line.find(text);
        if (at == std::string::npos) continue;
        // Columns count characters, not UTF-8 bytes.
        int column = 1;
        for (std::size_t i = 0; i < at; ++i)
            if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++column;
        return PtyPosition{column, row};
    }
    return std::nullopt;
}

std::string pty_row_trimmed(PtyTerminal& term, int row) {
    std::string text = pty_row_text(term, row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string pty_screen_dump(PtyTerminal& term) {
    pty_pump(term, 0);
    std::string dump = "---- screen ----\n";
    for (int row = 1; row <= term.rows; ++row) dump += pty_row_trimmed(term, row) + "\n";
    dump += "----------------\n";
    return dump;
}

char32_t pty_code_point_at(PtyTerminal& term, int column, int row) {
    const VTermScreenCell cell = cell_at(term, column, row);
    return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
}

std::optional<std::uint8_t> pty_cp437_at(PtyTerminal& term, int column, int row) {
    return cp437_from_unicode(pty_code_point_at(term, column, row));
}

PtyCellStyle pty_style_at(PtyTerminal& term, int column, int row) {
    const VTermScreenCell cell = cell_at(term, column, row);
    PtyCellStyle style;
    style.foreground = colour_index(cell.fg, true);
    style.background = colour_index(cell.bg, false);
    style.bold = cell.attrs.bold != 0;
    style.blink = cell.attrs.blink != 0;
    style.reverse = cell.attrs.reverse != 0;
    style.underline = cell.attrs.underline != 0;
    return style;
}

PtyPosition pty_cursor(PtyTerminal& term) {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(term.vterm), &position);
    return {position.col + 1, position.row + 1};
}

bool pty_wait_for_exit(PtyTerminal& term, int timeout_ms) {
    const bool ended = pump_until(term, timeout_ms, [&] {
        reap_if_ended(term, false);
        return term.reaped;
    });
    // What the child wrote just before it ended is still in the pty.
    while (pty_pump(term, 20)) {}
    return ended;
}

int pty_exit_code(const PtyTerminal& term) {
    if (!term.reaped || !WIFEXITED(term.wait_status)) return -1;
    return WEXITSTATUS(term.wait_status);
}

int pty_exit_signal(const PtyTerminal& term) {
    if (!term.reaped || !WIFSIGNALED(term.wait_status)) return 0;
    return WTERMSIG(term.wait_status);
}

bool pty_wait_for_stop(PtyTerminal& term, int timeout_ms) {
    return pump_until(term, timeout_ms, [&] {
        reap_if_ended(term, false);
        return term.stopped;
    });
}

void pty_signal(PtyTerminal& term, int signal_number) {
    if (term.pid > 0 && !term.reaped) kill(term.pid, signal_number);
    if (signal_number == SIGCONT) term.stopped = false;
}

void pty_resize(PtyTerminal& term, int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(term.master_fd, TIOCSWINSZ, &size);
    term.columns = columns;
    term.rows = rows;
    vterm_set_size(term.vterm, rows, columns);
}

void pty_write_to_screen(PtyTerminal& term, std::string_view bytes) {
    // Output written on the terminal's side reaches the emulator exactly as the child's would.
    vterm_input_write(term.vterm, bytes.data(), bytes.size());
}

void pty_hang_up(PtyTerminal& term) {
    if (term.master_fd >= 0) {
        close(term.master_fd);
        term.master_fd = -1;
    }
}

termios pty_modes(const PtyTerminal& term) {
    termios modes{};
    if (term.master_fd >= 0) tcgetattr(term.master_fd, &modes);
    return modes;
}

bool same_terminal_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::string describe_terminal_modes(const termios& modes) {
    char text[128];
    std::snprintf(text, sizeof text, "iflag=%x oflag=%x cflag=%x lflag=%x vmin=%d vtime=%d",
                  modes.c_iflag, modes.c_oflag, modes.c_cflag, modes.c_lflag, modes.c_cc[VMIN],
                  modes.c_cc[VTIME]);
    return text;
}

std::optional<double> pty_child_cpu_ms(const PtyTerminal& term) {
    std::ifstream stat("/proc/" + std::to_string(term.pid) + "/stat");
    std::string content;
    if (!std::getline(stat, content)) return std::nullopt;
    // Fields after the command name (which is in parentheses and may hold spaces).
    const std::size_t close_paren = content.rfind(')');
    if (close_paren == std::string::npos) return std::nullopt;
    std::istringstream fields(content.substr(close_paren + 2));
    std::string field;
    double user_ticks = 0;
    double system_ticks = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) user_ticks = std::stod(field);
        if (index == 15) {
            system_ticks = std::stod(field);
            break;
        }
    }
    const double ticks_per_second = static_cast<double>(sysconf(_SC_CLK_TCK));
    return (user_ticks + system_ticks) * 1000.0 / ticks_per_second;
}

bool pty_go_to_main_menu(PtyTerminal& term, int timeout_ms) {
    // Each opening screen shows a text of its own; the key goes once that text is there.
    for (std::string_view screen_text :
         {"VARIABLE DIFFICULTY", "DIFFICULTY is ADJUSTED", "Good Luck!"}) {
        if (!pty_wait_for_text(term, screen_text, timeout_ms)) return false;
        pty_send(term, " ");
    }
    return pty_wait_for_row_text(term, 25, "Please enter your choice", timeout_ms);
}
