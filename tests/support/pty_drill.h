#pragma once
// Playing the drill in the real program: reading a question of a simple_questions bank off the
// pseudo-terminal's screen, waiting for a screen, and the process figures of /proc.

#include "support/pty_terminal.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

// The program started in a new folder that holds a simple_questions bank of per_level
// questions a level; nothing when it could not be started.
std::unique_ptr<PtyTerminal> pty_start_on_simple_bank(int per_level, PtyOptions options = {});

// The multiple-choice screen of a question "Level L question N" with its choice rows.
struct QuestionOnScreen {
    int level = 0;
    std::string number;      // "3" of "Level 2 question 3"
    std::string id;          // "2.3"
    std::string right_digit; // the choice row of "right 2.3"
    std::string wrong_digit; // a choice row of a wrong answer
};

// The question on screen, once its text and its choice rows are all there.
std::optional<QuestionOnScreen> question_on_screen(PtyTerminal& term);

bool screen_has(PtyTerminal& term, std::string_view text);

// Waits, pumping output, until ready() holds; false after timeout_ms.
template <typename Ready>
bool pty_wait_until(PtyTerminal& term, Ready ready, int timeout_ms = pty_default_timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pty_pump(term, 20);
    }
    return true;
}

// A field of /proc/<pid>/status (kB, or a plain count such as Threads); 0 when it is not there.
long proc_status_field(pid_t pid, std::string_view name);
