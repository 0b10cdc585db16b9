#include "settings/colours.h"

#include "drill/drill_state.h"

// Placeholder until the colour menu lands: returns to the menu.
void choose_colours(DrillState&) {}
