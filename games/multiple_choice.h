#pragma once
struct DrillState;
void play_multiple_choice(DrillState& state);
