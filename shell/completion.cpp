#include "shell/completion.h"

#include "console/console.h"
#include "drill/display.h"
#include "drill/drill_state.h"
#include "drill/sound_cues.h"
#include "shell/bank_checks.h"
#include "shell/final_report.h"
#include "shell/title_screens.h"

#include <initializer_list>
#include <string_view>

namespace {

using Lines = std::initializer_list<std::string_view>;

// The fifteen exercises for further study, each a list of screen lines.
const Lines exercise_1 = {"1. Use the AWK language utility in a Unix operating system",
                          "   to scaffold and test a small C program (e.g. a sort)",
                          "   Note: AWK is available under MSDOS in the public domain"};
const Lines exercise_2 = {"2. Use LEX on a Unix system to automatically produce the",
                          "   C code implementation of a lexical scanner, where each",
                          "   token is defined as a regular expression: i.e.",
                          "   digit::=0+1+..+9; id::=letter(letter+digit)*  etc"};
const Lines exercise_3 = {"3. Design a distributed aircraft control system having a",
                          "   microprocessor in nose [fuel], wings [roll] and",
                          "   tail [pitch]. Compare Ada rendezvous with monitors",
                          "   and Wait/Signal operators for synchronization."};
const Lines exercise_4 = {"4. Compare Ada and Modula-II features for control system",
                          "   design, especially features for reliability & robustness"};
const Lines exercise_5 = {"5. Use the YACC utility on a Unix system to automatically",
                          "   produce the LR(1) parse tables for a small grammar. YACC",
                          "   will expect the grammar entered as productions."};
const Lines exercise_6 = {"6. Write a simple game simulation (e.g. tic-tac-toe) in which",
                          "   each player is a process sequenced by P and V operations"};
const Lines exercise_7 = {"7. Examine and discover the instructions included in, or",
                          "   missing from, common computer languages needed to",
                          "   implement multi-tasking [parallelism] in those languages."};
const Lines exercise_8 = {"8. Compare and contrast the space resusability vs. the",
                          "   multiprogramming throughput relative advantages of using",
                          "   Subroutines vs. Coroutines."};
const Lines exercise_9 = {" 9. Applying Page Replacement Algorithms to file access."};
const Lines exercise_10 = {"10. Try to think of a hardware solution for synchronizing",
                           "    parallel processors in a system.  You might look up",
                           "    TAG FORWARDING and articles on the the IBM360/90"};
const Lines exercise_11 = {"11. Simulate a microprogramming system and design a CPU"};
const Lines exercise_12 = {"12. Design a parallel data-flow machine, at least in",
                           "    so that multiprocessors in a system don`t", "    conflict"};
const Lines exercise_13 = {"13. Use the YACC utility on a Unix system to automatically",
                           "    produce the LR(1) parse tables for a small grammar.",
                           "    Compare these software design tools with hardware design",
                           "    methods for debugging ease, convenience and flexibility.",
                           "    [remember generally software may often replace hardware]"};
const Lines exercise_14 = {"14. Write a simple game simulation (e.g. tic-tac-toe) in which",
                           "    each player is a concurrent process sequenced by P and V",
                           "    operations and compare these  software methods  with",
                           "    digital logic methods, e.g. Karnaugh maps/state diagrams."};
const Lines exercise_15 = {"15. Examine and discover the instructions included in,  or",
                           "    missing from, common computer languages needed to simulate",
                           "    or implement parallel process synchronization."};

void write_lines(Lines lines) {
    for (std::string_view line : lines) write_banner_line(line);
}

// The exercises of one screen, with an empty line between each two.
void write_exercises(std::initializer_list<Lines> exercises) {
    bool first = true;
    for (const Lines& exercise : exercises) {
        if (!first) write_line();
        write_lines(exercise);
        first = false;
    }
}

void empty_lines(int count) {
    for (int i = 0; i < count; ++i) write_line();
}

void sweep_if_sound_on(const DrillState& state) {
    if (state.settings.sound_on) play_rising_sweep();
}

void write_congratulation() {
    write_lines({"Congratulations. You got ALL the hardest ones!",
                 "Since this program will no longer challenge you",
                 "at your new skill level, it has ended."});
    write_line();
}

// A screen holds this many rows above its key prompt, which stands on the last row.
constexpr int rows_above_prompt = 24;
// The rising sweep opens the first three screens, as it does the shipped ones.
constexpr int screens_with_sweep = 3;

// The shipped exercises: operating systems, five screens laid out by hand.
void show_shipped_exercises(DrillState& state) {
    write_banner_line("You could try some of these exercises:");
    write_line();
    write_exercises({exercise_1, exercise_2, exercise_3});
    wait_for_key(state);

    clear_screen();
    write_line();
    sweep_if_sound_on(state);
    write_exercises({exercise_4, exercise_5, exercise_6, exercise_7, exercise_8});
    empty_lines(4);
    wait_for_key(state);

    sweep_if_sound_on(state);
    write_exercises({exercise_9, exercise_10, exercise_11, exercise_12});
    empty_lines(2);
    wait_for_key(state);

    clear_screen();
    write_line();
    write_exercises({exercise_13, exercise_14});
    empty_lines(6);
    wait_for_key(state);

    clear_screen();
    write_lines(exercise_15);
    empty_lines(7);
    wait_for_key(state);
}

// A bank's own exercises: as many to a screen as its rows hold, an empty line between two; the
// first screen has the congratulation above them.
void show_bank_exercises(DrillState& state, const Exercises& exercises) {
    write_banner_line("You could try some of these exercises:");
    write_line();
    int rows = 6;
    int screen = 1;
    bool first_on_screen = true;
    for (const std::vector<std::string>& exercise : exercises) {
        const int lines = static_cast<int>(exercise.size());
        if (!first_on_screen && rows + 1 + lines > rows_above_prompt) {
            wait_for_key(state);
            if (++screen <= screens_with_sweep) sweep_if_sound_on(state);
            rows = 0;
            first_on_screen = true;
        }
        if (!first_on_screen) {
            write_line();
            ++rows;
        }
        for (const std::string& line : exercise) write_banner_line(line);
        rows += lines;
        first_on_screen = false;
    }
    wait_for_key(state);
}

} // namespace

void show_completion(DrillState& state) {
    state.drill_completed = true;
    // The completing answer is counted but the score was last computed before it; the final
    // report's average must include it.
    if (state.answered_count > 0)
        state.score_fraction = static_cast<double>(state.right_count) / state.answered_count;
    tone_off();
    clear_screen();

    sweep_if_sound_on(state);
    write_congratulation();
    if (!state.bank.exercises.empty()) {
        show_bank_exercises(state, state.bank.exercises);
    } else if (!state.bank.subject.empty()) {
        // A bank of another subject without exercises of its own: the operating-systems ones
        // would be out of place.
        write_banner_line("Ask your teacher what to explore next in " + state.bank.subject + ".");
        wait_for_key(state);
    } else {
        show_shipped_exercises(state);
    }
    final_report(state);
}

void follow_drill_outcome(DrillState& state, DrillOutcome outcome) {
    if (outcome == DrillOutcome::drill_completed) show_completion(state);
    if (outcome == DrillOutcome::bank_failed && state.bank_error)
        end_with_bank_error(*state.bank_error);
}
