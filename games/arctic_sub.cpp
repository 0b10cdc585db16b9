/*
 * Plays question after question as attacks by a sinking sub: the outer loop picks a question, the
 * inner one redraws it and runs an attack, again after each command key, until a torpedo hits the
 * right answer. One step of a descent moves the sub a row and a running torpedo six columns, so
 * both share one delay. That delay also measures the student's reflexes: it is kept at the
 * attack's first shot along an answer row and blended into the speed of later attacks.
 * select_next_question must run before load_next_question, which reads the number it chose.
 */
#include "games/arctic_sub.h"

#include "console/console.h"
#include "drill/display.h"
#include "drill/drill_state.h"
#include "drill/evaluation.h"
#include "drill/selection.h"
#include "drill/sound_cues.h"
#include "games/game_pieces.h"

#include <string>

namespace {

constexpr int sub_column = 70;
constexpr int first_hull_row = 4;
constexpr int last_hull_row = 25;
constexpr int dive_row = 4;
constexpr int wave_row = 5;
constexpr int torpedo_start_column = 69;
constexpr int torpedo_columns_per_step = 6;
constexpr int torpedo_tone_hz = 1117;
constexpr int answer_column = 1;

// A torpedo's flight within one attack.
struct Torpedo {
    int fire_row = 25;
    int column = torpedo_start_column;
    bool running = false;
};

// What ends an attack early.
enum class AttackEnd { goes_on, key_handled, answer_hit };

// The sub's step delay at a game speed (0.0 slowest .. 1.0 fastest): 700 ms times the cube of
// the slowness, plus 1 ms.
double sub_start_delay_ms(double game_speed) {
    // Speed 0.5 gives 700 x 0.125 + 1 = 88.5, which the caller cuts to 88; the two ends are 701
    // and 1.
    const double slowness = 1.0 - game_speed;
    return 700.0 * slowness * slowness * slowness + 1.0;
}

// Each descent is slower than the one before, until the step delay reaches 150 ms.
void slow_the_descent(ArcticSubGame& sub) {
    // The divisions truncate: 29 grows to 43, 64, 96, 144 and then 158, where it stays, so the
    // last growth may pass 150.
    if (sub.sub_step_delay < 100) {
        sub.sub_step_delay = static_cast<std::int16_t>((sub.sub_step_delay * 3) / 2);
    } else if (sub.sub_step_delay < 150) {
        sub.sub_step_delay = static_cast<std::int16_t>((sub.sub_step_delay * 11) / 10);
    }
}

void start_descent(ArcticSubGame& sub, const Torpedo& torpedo) {
    slow_the_descent(sub);
    // Wipes the hull that the last descent left on the bottom row; its tower went when that
    // descent ended.
    go_to(sub_column, last_hull_row);
    write_text("       ");
    // A torpedo still in flight is not held up by the flashes; it goes on in the new descent from
    // the column it had reached.
    if (torpedo.running) {
        go_to(sub_column, dive_row);
        write_text("DIVE?");
        tone_off();
    } else {
        for (int flash = 0; flash < 2; ++flash) {
            go_to(sub_column, dive_row);
            write_text("DIVE!");
            // Each drawing swaps the two wave characters, so this pair makes the sea flicker and
            // then look as before.
            draw_waves(sub);
            delay_ms(200);
            draw_waves(sub);
            go_to(sub_column, dive_row);
            write_text("     ");
            delay_ms(200);
        }
    }
    delay_ms(random_int(100));
}

void draw_sub(const ArcticSubGame& sub, int sub_row) {
    go_to(sub_column, sub_row);
    write_text(sub.hull_sprite);
    go_to(sub_column, sub_row - 1);
    write_text(sub.tower_sprite);
    // The new tower covers the old hull, so only the old tower, now two rows above the hull, needs
    // blanks.
    go_to(sub_column, sub_row - 2);
    write_text("      ");
}

// The shot is decided at launch: its row cannot change in flight, so end_shot only reads the flags
// set here. A right answer hit after the question's first try still ends the attack, but does not
// set answer_was_right.
void fire(DrillState& drill, ArcticSubGame& sub, Torpedo& torpedo, int sub_row) {
    torpedo.running = true;
    torpedo.fire_row = sub_row;
    sub.torpedo_on_choice = false;
    for (int slot = 1; slot <= 3; ++slot)
        if (sub.choice_row[static_cast<std::size_t>(slot)] == torpedo.fire_row)
            sub.torpedo_on_choice = true;
    sub.torpedo_on_answer = false;
    if (sub.torpedo_on_choice) {
        // Only the first shot at an answer row counts.
        if (sub.first_try)
            for (int slot = 1; slot <= 3; ++slot)
                if (sub.choice_row[static_cast<std::size_t>(slot)] == torpedo.fire_row)
                    drill.chosen_position = slot;
        drill.correct_position = position_of_right_answer(drill);
        if (sub.choice_row[static_cast<std::size_t>(drill.correct_position)] == torpedo.fire_row) {
            sub.torpedo_on_answer = true;
            if (sub.first_try) drill.answer_was_right = true;
        }
        // Spent only by a shot along an answer row: one from row 12 leaves the first try open, one
        // from row 10 uses it up.
        sub.first_try = false;
    }
    torpedo.column = torpedo_start_column;
}

// A key taken while no torpedo runs: a command ends the attack, any other key fires.
AttackEnd take_key(DrillState& drill, ArcticSubGame& sub, Torpedo& torpedo, int sub_row) {
    // The key stays in game_key after the attack, where play_arctic_sub_wars reads it to leave,
    // redraw or go on to the result.
    sub.game_key = upper_case_key(read_key());
    switch (sub.game_key) {
    case '#':
        return AttackEnd::key_handled;
    case 'H':
        show_hint(drill);
        discard_waiting_keys();
        return AttackEnd::key_handled;
    case 'Q':
        check_too_long(drill, drill.current_question);
        discard_waiting_keys();
        return AttackEnd::key_handled;
    case 'S':
        show_percentage(drill);
        write_line();
        write_line();
        wait_for_key(drill);
        return AttackEnd::key_handled;
    default:
        fire(drill, sub, torpedo, sub_row);
        return AttackEnd::goes_on;
    }
}

// The end of a shot: a hit on the right answer ends the attack, a dud or a miss lets the student
// shoot again. The first shot along an answer row fixes the reflex speed of the attack.
AttackEnd end_shot(DrillState& drill, ArcticSubGame& sub, Torpedo& torpedo, bool& first_shot) {
    torpedo.running = false;
    // Keys pressed during the flight were left waiting; without this, one of them would fire the
    // next torpedo at once.
    discard_waiting_keys();
    if (sub.torpedo_on_choice) {
        // first_shot lasts for one attack but first_try for the whole question, so the attack
        // after a hint measures hit_delay afresh.
        if (first_shot) {
            first_shot = false;
            sub.hit_delay = sub.sub_step_delay;
        }
        if (sub.torpedo_on_answer) {
            hit_burst(drill, 4, torpedo.fire_row);
            return AttackEnd::answer_hit;
        }
        go_to(answer_column, torpedo.fire_row);
        write_text("DUD... try again   ");
        if (drill.settings.sound_on) play_falling_scale();
        // Takes one key pressed while the scale played, so that it does not fire.
        if (key_pressed()) read_key();
    } else {
        go_to(answer_column, torpedo.fire_row);
        write_text("<missed>           ");
        if (drill.settings.sound_on) play_falling_steps();
    }
    return AttackEnd::goes_on;
}

// Six columns of flight. At column 0 go_to leaves the cursor after the blank just written, so
// the picture lands further right; the result text later covers columns 1 to 19.
AttackEnd move_torpedo(DrillState& drill, ArcticSubGame& sub, Torpedo& torpedo, bool& first_shot) {
    if (drill.settings.sound_on) tone_on(torpedo_tone_hz);
    for (int n = 0; n < torpedo_columns_per_step; ++n) {
        // The last step runs from column 3 down to -2, and its two negative columns are not drawn.
        if (torpedo.column >= 0) {
            go_to(torpedo.column, torpedo.fire_row);
            write_text(sub.torpedo_sprite);
            // The picture is nine cells wide, so the blank falls on the cell its tail has just
            // left.
            go_to(torpedo.column + 9, torpedo.fire_row);
            write_char(' ');
        }
        --torpedo.column;
    }
    // From column 69 a flight takes 12 steps, ending at 69 - 72 = -3. Fired at row 14 it ends with
    // the sub on row 25; fired at row 18 it makes 8 steps in that descent and the other 4 in the
    // next.
    if (torpedo.column < 2) return end_shot(drill, sub, torpedo, first_shot);
    return AttackEnd::goes_on;
}

} // namespace

