/*
 * Holds the table that ties a menu letter to its texts, line limit and play function, and the
 * linear search over it.
 */
#include "shell/drill_formats.h"

#include "games/arctic_sub.h"
#include "games/bomber.h"
#include "games/multiple_choice.h"
#include "games/racecar.h"
#include "shell/run_state.h"

// constinit makes the compiler reject a table that needs run-time set-up. The lambdas capture
// nothing, so they convert to the plain play pointer.
constinit const std::array<FormatRow, 4> drill_formats{{
    {'M',
     "M: simple Multiple choice game format",
     {"multiple choice", multiple_choice_line_limit, true},
     [](RunState& run) { return play_multiple_choice(run.drill); }},
    {'A',
     "A: Dezide Ziz Izaz; submarine torpedoes answers",
     {"Dezide Ziz Izaz", arctic_sub_line_limit, false},
     [](RunState& run) { return play_arctic_sub_wars(run.drill, run.arctic_sub); }},
    {'B',
     "B: Bomber; bomb the correct answer",
     {"Bomber", bomber_line_limit, true},
     [](RunState& run) { return play_bomber(run.drill); }},
    {'R',
     "R: RaceCar: Steer into the correct answer - don`t crash",
     {"RaceCar", racecar_line_limit, true},
     [](RunState& run) { return play_racecar(run.drill); }},
}};

// The match is exact and the result points into the caller's span.
const FormatRow* find_format(std::span<const FormatRow> formats, char menu_letter) {
    for (const FormatRow& row : formats)
        if (row.menu_letter == menu_letter) return &row;
    return nullptr;
}
