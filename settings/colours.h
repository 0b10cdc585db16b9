#pragma once
struct DrillState;
void choose_colours(DrillState& state);
