#include "games/arctic_sub.h"

#include "drill/drill_state.h"

// Placeholder until this format lands: returns to the menu.
void play_arctic_sub_wars(DrillState&) {}
