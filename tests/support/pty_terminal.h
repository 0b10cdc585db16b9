#pragma once
// End-to-end harness: runs the real program in a pseudo-terminal and reads its screen through a
// terminal emulator (libvterm), the way a user meets it.
//
// Typical use:
//   auto term = pty_start({.working_directory = bank_dir});
//   ASSERT_TRUE(pty_wait_for_text(*term, "Please press any key")) << pty_screen_dump(*term);
//   pty_send(*term, "\r");
//   pty_send(*term, key_left_arrow);
//   ASSERT_TRUE(pty_wait_for_exit(*term));
//   EXPECT_EQ(pty_exit_code(*term), 0);
//
// Rows and columns are 1-based, column first where both are given. Waits pump the child's
// output into the emulator; all timeouts are in milliseconds and generous by default, so the
// tests hold on a loaded machine.

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

// Bytes a terminal sends for keys (xterm, normal cursor mode).
inline constexpr std::string_view key_up_arrow = "\x1b[A";
inline constexpr std::string_view key_down_arrow = "\x1b[B";
inline constexpr std::string_view key_right_arrow = "\x1b[C";
inline constexpr std::string_view key_left_arrow = "\x1b[D";
inline constexpr std::string_view key_home_key = "\x1b[H";
inline constexpr std::string_view key_end_key = "\x1b[F";
inline constexpr std::string_view key_insert_key = "\x1b[2~";
inline constexpr std::string_view key_delete_key = "\x1b[3~";
inline constexpr std::string_view key_page_up_key = "\x1b[5~";
inline constexpr std::string_view key_page_down_key = "\x1b[6~";
inline constexpr std::string_view key_f1_key = "\x1bOP";

inline constexpr int pty_default_timeout_ms = 15000;

// How to start the child.
struct PtyOptions {
    std::string working_directory;        // empty: the test's own working directory
    std::vector<std::string> environment; // "NAME=value" entries added or replacing; without an
                                          // SDL_AUDIODRIVER entry the child gets the silent "dummy"
    std::vector<std::string> unset_variables;           // names removed from the environment
    std::optional<std::string> term = "xterm-256color"; // TERM; nullopt: TERM unset
    int columns = 80;
    int rows = 25;
    std::vector<std::string> arguments; // argv; empty: the built program alone
    bool stdin_from_dev_null = false;   // standard input /dev/null instead of the terminal
    bool stdout_to_pipe = false;        // standard output a pipe (its bytes land in pipe_output)
    bool stderr_to_pipe = false;        // standard error a pipe (its bytes land in stderr_output)
    // Run the child as a job-control shell would: in a process group of its own in the
    // foreground of the terminal, below a session leader that waits for it. Needed for SIGTSTP,
    // which the kernel ignores in a process group with no parent in the session.
    bool job_control = false;
};

// One running (or ended) child on its pseudo-terminal, with the emulator that shows its screen.
struct PtyTerminal {
    pid_t pid = -1;        // the program (signals, CPU time)
    pid_t waited_pid = -1; // the process waited for: the program, or its session leader
    int master_fd = -1;
    int pipe_fd = -1;          // read end of the stdout pipe, when stdout_to_pipe
    std::string pipe_output;   // what came through the stdout pipe
    int stderr_fd = -1;        // read end of the stderr pipe, when stderr_to_pipe
    std::string stderr_output; // what came through the stderr pipe
    VTerm* vterm = nullptr;
    VTermScreen* screen = nullptr;
    int columns = 80;
    int rows = 25;
    termios modes_before{};          // the pty's modes before the child ran
    std::uint64_t bytes_written = 0; // every byte the child wrote to the terminal
    std::string output_log;          // the same bytes, in order
    bool reaped = false;
    int wait_status = 0;      // from waitpid, once reaped
    bool stopped = false;     // the child is stopped (SIGTSTP) as last seen
    bool job_control = false; // started with PtyOptions::job_control

    PtyTerminal() = default;
    PtyTerminal(const PtyTerminal&) = delete;
    PtyTerminal& operator=(const PtyTerminal&) = delete;
    ~PtyTerminal(); // kills a child still running and frees the emulator
};

