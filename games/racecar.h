#pragma once
struct DrillState;
void play_racecar(DrillState& state);
// The explosion drawn where a right answer was hit.
void hit_burst(DrillState& state, int column, int row);
