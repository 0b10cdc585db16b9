#pragma once
// The congratulation and exercise screens after the hardest level is completed.

struct DrillState;

[[noreturn]] void show_completion(DrillState& state);
