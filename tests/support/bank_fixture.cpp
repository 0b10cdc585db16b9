#include "support/bank_fixture.h"

#include "shell/bank_checks.h"
#include "support/headless_run.h"
#include "tools/pack/bank_writer.h"

void write_test_bank(const std::string& directory,
                     const std::array<std::vector<Question>, 4>& levels) {
    write_bank_files(directory, encode_bank(levels));
}

void load_test_bank(DrillState& state, const std::string& directory) {
    ScopedWorkingDirectory in_bank(directory);
    open_question_pools(state.bank);
    read_code_table(state.bank);
    read_pool_counts(state.bank);
}

std::array<std::vector<Question>, 4> simple_questions(int per_level) {
    std::array<std::vector<Question>, 4> levels;
    for (int level = 1; level <= 4; ++level) {
        for (int n = 1; n <= per_level; ++n) {
            const std::string id = std::to_string(level) + "." + std::to_string(n);
            Question q;
            q.text = "Level " + std::to_string(level) + " question " + std::to_string(n);
            q.choices[1] = "right " + id;
            q.choices[2] = "wrong " + id + " a";
            q.choices[3] = "wrong " + id + " b";
            q.hint = "hint " + id;
            levels[static_cast<std::size_t>(level - 1)].push_back(q);
        }
    }
    return levels;
}
