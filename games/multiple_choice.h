#pragma once
// The simple multiple-choice format: the question and its three numbered choices, answered by
// the digit keys.

#include "console/console.h"
#include "drill/evaluation.h"

#include <cstdint>

struct DrillState;

// Line marks from which a question no longer fits above the three choices and the prompt.
inline constexpr int multiple_choice_line_limit = 18;

// The key that passes a question as too hard: the right answer is shown, nothing is scored.
inline constexpr std::uint8_t too_hard_key = key_enter;

// Question after question until "#" is pressed (back_to_menu), the drill is
// completed (drill_completed) or a read of the bank fails (bank_failed).
DrillOutcome play_multiple_choice(DrillState& state);
