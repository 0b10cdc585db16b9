#pragma once
struct DrillState;
void play_arctic_sub_wars(DrillState& state);
