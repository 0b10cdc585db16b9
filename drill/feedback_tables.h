#pragma once
// The praise and consolation lines shown after every answer, eight per level.

#include <array>
#include <string>

// Indexed [level 1..4][line 1..8]; index 0 of each is unused.
struct FeedbackTables {
    std::array<std::array<std::string, 9>, 5> praise_lines;
    std::array<std::array<std::string, 9>, 5> miss_lines;
};

void fill_feedback_tables(FeedbackTables& tables);
