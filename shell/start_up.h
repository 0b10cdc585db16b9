#pragma once
// The entry point's work: every start value in order, the opening screens, then the main loop.

struct DrillState;

// Start-up steps 1 to 18; returns when the main loop is due.
void start_up(DrillState& state);
// The main loop; never returns (the program ends inside the screens it runs).
[[noreturn]] void main_loop(DrillState& state);
// Draws the main menu and waits for one of its letters, stored in menu_choice.
void main_menu(DrillState& state);
// The three submarine-game pictures.
void build_sub_pictures(DrillState& state);
