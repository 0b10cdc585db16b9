// A long run in a real terminal: the multiple-choice format answered as fast as the program takes
// the keys, with the program's resident memory read from /proc after 200 answers and after 2,000.
// Nothing the drill keeps grows with the number of answers, so neither figure may grow beyond
// page-sized noise. bench/memory_bench.cpp runs longer and reports the figures.
#include "support/bank_fixture.h"
#include "support/headless_run.h"
#include "support/pty_terminal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define BRINDLEFAX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRINDLEFAX_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

// The kilobyte figures of /proc/<pid>/status: peak and current resident set.
struct ResidentMemory {
    long peak_kb = 0;    // VmHWM
    long current_kb = 0; // VmRSS
};

std::optional<ResidentMemory> resident_memory(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    ResidentMemory memory;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) memory.peak_kb = std::stol(line.substr(6));
        if (line.rfind("VmRSS:", 0) == 0) memory.current_kb = std::stol(line.substr(6));
    }
    if (memory.peak_kb == 0 || memory.current_kb == 0) return std::nullopt;
    return memory;
}

// What the screen shows between two keys of the drill.
struct QuestionOnScreen {
    int level = 0;
    std::string number;      // "3" of "Level 2 question 3"
    std::string right_digit; // the choice row of "right 2.3"
    std::string wrong_digit; // a choice row of a wrong answer
};

std::optional<QuestionOnScreen> question_on_screen(PtyTerminal& term) {
    const std::string text = pty_row_trimmed(term, 3);
    if (text.rfind("Level ", 0) != 0 || text.find(" question ") == std::string::npos)
        return std::nullopt;
    QuestionOnScreen q;
    q.level = text[6] - '0';
    q.number = text.substr(text.rfind(' ') + 1);
    const std::string id = std::to_string(q.level) + "." + q.number;
    for (int row = 4; row <= term.rows; ++row) {
        const std::string line = pty_row_trimmed(term, row);
        if (line.size() < 4 || line[1] != ':' || line[2] != ' ') continue;
        if (line.substr(3) == "right " + id) q.right_digit = line.substr(0, 1);
        if (line.substr(3, 6 + id.size()) == "wrong " + id) q.wrong_digit = line.substr(0, 1);
    }
    // The three choice rows come with the rest of the screen, but a screen may arrive in pieces.
    if (q.right_digit.empty() || q.wrong_digit.empty()) return std::nullopt;
    return q;
}

int thread_count(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return 0;
}

// The sound device opens on a thread of its own at start-up, and the memory it takes is counted
// once it is open: waits until the program's threads and resident set have held still for a
// moment (bounded, for a sound server that never answers), so that one-off is not taken for
// growth.
void wait_for_start_up_to_settle(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int threads = thread_count(pid);
    long resident_kb = resident_memory(pid).value_or(ResidentMemory{}).current_kb;
    auto still_since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int threads_now = thread_count(pid);
        const long resident_now_kb = resident_memory(pid).value_or(ResidentMemory{}).current_kb;
        if (threads_now != threads || resident_now_kb != resident_kb) {
            threads = threads_now;
            resident_kb = resident_now_kb;
            still_since = std::chrono::steady_clock::now();
        } else if (threads == 1 || std::chrono::steady_clock::now() - still_since >
                                       std::chrono::milliseconds(500)) {
            return;
        }
    }
}

bool screen_has(PtyTerminal& term, std::string_view text) {
    return pty_screen_dump(term).find(text) != std::string::npos;
}

// Waits, pumping output, until ready() holds; false after timeout_ms.
template <typename Ready>
bool wait_until(PtyTerminal& term, Ready ready, int timeout_ms = pty_default_timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pty_pump(term, 20);
    }
    return true;
}

// Answers one question: right below level 4 most of the time, always wrong at level 4 so the
// drill is never completed, then a key at the review prompt. Fails the test on a screen that
// does not come.
void answer_one(PtyTerminal& term, std::mt19937& random) {
    std::optional<QuestionOnScreen> q;
    ASSERT_TRUE(wait_until(term, [&] { return (q = question_on_screen(term)).has_value(); }))
        << pty_screen_dump(term);
    const bool right = q->level < 4 && std::uniform_int_distribution<int>(0, 9)(random) < 8;
    pty_send(term, right ? q->right_digit : q->wrong_digit);
    // The result screen shows the hint, steady, and the question screen's prompt is gone.
    const std::string hint = "hint " + std::to_string(q->level) + "." + q->number;
    ASSERT_TRUE(wait_until(term, [&] {
        return screen_has(term, hint) && !screen_has(term, "Please enter choice 1, 2 or 3");
    })) << pty_screen_dump(term);
    pty_send(term, " ");
}

TEST(EndToEndLongRun, TwoThousandAnswersKeepTheResidentMemoryFlat) {
#ifdef BRINDLEFAX_ADDRESS_SANITIZER
    GTEST_SKIP() << "the program under test is built with AddressSanitizer, whose quarantine of "
                    "freed blocks grows the resident set with every allocation; the plain build "
                    "measures this";
#endif
    const std::string bank = make_temporary_directory();
    write_test_bank(bank, simple_questions(4));
    PtyOptions options;
    options.working_directory = bank;
    auto term = pty_start(options);
    ASSERT_TRUE(term);
    ASSERT_TRUE(pty_go_to_main_menu(*term)) << pty_screen_dump(*term);
    pty_send(*term, "M");

    std::mt19937 random(2000);
    std::optional<ResidentMemory> early;
    constexpr int early_answers = 200;
    constexpr int answers = 2000;
    const auto started = std::chrono::steady_clock::now();
    for (int answer = 1; answer <= answers; ++answer) {
        answer_one(*term, random);
        if (HasFatalFailure()) return;
        if (answer == early_answers) {
            wait_for_start_up_to_settle(term->pid);
            early = resident_memory(term->pid);
            ASSERT_TRUE(early);
        }
    }
    // The last review key has been taken once the next question is on the screen.
    ASSERT_TRUE(wait_until(*term, [&] { return question_on_screen(*term).has_value(); }));
    const std::optional<ResidentMemory> late = resident_memory(term->pid);
    ASSERT_TRUE(late);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%d answers in %.1f s; after %d answers peak %ld kB, resident %ld kB; after %d "
                "answers peak %ld kB, resident %ld kB\n",
                answers, seconds, early_answers, early->peak_kb, early->current_kb, answers,
                late->peak_kb, late->current_kb);

    // A few pages of noise only: a record of 16 bytes kept for every answer already shows as
    // 28 kB here, and more once its container is copied to grow.
    constexpr long slack_kb = 16;
    EXPECT_LE(late->peak_kb, early->peak_kb + slack_kb);
    EXPECT_LE(late->current_kb, early->current_kb + slack_kb);

    pty_send(*term, "#");
    ASSERT_TRUE(pty_wait_for_row_text(*term, 25, "Please enter your choice"))
        << pty_screen_dump(*term);
    pty_signal(*term, SIGTERM);
    ASSERT_TRUE(pty_wait_for_exit(*term));
}

} // namespace
