#pragma once
// The drill formats that the main menu offers, one row each: the menu, its prompt, the main
// loop's dispatch, the too-long check and the results record all read them from here. A new
// format is its file in games/ and one row of drill_formats.

#include "drill/drill_state.h"
#include "drill/evaluation.h"

#include <array>
#include <span>
#include <string_view>

struct RunState;

struct FormatRow {
    char menu_letter = ' ';     // upper case, as the menu reads it
    std::string_view menu_line; // the format's line in the main menu
    DrillFormat format;         // its name in the results record and its line limit
    DrillOutcome (*play)(RunState& run) = nullptr;
};

// Multiple choice, Dezide Ziz Izaz, Bomber and RaceCar, in the menu's order.
extern const std::array<FormatRow, 4> drill_formats;

// The row of a menu letter among formats; none for a letter that is not a format's.
const FormatRow* find_format(std::span<const FormatRow> formats, char menu_letter);
