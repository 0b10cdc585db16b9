#pragma once
// Scoring an answer, the verdict, and moving the question level towards the target.

struct DrillState;

// What the drill tells its caller when it hands back: the student left for the main menu; the
// last question of the hardest level was answered right and the drill is completed (the caller
// shows the completion screens and the final report); or a read of the question bank failed
// (bank_error says why, and the caller ends the program with it).
enum class DrillOutcome { goes_on, back_to_menu, drill_completed, bank_failed };

// Scores the answer, shows the verdict and the review prompt and moves to the next question;
// drill_completed, before anything else is shown, when the answer completes the drill.
DrillOutcome evaluate_answer(DrillState& state);
