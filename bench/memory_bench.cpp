// Resident memory over a long run in a real terminal: the multiple-choice format on a small bank,
// answered as fast as the program takes the keys, with the program's VmRSS, VmHWM and RssAnon
// from /proc/<pid>/status printed after 200 answers and at each thousand up to the end, and the
// answers per second. Usage: memory_bench [answers] (default 10000).
#include "support/bank_fixture.h"
#include "support/headless_run.h"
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

// A field of /proc/<pid>/status in kB (or a plain count), 0 when it is not there.
long status_field(pid_t pid, std::string_view name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(name, 0) == 0 && line.size() > name.size() && line[name.size()] == ':')
            return std::stol(line.substr(name.size() + 1));
    return 0;
}

struct QuestionOnScreen {
    int level = 0;
    std::string id; // "2.3" of "Level 2 question 3"
    std::string right_digit;
    std::string wrong_digit;
};

std::optional<QuestionOnScreen> question_on_screen(PtyTerminal& term) {
    const std::string text = pty_row_trimmed(term, 3);
    if (text.rfind("Level ", 0) != 0 || text.find(" question ") == std::string::npos)
        return std::nullopt;
    QuestionOnScreen q;
    q.level = text[6] - '0';
    q.id = std::to_string(q.level) + "." + text.substr(text.rfind(' ') + 1);
    for (int row = 4; row <= term.rows; ++row) {
        const std::string line = pty_row_trimmed(term, row);
        if (line.size() < 4 || line[1] != ':' || line[2] != ' ') continue;
        if (line.substr(3) == "right " + q.id) q.right_digit = line.substr(0, 1);
        if (line.substr(3, 6 + q.id.size()) == "wrong " + q.id) q.wrong_digit = line.substr(0, 1);
    }
    if (q.right_digit.empty() || q.wrong_digit.empty()) return std::nullopt;
    return q;
}

bool screen_has(PtyTerminal& term, std::string_view text) {
    return pty_screen_dump(term).find(text) != std::string::npos;
}

template <typename Ready> bool wait_until(PtyTerminal& term, Ready ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pty_pump(term, 20);
    }
    return true;
}

// One answer and the review key; always wrong at level 4, so the drill never completes.
bool answer_one(PtyTerminal& term, std::mt19937& random) {
    std::optional<QuestionOnScreen> q;
    if (!wait_until(term, [&] { return (q = question_on_screen(term)).has_value(); })) return false;
    const bool right = q->level < 4 && std::uniform_int_distribution<int>(0, 9)(random) < 8;
    pty_send(term, right ? q->right_digit : q->wrong_digit);
    if (!wait_until(term, [&] {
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
        answers, seconds, status_field(pid, "VmRSS"), status_field(pid, "VmHWM"),
        status_field(pid, "RssAnon"), status_field(pid, "Threads"));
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
            wait_until(*term, [&] { return question_on_screen(*term).has_value(); });
            print_memory(term->pid, answer, elapsed_s());
        }
    }
    std::printf("%.0f answers per second\n", answers / elapsed_s());
    pty_signal(*term, SIGTERM);
    pty_wait_for_exit(*term);
    return 0;
}
