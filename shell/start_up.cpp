#include "shell/start_up.h"

#include "bank/question_bank.h"
#include "console/console.h"
#include "drill/display.h"
#include "drill/drill_state.h"
#include "drill/feedback_tables.h"
#include "drill/selection.h"
#include "drill/sound_cues.h"
#include "settings/colours.h"
#include "settings/expanded_controls.h"
#include "settings/secret_word.h"
#include "settings/settings.h"
#include "settings/slider.h"
#include "shell/bank_checks.h"
#include "shell/completion.h"
#include "shell/drill_formats.h"
#include "shell/final_report.h"
#include "shell/run_state.h"
#include "shell/title_screens.h"

#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace {

// The menu's letters besides the formats': S is the speed slider, which the menu does not list.
constexpr std::string_view other_menu_letters = "SCHXEU";

// Compares exactly, so code must already be upper case: 'x' is refused where 'X' is accepted.
bool is_menu_letter(std::span<const FormatRow> formats, std::uint8_t code) {
    const char letter = static_cast<char>(code);
    return other_menu_letters.find(letter) != std::string_view::npos ||
           find_format(formats, letter) != nullptr;
}

// "(C, H, M, A, B, R, X or E)" for the four formats.
std::string menu_prompt(std::span<const FormatRow> formats) {
    std::string prompt = "Please enter your choice: (C, H, ";
    for (const FormatRow& row : formats) {
        prompt += row.menu_letter;
        prompt += ", ";
    }
    // Each format letter brought its own trailing comma and space, so the tail joins on directly,
    // and an empty table still gives "(C, H, X or E)".
    return prompt + "X or E)";
}

// Start-up's values up to the opening screens. The records hold every start value but these few.
// The results record, the program's name, its restart hint and whether blinking starts on are set
// up by the entry point before start-up and carry over.
void set_start_values(RunState& run) {
    DrillState& state = run.drill;
    RunRecord results = std::move(state.results);
    Settings entry_settings = std::move(state.settings);
    close_pool_files(state.bank); // a bank opened by an earlier start in this process
    run = RunState{};
    state.results = std::move(results);
    state.settings.program_name = std::move(entry_settings.program_name);
    state.settings.restart_hint = std::move(entry_settings.restart_hint);
    state.settings.blink_at_start = entry_settings.blink_at_start;
    if (!state.settings.blink_at_start) state.settings.blink_attribute = 0;
    state.active_format = drill_formats.front().format; // until the menu starts another
    fill_feedback_tables(state.feedback);
    open_question_pools(state.bank);
    state.settings.access_code = access_code_from_environment();
    randomize();

    read_code_table(state.bank);
    // A bank of another subject names it on the screens, and in the one praise line that names
    // the subject; its own exercises, if it has them, go on the completion screens.
    load_subject(state.bank);
    load_exercises(state.bank);
    if (!state.bank.subject.empty())
        state.feedback.praise_lines[1][7] = "Nifty " + state.bank.subject + " response";
}

// The values start-up sets once the instructions are on screen.
void set_level_start_values(DrillState& state) {
    randomize();
    double sum = 0.0;
    for (int i = 0; i < 12; ++i) sum += random_real();
    state.settings.target_success_rate = 0.83 + 0.05 * (sum - 6.0);

    read_pool_counts(state.bank);
    clear_question_marks(state);
}

// Plays the format of the menu's letter in menu_choice, or the screen the letter names.
void run_menu_choice(RunState& run, std::span<const FormatRow> formats) {
    DrillState& state = run.drill;
    if (const FormatRow* row = find_format(formats, run.menu_choice)) {
        state.active_format = row->format;
        follow_drill_outcome(state, row->play(run));
        return;
    }
    switch (run.menu_choice) {
    case 'U':
        enter_secret_word(state, run.access_code);
        break;
    case 'H':
        enter_open_secret_word(state.settings);
        break;
    case 'C':
        choose_colours(state.settings);
        break;
    case 'S':
        select_speed(state.settings);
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

} // namespace

void start_up(RunState& run) {
    clear_screen();
    for (int i = 0; i < 25; ++i) write_line();
    set_start_values(run);

    DrillState& state = run.drill;
    clear_screen();
    title_screen(state);
    wait_for_key(state);
    second_title_screen(state);
    wait_for_key(state);
    instructions_screen(state);

    set_level_start_values(state);
    wait_for_key(state);
}

void start_up_without_screens(RunState& run) {
    clear_screen();
    set_start_values(run);
    set_level_start_values(run.drill);
}

void show_opening_screens(DrillState& state) {
    clear_screen();
    title_screen(state);
    wait_for_key(state);
    second_title_screen(state);
    wait_for_key(state);
    instructions_screen(state);
    wait_for_key(state);
}

void main_menu(RunState& run, std::span<const FormatRow> formats) {
    for (;;) {
        clear_screen();
        write_line("*********************************************");
        write_line("*                                           *");
        write_line("*        ***     Brindlefax    ***          *");
        write_line("*                                           *");
        write_line("*********************************************");
        write_line();
        write_line("A self-adjusted-difficulty educational game");
        write_line("subject:  ->>   " + subject_in_capitals(run.drill, '-') + "  << -");
        write_line();
        write_line("            self-adjusting-difficulty educational game");
        write_line();
        write_line("Which of the following drill formats do you prefer:");
        write_line();
        write_line("C: Select COLOR for screen");
        write_line("H: Hide a SECRET WORD  {U: needs access key}");
        write_line();
        for (const FormatRow& row : formats) write_line(row.menu_line);
        write_line();
        write_line("X: eXit this program and go back to my normal life");
        write_line("E: Expanded CONTROLS: blink, sound, difficulty & speed");
        write_line();
        write_text(menu_prompt(formats));

        // Lower-case keys count too. A key that is no menu letter stores nothing and has the whole
        // menu drawn again.
        const std::uint8_t code = upper_case_key(read_key());
        if (is_menu_letter(formats, code)) {
            run.menu_choice = static_cast<char>(code);
            if (run.drill.settings.sound_on) play_rising_sweep();
            return;
        }
    }
}

void main_loop(RunState& run, std::span<const FormatRow> formats) {
    for (;;) {
        main_menu(run, formats);
        write_line();
        run_menu_choice(run, formats);
    }
}

void main_loop_from_format(RunState& run, std::string_view format_name,
                           std::span<const FormatRow> formats) {
    for (const FormatRow& row : formats) {
        if (row.format.name != format_name) continue;
        run.menu_choice = row.menu_letter;
        run_menu_choice(run, formats);
        break;
    }
    main_loop(run, formats);
}
