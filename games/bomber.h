#pragma once
struct DrillState;
void play_bomber(DrillState& state);
