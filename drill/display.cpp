/*
 * Draws the screens around a question and pauses between them. Question and hint texts carry Z
 * marks for line breaks: print_marked_text turns them into lines, and check_too_long counts them
 * against the running format's limit. Choices go through choice_order, which maps a screen
 * position to an index in the question's choices. wait_for_key clears the screen after its key, so
 * whatever must be read has to be written before that call.
 */
#include "drill/display.h"

#include "console/console.h"
#include "drill/drill_state.h"
#include "drill/score.h"
#include "drill/sound_cues.h"

#include <algorithm>
#include <string>

namespace {

constexpr char line_mark = 'Z';

// The three numbered choices in the order of the question just shown.
void write_numbered_choices(const DrillState& state, const Question& question,
                            std::string_view separator) {
    for (int i = 1; i <= 3; ++i) {
        write_number(i);
        write_text(separator);
        write_line(question.choices[state.choice_order[i]]);
    }
}

void show_question_again(DrillState& state, const Question& question) {
    clear_screen();
    print_marked_text(question.text);
    write_line();
    write_line();
    write_numbered_choices(state, question, ": ");
    wait_for_key(state);

    clear_screen();
    write_line("Hint:");
    write_line();
    write_line();
    print_marked_text(question.hint);
    wait_for_key(state);

    clear_screen();
    go_to(30, 10);
    write_text("The Correct Answer was:");
    go_to(20, 14);
    // The right answer is stored as choice 1 whatever position it had on the screen, so
    // choice_order is not consulted here.
    write_text(question.choices[1]);
    go_to(2, 22);
    wait_for_key(state);
}

} // namespace

void wait_for_key(DrillState& state) {
    wait_for_key(state.settings);
}

void wait_for_key(const Settings& settings) {
    set_text_colour(settings.foreground_colour + settings.blink_attribute);
    write_text("Please press any key to continue:");
    read_key();
    // Keys typed ahead, or the second code of an extended key, would otherwise answer the next
    // prompt.
    discard_waiting_keys();
    clear_screen();
    set_text_colour(settings.foreground_colour);
}

// Prints each piece before a mark as a line; a digit after the mark is swallowed and indents the
// next line by two spaces per unit. "aZ2b" becomes "aZ2bZ0": "a" is printed, then four spaces and
// "b". The added closing mark lets the same loop print the last piece. A capital Z can't appear as
// a letter, nor a digit straight after a mark.
void print_marked_text(std::string_view text) {
    // A private working copy, so it may grow past 255 characters: the closing mark and the
    // spaces put between adjacent marks never push the end of a long text off.
    std::string s(text);
    s += line_mark;
    s += '0';

    // The search resumes at the same mark, so ZZZ becomes Z Z Z and the empty lines between marks
    // are printed as one space.
    for (std::size_t at = s.find("ZZ"); at != std::string::npos; at = s.find("ZZ", at))
        s.insert(at + 1, 1, ' ');

    for (std::size_t p = s.find(line_mark); p != std::string::npos; p = s.find(line_mark)) {
        write_line(std::string_view(s).substr(0, p));
        const char c = p + 1 < s.size() ? s[p + 1] : '\0';
        if (c >= '0' && c <= '9') {
            for (int indent = 0; indent < c - '0'; ++indent) write_text("  ");
            s.erase(0, p + 2);
        } else {
            s.erase(0, p + 1);
        }
    }
}

// Counts the marks in the stored text, without the closing one print_marked_text adds; a text with
// 9 marks prints as 10 lines.
int count_line_breaks(std::string_view text) {
    return static_cast<int>(std::count(text.begin(), text.end(), line_mark));
}

void check_too_long(DrillState& state, const Question& question) {
    const int marks = count_line_breaks(question.text);
    // The limit itself is already too long: with a line_limit of 10, 9 marks fit and 10 do not.
    // The flag is set before the early return, so a question that fits clears the value left by
    // the one before.
    state.question_too_long = state.active_format.line_limit <= marks;
    if (!state.question_too_long) return;

    clear_screen();
    write_line();
    write_line();
    write_line();
    write_line("        This question is too long to fit on the game screen");
    write_line();
    write_line();
    write_line("The next screen contains just the question to make it easier to read");
    wait_for_key(state);

    clear_screen();
    print_marked_text(question.text);
    // A text with 20 marks already takes 21 lines, and the reminder with its three choices would
    // add four more above the prompt.
    if (marks < 20) {
        write_line("Please remember your answer from these choices:");
        const bool numbered = state.active_format.numbered_choices;
        for (int i = 1; i <= 3; ++i) {
            if (numbered) {
                write_number(i);
                write_text(" ");
            }
            write_line(question.choices[state.choice_order[i]]);
        }
    }
    wait_for_key(state);
}

void show_hint(DrillState& state) {
    if (state.settings.sound_on) play_rising_sweep();
    clear_screen();
    go_to(1, 14);
    write_text("hint: ");
    print_marked_text(state.current_question.hint);
    write_line();
    wait_for_key(state);
}

void review_questions(DrillState& state) {
    const int blink = state.settings.blink_attribute;
    for (;;) {
        set_text_colour(blink + 15);
        write_line("Press any key to continue ");
        // Colour 0 on background 15 sets the three options apart; apply_colours must follow, or
        // later text would keep these colours.
        set_text_colour(blink + 0);
        set_background(15);
        write_line("(Press A to see THIS question AGAIN)");
        write_line("(Press L to see the LAST question again)");
        write_line("(Press B to see question BEFORE the last question again)");
        apply_colours(state.settings);

        const std::uint8_t key = upper_case_key(read_key());
        // The first key also ends the tone a right answer left sounding.
        tone_off();
        if (key == 'A') {
            show_question_again(state, state.current_question);
        } else if (key == 'L') {
            show_question_again(state, state.last_question);
        } else if (key == 'B') {
            show_question_again(state, state.before_last_question);
        } else {
            break;
        }
    }
    // The second code of an extended key would otherwise reach the next screen.
    if (key_pressed()) read_key();
    clear_screen();
}

void show_percentage(DrillState& state) {
    clear_screen();
    for (int row = 1; row <= 7; ++row) write_line();
    write_text("Your current percentage score is: ");
    write_number(percentage(state.score_fraction));
    write_line();
}

// The key must already be in upper case, since the cases match capitals only. True means the key
// was dealt with and is not an answer.
bool show_question_aid(DrillState& state, std::uint8_t key) {
    switch (key) {
    case 'H':
        show_hint(state);
        return true;
    case 'S':
        // show_percentage does not pause by itself, so the wait belongs here.
        show_percentage(state);
        wait_for_key(state);
        return true;
    case 'Q':
        check_too_long(state, state.current_question);
        return true;
    default:
        return false;
    }
}
