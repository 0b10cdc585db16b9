#pragma once
// Screens every format shares: marked text, too-long questions, hint, score, review,
// press-any-key.

#include <cstdint>
#include <string_view>

struct DrillState;
struct Question;
struct Settings;

void print_marked_text(std::string_view text);
int count_line_breaks(std::string_view text);
void check_too_long(DrillState& state, const Question& question);
void show_hint(DrillState& state);
void review_questions(DrillState& state);
// The percentage score so far, on row 8 of a clear screen.
void show_percentage(DrillState& state);
// The press-any-key prompt in the settings' colours; the screen is cleared after the key.
void wait_for_key(const Settings& settings);
void wait_for_key(DrillState& state);
// The hint (H), score (S) or question (Q) screen that the formats offer beside the answer keys;
// false, showing nothing, for any other key.
bool show_question_aid(DrillState& state, std::uint8_t key);
