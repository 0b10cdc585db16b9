#include "games/racecar.h"

#include "drill/drill_state.h"

// Placeholders until this format lands: returns to the menu.
void play_racecar(DrillState&) {}
void hit_burst(DrillState&, int, int) {}
