// Resident memory over a long run in a real terminal: the multiple-choice format on a small bank,
// answered as fast as the program takes the keys, with the program's VmRSS, VmHWM and RssAnon
// from /proc/<pid>/status printed after 200 answers and at each thousand up to the end, and the
// answers per second. Usage: memory_bench [answers] (default 10000).
#include "support/bank_fixture.h"
#include "support/headless_run.h"
#include "support/pty_drill.h"
#include "support/pty_terminal.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <string>

namespace {

// One answer and the review key; always wrong at level 4, so the drill never completes.
bool answer_one(PtyTerminal& term, std::mt19937& random) {
    std::optional<QuestionOnScreen> q;
    if (!pty_wait_until(term, [&] { return (q = question_on_screen(term)).has_value(); }))
        return false;
    const bool right = q->level < 4 && std::uniform_int_distribution<int>(0, 9)(random) < 8;
    pty_send(term, right ? q->right_digit : q->wrong_digit);
    if (!pty_wait_until(term, [&] {
            return screen_has(term, "hint " + q->id) &&
                   !screen_has(term, "Please enter choice 1, 2 or 3");
        }))
        return false;
    pty_send(term, " ");
    return true;
}

void print_memory(pid_t pid, int answers, double seconds) {
    std::printf(
        "%6d answers  %6.1f s  VmRSS %6ld kB  VmHWM %6ld kB  RssAnon %6ld kB  threads %ld\n",
        answers, seconds, proc_status_field(pid, "VmRSS"), proc_status_field(pid, "VmHWM"),
        proc_status_field(pid, "RssAnon"), proc_status_field(pid, "Threads"));
}

} // namespace

int main(int argc, char** argv) {
    const int answers = argc > 1 ? std::atoi(argv[1]) : 10000;
    const std::string folder = make_temporary_directory();
    write_test_bank(folder, simple_questions(4));
    PtyOptions options;
    options.working_directory = folder;
    auto term = pty_start(options);
    if (!term || !pty_go_to_main_menu(*term)) {
        std::fprintf(stderr, "memory_bench: the main menu did not appear\n");
        return 1;
    }
    pty_send(*term, "M");
    std::mt19937 random(2000);
    const auto started = std::chrono::steady_clock::now();
    const auto elapsed_s = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    for (int answer = 1; answer <= answers; ++answer) {
        if (!answer_one(*term, random)) {
            std::fprintf(stderr, "memory_bench: stuck after %d answers:\n%s\n", answer - 1,
                         pty_screen_dump(*term).c_str());
            return 1;
        }
        if (answer == 200 || answer % 1000 == 0) {
            // The last review key is taken once the next question is on the screen.
            pty_wait_until(*term, [&] { return question_on_screen(*term).has_value(); });
            print_memory(term->pid, answer, elapsed_s());
        }
    }
    std::printf("%.0f answers per second\n", answers / elapsed_s());
    pty_signal(*term, SIGTERM);
    pty_wait_for_exit(*term);
    return 0;
}
