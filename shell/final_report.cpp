#include "shell/final_report.h"

#include "console/console.h"
#include "drill/display.h"
#include "drill/drill_state.h"
#include "drill/run_record.h"
#include "drill/score.h"
#include "shell/title_screens.h"

void final_report(DrillState& state) {
    clear_screen();
    for (int row = 1; row <= 10; ++row) write_line();
    write_line("         Please wait as your score is computed");
    clear_screen();

    for (int row = 1; row <= 8; ++row) write_line();
    write_text("            Your AVERAGE percentage SCORE was: ");
    write_number(percentage(state.score_fraction));
    write_line();
    write_line("                     Thanks for practicing. ");
    // The run's end is its score on screen: the record (and a learning platform) have it from
    // here, whatever key comes next.
    record_run_end(state, RunEnding::final_report);
    for (int row = 11; row <= 17; ++row) write_line();
    write_text("                  ");
    wait_for_key(state);

    clear_screen();
    second_title_screen(state);
    wait_for_key(state);

    if (state.drill_completed) {
        clear_screen();
        write_text("Secret Word: ");
        write_text(state.settings.secret_word);
        write_line();
        write_text("Open Secret Word: ");
        write_text(state.settings.open_secret_word);
        write_line();
    }

    // Nothing is cleared: the secret words stay on the screen after the program has ended.
    end_program(0);
}
