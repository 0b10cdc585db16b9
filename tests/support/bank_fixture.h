#pragma once
// Question banks for tests: written into a directory with the bank writer, loaded as start-up
// loads them.

#include "bank/question_bank.h"
#include "drill/drill_state.h"

#include <array>
#include <string>
#include <vector>

// Writes QIBCODER and QIB.hfT/E/M/H into directory; levels[0] is level 1.
void write_test_bank(const std::string& directory,
                     const std::array<std::vector<Question>, 4>& levels);

// Loads the bank in directory into state.bank as start-up does: open_question_pools,
// read_code_table, read_pool_counts, with directory as the working directory meanwhile.
// Needs console_start_headless() first (the bell line of read_pool_counts goes to the screen).
void load_test_bank(DrillState& state, const std::string& directory);

// Plain distinct questions: text "Level 2 question 3", choices "right 2.3", "wrong 2.3 a",
// "wrong 2.3 b", hint "hint 2.3".
std::array<std::vector<Question>, 4> simple_questions(int per_level);
