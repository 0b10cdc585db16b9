#pragma once
// Choosing the next question, keeping one decoded ahead, and shuffling the choices.

struct DrillState;

void clear_question_marks(DrillState& state);
void select_next_question(DrillState& state);
void load_next_question(DrillState& state);
void shuffle_choices(DrillState& state);
void advance_question(DrillState& state);
