#include "games/bomber.h"

#include "drill/drill_state.h"

// Placeholder until this format lands: returns to the menu.
void play_bomber(DrillState&) {}
