#pragma once
// Choosing the next question, keeping one decoded ahead, and shuffling the choices.

struct DrillState;

// The number of questions of a level that the marks can track. A valid pool holds 1..300; the
// clamp keeps a damaged count from indexing past the mark arrays.
int tracked_count(const DrillState& state, int level);
void clear_question_marks(DrillState& state);
// Both read the question bank; false when a read failed (bank_error then holds why, and the
// caller hands DrillOutcome::bank_failed back to the shell).
bool select_next_question(DrillState& state);
bool load_next_question(DrillState& state);
void shuffle_choices(DrillState& state);
// The screen position 1..3 at which the shuffled choices show the right answer (choices[1]).
int position_of_right_answer(const DrillState& state);
void advance_question(DrillState& state);