void show_fire_prompt(const DrillState& drill) {
    write_text("Press a key to fire torpedo:      [S:score H:Hint ");
    if (drill.question_too_long) write_text("Q:Question ");
    write_text("#:Exit to Menu]");
    write_line();
}

void draw_waves(ArcticSubGame& sub) {
    std::string waves(screen_columns, ' ');
    // The test is against 0, not 1, because an odd negative sum leaves -1, as when wave_phase has
    // wrapped round.
    for (int x = 1; x <= screen_columns; ++x)
        waves[static_cast<std::size_t>(x - 1)] = (x + sub.wave_phase) % 2 != 0 ? '/' : '\\';
    go_to(1, wave_row);
    write_text(waves);
    sub.wave_phase = static_cast<std::int16_t>(sub.wave_phase + 1);
}

void show_choices_at_rows(const DrillState& drill, ArcticSubGame& sub) {
    sub.choice_row = sub_choice_rows;
    for (int slot = 1; slot <= 3; ++slot) {
        const auto index = static_cast<std::size_t>(slot);
        go_to(answer_column, sub.choice_row[index]);
        // choice_order maps the screen slot to the choice, so shuffle_choices must run before
        // this.
        write_text(
            drill.current_question.choices[static_cast<std::size_t>(drill.choice_order[index])]);
    }
}

