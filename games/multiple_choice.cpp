/*
 * Runs the question loop of the plain format: pick a question, draw it, read one key, then score
 * it, pass it, show an aid or leave. Drawing shuffles the choices and the key is judged against
 * that same shuffle, so the order kept in the state must not change between the two. A key that
 * settles nothing leads to a new drawing of the same question.
 */
#include "games/multiple_choice.h"

#include "console/console.h"
#include "drill/display.h"
#include "drill/drill_state.h"
#include "drill/evaluation.h"
#include "drill/run_record.h"
#include "drill/selection.h"
#include "games/game_pieces.h"

#include <string>

namespace {

// The too-hard screen prints the hint and the right answer indented by six spaces.
const std::string result_indent(6, ' ');

// Draws the question screen; every drawing shows the choices in a fresh order.
void draw_question_screen(DrillState& state) {
    clear_screen();
    write_text("[H:hint S:Score ");
    if (state.question_too_long) write_text("Q:question ");
    write_text("#:Exit to Menu]");
    if (!state.question_too_long) write_text("   Question:");
    write_line();
    write_line();
    if (!state.question_too_long) print_marked_text(state.current_question.text);
    // Must come before the choices are printed, since choice_order decides which text stands
    // beside each number: if choice_order[2] is 1, choices[1] appears as number 2.
    shuffle_choices(state);
    write_line();
    write_line("Please enter choice 1, 2 or 3");
    write_line();
    for (int i = 1; i <= 3; ++i) {
        write_number(i);
        write_text(": ");
        write_line(state.current_question.choices[state.choice_order[i]]);
    }
}

// Takes the pressed number, 1 to 3, and compares it with the place the current shuffle gave the
// right answer. The result fields must be set before evaluate_answer, which is handed nothing but
// the state.
DrillOutcome answer(DrillState& state, int position) {
    state.answer_was_right = false;
    state.chosen_position = position;
    state.correct_position = position_of_right_answer(state);
    if (position == state.correct_position) state.answer_was_right = true;
    show_result_hint(state);
    return evaluate_answer(state);
}

// Shows the hint and the right answer and moves on without scoring.
void pass_too_hard(DrillState& state) {
    clear_screen();
    go_to(5, 1);
    print_marked_text(result_indent + state.current_question.hint);
    go_to(5, 20);
    write_line(" The correct answer was:");
    write_line();
    // The right answer is stored as choices[1] whatever order the screen showed, so the shuffle
    // plays no part here.
    print_marked_text(result_indent + state.current_question.choices[1]);
    write_line();
    record_answer(state, AnswerOutcome::too_hard);
    state.current_level = state.question_level;
    review_questions(state);
    advance_question(state);
}

} // namespace

DrillOutcome play_multiple_choice(DrillState& state) {
    for (;;) {
        if (!select_next_question(state)) return DrillOutcome::bank_failed;
        bool first_display = true;
        check_too_long(state, state.current_question);

        for (bool answered = false; !answered;) {
            draw_question_screen(state);
            // The successor is decoded while the student reads this question.
            if (first_display) {
                // Done on the first drawing only; a redraw after an aid or an unknown key keeps
                // the successor already loaded.
                if (!load_next_question(state)) return DrillOutcome::bank_failed;
                first_display = false;
            }

            // Drops keys typed before the drawing was finished, so a stray digit does not answer a
            // question nobody has read.
            discard_waiting_keys();
            const std::uint8_t key = upper_case_key(read_key());

            if (key >= '1' && key <= '3') {
                if (answer(state, key - '0') == DrillOutcome::drill_completed)
                    return DrillOutcome::drill_completed;
                answered = true;
            } else if (show_question_aid(state, key)) {
                continue; // back to a fresh drawing
            } else if (key == '#') {
                return DrillOutcome::back_to_menu;
            } else if (key == too_hard_key) {
                pass_too_hard(state);
                answered = true;
            }
        }
    }
}
