#include "drill/display.h"

#include "console/console.h"
#include "drill/drill_state.h"

void wait_for_key(DrillState& state) {
    const Settings& settings = state.settings;
    set_text_colour(settings.foreground_colour + settings.blink_attribute);
    write_text("Please press any key to continue:");
    read_key();
    while (key_pressed()) read_key();
    clear_screen();
    set_text_colour(settings.foreground_colour);
}

// Placeholders until the display screens land.
void print_marked_text(std::string_view text) { write_line(text); }
int count_line_breaks(std::string_view) { return 0; }
void check_too_long(DrillState& state, const Question&) { state.question_too_long = false; }
void show_hint(DrillState&) {}
void review_questions(DrillState&) {}
