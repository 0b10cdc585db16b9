#pragma once
// The simple multiple-choice format: the question and its three numbered choices, answered by
// the digit keys.

#include "drill/evaluation.h"

struct DrillState;

// Question after question until "#" is pressed (back_to_menu) or the drill is completed.
DrillOutcome play_multiple_choice(DrillState& state);
