#pragma once
struct DrillState;
void expanded_controls_menu(DrillState& state);
