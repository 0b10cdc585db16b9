// A long run in a real terminal: the multiple-choice format answered as fast as the program takes
// the keys, with the program's resident memory read from /proc after 200 answers and after 2,000.
// Nothing the drill keeps grows with the number of answers, so neither figure may grow beyond
// page-sized noise. bench/memory_bench.cpp runs longer and reports the figures.
#include "support/bank_fixture.h"
#include "support/headless_run.h"
#include "support/pty_drill.h"
#include "support/pty_terminal.h"
#include "support/sanitizers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>

namespace {

// The kilobyte figures of /proc/<pid>/status: peak and current resident set.
struct ResidentMemory {
    long peak_kb = 0;    // VmHWM
    long current_kb = 0; // VmRSS
};

std::optional<ResidentMemory> resident_memory(pid_t pid) {
    const ResidentMemory memory{proc_status_field(pid, "VmHWM"), proc_status_field(pid, "VmRSS")};
    if (memory.peak_kb == 0 || memory.current_kb == 0) return std::nullopt;
    return memory;
}

int thread_count(pid_t pid) {
    return static_cast<int>(proc_status_field(pid, "Threads"));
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

// Answers one question: right below level 4 most of the time, always wrong at level 4 so the
// drill is never completed, then a key at the review prompt. Fails the test on a screen that
// does not come.
void answer_one(PtyTerminal& term, std::mt19937& random) {
    std::optional<QuestionOnScreen> q;
    ASSERT_TRUE(pty_wait_until(term, [&] { return (q = question_on_screen(term)).has_value(); }))
        << pty_screen_dump(term);
    const bool right = q->level < 4 && std::uniform_int_distribution<int>(0, 9)(random) < 8;
    pty_send(term, right ? q->right_digit : q->wrong_digit);
    // The result screen shows the hint, steady, and the question screen's prompt is gone.
    const std::string hint = "hint " + std::to_string(q->level) + "." + q->number;
    ASSERT_TRUE(pty_wait_until(term, [&] {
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
    auto term = pty_start_on_simple_bank(4);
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
    ASSERT_TRUE(pty_wait_until(*term, [&] { return question_on_screen(*term).has_value(); }));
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
