#pragma once
// The entry point's work: every start value in order, the opening screens, then the main loop.

#include "shell/drill_formats.h"

#include <span>
#include <string_view>

struct DrillState;
struct RunState;

// Start-up steps 1 to 18; returns when the main loop is due.
void start_up(RunState& run);
// Start-up's values without its screens (nothing waits for a key), for a run that takes up a kept
// one (the browser page in a learning platform): the opening screens are not shown again.
void start_up_without_screens(RunState& run);
// The three opening screens start-up shows, each waiting for a key: for a run started with
// start_up_without_screens that took nothing up after all.
void show_opening_screens(DrillState& state);

// The main loop over the menu's formats; never returns (the program ends inside the screens it
// runs).
[[noreturn]] void main_loop(RunState& run, std::span<const FormatRow> formats = drill_formats);
// The main loop entered in the format of that name (a taken-up run goes on where it was); the
// menu first when no format has the name.
[[noreturn]] void main_loop_from_format(RunState& run, std::string_view format_name,
                                        std::span<const FormatRow> formats = drill_formats);
// Draws the main menu and waits for one of its letters, stored in menu_choice.
void main_menu(RunState& run, std::span<const FormatRow> formats = drill_formats);