// The reflex speed shown after a hit: 1000 over the hit delay in ms (1000 for no delay).
int reflex_speed(int delay_ms) {
    return delay_ms > 0 ? 1000 / delay_ms : 1000;
}

void show_reflex_speed(const ArcticSubGame& sub) {
    write_line();
    write_text("Your reflex speed was: ");
    write_number(reflex_speed(sub.hit_delay));
    write_text(" (1000 maximum possible)");
    write_line();
    write_text("Weighted average speed: ");
    // The same blend becomes average_hit_delay before the next attack. A hit at 43 ms against an
    // average of 88 shows 1000 / 43 = 23 above and 1000 / 65 = 15 here.
    write_number(reflex_speed((sub.hit_delay + sub.average_hit_delay) / 2));
    write_line();
}

void run_sub_attack(DrillState& drill, ArcticSubGame& sub) {
    sub.game_key = 0;
    Torpedo torpedo;
    bool first_shot = true;
    // start_descent slows the sub before the first row is drawn, so 58 is halved to 29 and the
    // first descent runs at 43.
    sub.sub_step_delay = static_cast<std::int16_t>(sub.sub_step_delay / 2);
    for (;;) {
        start_descent(sub, torpedo);
        for (int sub_row = first_hull_row; sub_row <= last_hull_row;) {
            delay_ms(sub.sub_step_delay);
            draw_sub(sub, sub_row);
            // The sub blots out part of the sea as it passes row 5; the drawing at row 10 mends
            // it.
            if (sub_row % 5 == 0) draw_waves(sub);
            if (key_pressed() && !torpedo.running) {
                if (take_key(drill, sub, torpedo, sub_row) == AttackEnd::key_handled) return;
            }
            ++sub_row;
            if (torpedo.running &&
                move_torpedo(drill, sub, torpedo, first_shot) == AttackEnd::answer_hit)
                return;
            tone_off();
        }
        tone_off();
        go_to(sub_column, last_hull_row - 1);
        write_text("      ");
    }
}

DrillOutcome play_arctic_sub_wars(DrillState& drill, ArcticSubGame& sub) {
    const auto base_delay =
        static_cast<std::int16_t>(sub_start_delay_ms(drill.settings.game_speed));
    sub.average_hit_delay = base_delay;
    sub.hit_delay = base_delay;
    for (;;) {
        if (!select_next_question(drill)) return DrillOutcome::bank_failed;
        // Set once per question, not per attack, so a look at the hint or the score gives no new
        // first try.
        sub.first_try = true;
        drill.answer_was_right = false;
        drill.chosen_position = 0;
        sub.game_key = '?';
        check_too_long(drill, drill.current_question);
        for (;;) {
            if (sub.game_key == '#') return DrillOutcome::back_to_menu;
            clear_screen();
            show_fire_prompt(drill);
            if (!drill.question_too_long) print_marked_text(drill.current_question.text);
            draw_waves(sub);
            shuffle_choices(drill);
            show_choices_at_rows(drill, sub);
            if (!load_next_question(drill)) return DrillOutcome::bank_failed;
            // Blended before each attack, also one that follows a command. A hit_delay of 40 and
            // an average of 88 give 64, then a step delay of 42, which the attack turns into 21
            // and then 31 for its first descent.
            sub.average_hit_delay =
                static_cast<std::int16_t>((sub.hit_delay + sub.average_hit_delay) / 2);
            sub.sub_step_delay = static_cast<std::int16_t>((2 * sub.average_hit_delay) / 3);
            run_sub_attack(drill, sub);
            if (!is_game_command(sub.game_key)) break;
        }
        show_result_hint(drill);
        show_reflex_speed(sub);
        if (evaluate_answer(drill) == DrillOutcome::drill_completed)
            return DrillOutcome::drill_completed;
    }
}
