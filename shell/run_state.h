#pragma once
// The whole run: the drill's state and what the layers above it keep for themselves. One
// RunState lives from start-up to the end of the program; the main loop hands each screen the
// parts it uses.

#include "drill/drill_state.h"
#include "games/arctic_sub.h"
#include "settings/secret_word.h"

struct RunState {
    DrillState drill;
    ArcticSubGame arctic_sub;
    AccessCodeEntry access_code;
    char menu_choice = ' '; // the main menu's letter, upper case
};
