#include "shell/title_screens.h"

#include "console/console.h"
#include "drill/drill_state.h"

void write_banner_line(std::string_view text) {
    write_text(" ");
    write_line(text);
}

void write_indented_line(std::string_view text) {
    write_text("   ");
    write_banner_line(text);
}

// Placeholders until the title screens land.
void title_screen(DrillState& state) { apply_colours(state); }
void second_title_screen(DrillState&) {}
void instructions_screen(DrillState&) { clear_screen(); }
