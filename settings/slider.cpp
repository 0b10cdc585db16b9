#include "settings/slider.h"

#include "drill/drill_state.h"

// Placeholders until the sliders land: return to the menu.
void select_difficulty(DrillState&) {}
void select_speed(DrillState&) {}
