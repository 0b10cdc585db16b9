#pragma once
// The congratulation and exercise screens after the hardest level is completed.

#include "drill/evaluation.h"

struct DrillState;

// The completion screens, then the final report, which ends the program: the congratulation and
// the shipped bank's fifteen exercises over five screens; a bank's own exercises in their
// place when it has them; for a bank of another subject without them, one line in their place.
[[noreturn]] void show_completion(DrillState& state);

// What the shell does with a drill format's outcome: a completed drill goes on to the
// completion screens and the final report, a failed bank read ends the program with its error;
// any other outcome returns to the caller.
void follow_drill_outcome(DrillState& state, DrillOutcome outcome);
