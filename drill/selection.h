#pragma once
// Choosing the next question, keeping one decoded ahead, and shuffling the choices.

struct DrillState;

void clear_question_marks(DrillState& state);
void select_next_question(DrillState& state);
void load_next_question(DrillState& state);
void shuffle_choices(DrillState& state);
// The screen position 1..3 at which the shuffled choices show the right answer (choices[1]).
int position_of_right_answer(const DrillState& state);
void advance_question(DrillState& state);