// Starts the child in a new pty of the chosen size. Fails the calling test (and returns null)
// when the pty or the process cannot be made.
std::unique_ptr<PtyTerminal> pty_start(const PtyOptions& options = {});

// Types bytes at the keyboard.
void pty_send(PtyTerminal& term, std::string_view bytes);

// Reads whatever output is there (waiting at most timeout_ms for the first byte); true if any.
bool pty_pump(PtyTerminal& term, int timeout_ms = 0);

// Waits until text appears anywhere on the screen / on the given row.
bool pty_wait_for_text(PtyTerminal& term, std::string_view text,
                       int timeout_ms = pty_default_timeout_ms);
bool pty_wait_for_row_text(PtyTerminal& term, int row, std::string_view text,
                           int timeout_ms = pty_default_timeout_ms);
// Waits until the text has left the screen.
bool pty_wait_for_text_gone(PtyTerminal& term, std::string_view text,
                            int timeout_ms = pty_default_timeout_ms);
// Waits until no output has come for quiet_ms (the screen has settled).
void pty_wait_for_quiet(PtyTerminal& term, int quiet_ms = 300,
                        int timeout_ms = pty_default_timeout_ms);

// The UTF-8 text of a row, every column; the same with trailing blanks removed.
std::string pty_row_text(PtyTerminal& term, int row);
std::string pty_row_trimmed(PtyTerminal& term, int row);
// All rows, trimmed, joined with '\n' (for failure messages).
std::string pty_screen_dump(PtyTerminal& term);

// The Unicode character shown in a cell (a blank cell gives the space).
char32_t pty_code_point_at(PtyTerminal& term, int column, int row);
// The same mapped back to its CP437 code; nullopt when CP437 has no such character.
std::optional<std::uint8_t> pty_cp437_at(PtyTerminal& term, int column, int row);

// How a cell is drawn. Colours are terminal colour indices, -1 for the terminal's default.
struct PtyCellStyle {
    int foreground = -1;
    int background = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool underline = false;
};
PtyCellStyle pty_style_at(PtyTerminal& term, int column, int row);

// The emulator's cursor (1-based column and row).
struct PtyPosition {
    int column = 1;
    int row = 1;
};
PtyPosition pty_cursor(PtyTerminal& term);
// Where text first appears on the screen (top row first), if it does.
std::optional<PtyPosition> pty_find_text(PtyTerminal& term, std::string_view text);

// Waits for the child to end; true when it has (then the exit code or signal is known).
bool pty_wait_for_exit(PtyTerminal& term, int timeout_ms = pty_default_timeout_ms);
// The exit code of a child that exited, -1 if it was killed by a signal or still runs.
int pty_exit_code(const PtyTerminal& term);
// The signal that killed the child, 0 if it exited normally or still runs.
int pty_exit_signal(const PtyTerminal& term);
// Waits until the child is stopped (after SIGTSTP); true when it is.
bool pty_wait_for_stop(PtyTerminal& term, int timeout_ms = pty_default_timeout_ms);

// Sends a signal to the child.
void pty_signal(PtyTerminal& term, int signal_number);

// Changes the pty's size (the child gets SIGWINCH) and the emulator's with it.
void pty_resize(PtyTerminal& term, int columns, int rows);

// Writes bytes to the terminal as another program on it would (they reach the emulator, not
// the child's input), for example to scribble over the screen while the child is stopped.
void pty_write_to_screen(PtyTerminal& term, std::string_view bytes);

// Closes the terminal under the child (a hang-up).
void pty_hang_up(PtyTerminal& term);

// The pty's modes now.
termios pty_modes(const PtyTerminal& term);
// True when two sets of modes agree in every flag and control character (what `stty -g` shows).
bool same_terminal_modes(const termios& a, const termios& b);
// The modes as a short text for failure messages.
std::string describe_terminal_modes(const termios& modes);

// From the program's start, presses a key at each of the three opening screens' prompts (title,
// second title, instructions) and waits for the main menu's prompt on row 25. True when it is
// there; the menu then waits for a letter.
bool pty_go_to_main_menu(PtyTerminal& term, int timeout_ms = pty_default_timeout_ms);

// CPU time (user + system) the child has used so far, in milliseconds, from /proc.
std::optional<double> pty_child_cpu_ms(const PtyTerminal& term);
