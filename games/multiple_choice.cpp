#include "games/multiple_choice.h"

#include "drill/drill_state.h"

// Placeholder until this format lands: returns to the menu.
void play_multiple_choice(DrillState&) {}
