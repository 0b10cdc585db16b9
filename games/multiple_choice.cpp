#include "games/multiple_choice.h"

#include "console/console.h"
#include "drill/display.h"
#include "drill/drill_state.h"
#include "drill/evaluation.h"
#include "drill/run_record.h"
#include "drill/selection.h"

#include <string>

namespace {

// The result screens print the hint and the right answer indented by six spaces.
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

int position_of_right_answer(const DrillState& state) {
    for (int i = 1; i <= 3; ++i)
        if (state.choice_order[i] == 1) return i;
    return 1;
}

void answer(DrillState& state, int position) {
    state.answer_was_right = false;
    state.correct_position = position_of_right_answer(state);
    if (position == state.correct_position) state.answer_was_right = true;
    clear_screen();
    go_to(5, 10);
    print_marked_text(result_indent + state.current_question.hint);
    evaluate_answer(state);
}

// Shows the hint and the right answer and moves on without scoring.
void pass_too_hard(DrillState& state) {
    clear_screen();
    go_to(5, 1);
    print_marked_text(result_indent + state.current_question.hint);
    go_to(5, 20);
    write_line(" The correct answer was:");
    write_line();
    print_marked_text(result_indent + state.current_question.choices[1]);
    write_line();
    record_answer(state, AnswerOutcome::too_hard);
    state.current_level = state.question_level;
    review_questions(state);
    advance_question(state);
}

} // namespace

void play_multiple_choice(DrillState& state) {
    state.active_format = format_multiple_choice;
    for (;;) {
        select_next_question(state);
        bool first_display = true;
        check_too_long(state, state.current_question);

        for (bool answered = false; !answered;) {
            draw_question_screen(state);
            // The successor is decoded while the student reads this question.
            if (first_display) {
                load_next_question(state);
                first_display = false;
            }

            while (key_pressed()) read_key();
            const std::uint8_t key = upper_case_key(read_key());

            if (key >= '1' && key <= '3') {
                answer(state, key - '0');
                answered = true;
            } else if (show_question_aid(state, key)) {
                continue; // back to a fresh drawing
            } else if (key == '#') {
                return;
            } else if (key == state.too_hard_key) {
                pass_too_hard(state);
                answered = true;
            }
        }
    }
}
