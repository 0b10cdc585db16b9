#pragma once
struct DrillState;
void select_difficulty(DrillState& state);
void select_speed(DrillState& state);
