#pragma once
// The average score, the closing screen, the secret words when earned, and the end.

struct DrillState;

[[noreturn]] void final_report(DrillState& state);
