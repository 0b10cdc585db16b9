#pragma once
// The entry point's work: every start value in order, the opening screens, then the main loop.

#include "shell/drill_formats.h"

#include <span>

struct RunState;

// Start-up steps 1 to 18; returns when the main loop is due.
void start_up(RunState& run);
// The main loop over the menu's formats; never returns (the program ends inside the screens it
// runs).
[[noreturn]] void main_loop(RunState& run, std::span<const FormatRow> formats = drill_formats);
// Draws the main menu and waits for one of its letters, stored in menu_choice.
void main_menu(RunState& run, std::span<const FormatRow> formats = drill_formats);
