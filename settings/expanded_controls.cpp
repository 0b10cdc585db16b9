#include "settings/expanded_controls.h"

#include "drill/drill_state.h"

// Placeholder until the expanded controls land: returns to the menu.
void expanded_controls_menu(DrillState&) {}
