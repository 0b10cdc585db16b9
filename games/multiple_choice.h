#pragma once
// The simple multiple-choice format: the question and its three numbered choices, answered by
// the digit keys.

#include "drill/evaluation.h"

struct DrillState;

// Question after question until "#" is pressed (back_to_menu), the drill is
// completed (drill_completed) or a read of the bank fails (bank_failed).
DrillOutcome play_multiple_choice(DrillState& state);
