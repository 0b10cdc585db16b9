#pragma once
// The pieces the reaction games share: the explosion on a hit, the hint screen after an answer,
// and the step delay that the game speed sets.

struct DrillState;

// The explosion drawn around a hit cell: GOOD, the cloud of pieces, BLAM! and the result cue.
void hit_burst(DrillState& state, int column, int row);
