#pragma once
// Screens every format shares: marked text, too-long questions, hint, review, press-any-key.

#include <string_view>

struct DrillState;
struct Question;

void print_marked_text(std::string_view text);
int count_line_breaks(std::string_view text);
void check_too_long(DrillState& state, const Question& question);
void show_hint(DrillState& state);
void review_questions(DrillState& state);
void wait_for_key(DrillState& state);
