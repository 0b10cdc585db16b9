#include "shell/start_up.h"

#include "bank/question_bank.h"
#include "console/console.h"
#include "drill/display.h"
#include "drill/drill_state.h"
#include "drill/feedback_tables.h"
#include "drill/selection.h"
#include "drill/sound_cues.h"
#include "games/arctic_sub.h"
#include "games/bomber.h"
#include "games/multiple_choice.h"
#include "games/racecar.h"
#include "settings/colours.h"
#include "settings/expanded_controls.h"
#include "settings/secret_word.h"
#include "settings/settings.h"
#include "settings/slider.h"
#include "shell/bank_checks.h"
#include "shell/completion.h"
#include "shell/final_report.h"
#include "shell/title_screens.h"

#include <string>
#include <utility>

void build_sub_pictures(DrillState& state) {
    state.torpedo_sprite = std::string(5, '\xDC') + "*...";
    state.hull_sprite = std::string("\x11\xDB\xDB\xDB\x10\x15");
    state.tower_sprite = std::string("  \xDC   ");
}

namespace {

bool is_menu_letter(std::uint8_t code) {
    return std::string_view("SCHMABRXEU").find(static_cast<char>(code)) != std::string_view::npos;
}

} // namespace

void start_up(DrillState& state) {
    clear_screen();
    for (int i = 0; i < 25; ++i) write_line();

    // The records hold every start value but these few. The results record, the program's name,
    // its restart hint and whether blinking starts on are set up by the entry point before
    // start-up and carry over.
    RunRecord results = std::move(state.results);
    Settings entry_settings = std::move(state.settings);
    state = DrillState{};
    state.results = std::move(results);
    state.settings.program_name = std::move(entry_settings.program_name);
    state.settings.restart_hint = std::move(entry_settings.restart_hint);
    state.settings.blink_at_start = entry_settings.blink_at_start;
    if (!state.settings.blink_at_start) state.settings.blink_attribute = 0;
    fill_feedback_tables(state.feedback);
    open_question_pools(state.bank);
    Settings& settings = state.settings;
    settings.access_code = access_code_from_environment();
    build_sub_pictures(state);
    randomize();

    read_code_table(state.bank);

    clear_screen();
    title_screen(state);
    wait_for_key(state);
    second_title_screen(state);
    wait_for_key(state);
    instructions_screen(state);

    randomize();
    double sum = 0.0;
    for (int i = 0; i < 12; ++i) sum += random_real();
    settings.target_success_rate = 0.83 + 0.05 * (sum - 6.0);

    read_pool_counts(state.bank);
    clear_question_marks(state);
    wait_for_key(state);
}

void main_menu(DrillState& state) {
    for (;;) {
        clear_screen();
        write_line("*********************************************");
        write_line("*                                           *");
        write_line("*        ***     Brindlefax    ***          *");
        write_line("*                                           *");
        write_line("*********************************************");
        write_line();
        write_line("A self-adjusted-difficulty educational game");
        write_line("subject:  ->>   OPERATING-SYSTEMS  << -");
        write_line();
        write_line("            self-adjusting-difficulty educational game");
        write_line();
        write_line("Which of the following drill formats do you prefer:");
        write_line();
        write_line("C: Select COLOR for screen");
        write_line("H: Hide a SECRET WORD  {U: needs access key}");
        write_line();
        write_line("M: simple Multiple choice game format");
        write_line("A: Dezide Ziz Izaz; submarine torpedoes answers");
        write_line("B: Bomber; bomb the correct answer");
        write_line("R: RaceCar: Steer into the correct answer - don`t crash");
        write_line();
        write_line("X: eXit this program and go back to my normal life");
        write_line("E: Expanded CONTROLS: blink, sound, difficulty & speed");
        write_line();
        write_text("Please enter your choice: (C, H, M, A, B, R, X or E)");

        const std::uint8_t code = upper_case_key(read_key());
        if (is_menu_letter(code)) {
            state.menu_choice = static_cast<char>(code);
            if (state.settings.sound_on) play_rising_sweep();
            return;
        }
    }
}

void main_loop(DrillState& state) {
    for (;;) {
        main_menu(state);
        write_line();
        switch (state.menu_choice) {
        case 'M':
            follow_drill_outcome(state, play_multiple_choice(state));
            break;
        case 'B':
            follow_drill_outcome(state, play_bomber(state));
            break;
        case 'A':
            follow_drill_outcome(state, play_arctic_sub_wars(state));
            break;
        case 'R':
            follow_drill_outcome(state, play_racecar(state));
            break;
        case 'U':
            enter_secret_word(state);
            break;
        case 'H':
            enter_open_secret_word(state);
            break;
        case 'C':
            choose_colours(state);
            break;
        case 'S':
            select_speed(state);
            break;
        case 'E':
            expanded_controls_menu(state);
            break;
        case 'X':
            final_report(state);
        default:
            break;
        }
    }
}
