#include "support/pty_drill.h"

#include "support/bank_fixture.h"
#include "support/headless_run.h"

#include <fstream>

std::unique_ptr<PtyTerminal> pty_start_on_simple_bank(int per_level, PtyOptions options) {
    const std::string bank = make_temporary_directory();
    write_test_bank(bank, simple_questions(per_level));
    options.working_directory = bank;
    return pty_start(options);
}

std::optional<QuestionOnScreen> question_on_screen(PtyTerminal& term) {
    const std::string text = pty_row_trimmed(term, 3);
    if (text.rfind("Level ", 0) != 0 || text.find(" question ") == std::string::npos)
        return std::nullopt;
    QuestionOnScreen q;
    q.level = text[6] - '0';
    q.number = text.substr(text.rfind(' ') + 1);
    q.id = std::to_string(q.level) + "." + q.number;
    for (int row = 4; row <= term.rows; ++row) {
        const std::string line = pty_row_trimmed(term, row);
        if (line.size() < 4 || line[1] != ':' || line[2] != ' ') continue;
        if (line.substr(3) == "right " + q.id) q.right_digit = line.substr(0, 1);
        if (line.substr(3, 6 + q.id.size()) == "wrong " + q.id) q.wrong_digit = line.substr(0, 1);
    }
    // The three choice rows come with the rest of the screen, but a screen may arrive in pieces.
    if (q.right_digit.empty() || q.wrong_digit.empty()) return std::nullopt;
    return q;
}

bool screen_has(PtyTerminal& term, std::string_view text) {
    return pty_screen_dump(term).find(text) != std::string::npos;
}

long proc_status_field(pid_t pid, std::string_view name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(name, 0) == 0 && line.size() > name.size() && line[name.size()] == ':')
            return std::stol(line.substr(name.size() + 1));
    return 0;
}
