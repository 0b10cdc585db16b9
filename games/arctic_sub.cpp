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
    const double slowness = 1.0 - game_speed;
    return 700.0 * slowness * slowness * slowness + 1.0;
}

// Each descent is slower than the one before, until the step delay reaches 150 ms.
void slow_the_descent(DrillState& state) {
    if (state.sub_step_delay < 100) {
        state.sub_step_delay = static_cast<std::int16_t>((state.sub_step_delay * 3) / 2);
    } else if (state.sub_step_delay < 150) {
        state.sub_step_delay = static_cast<std::int16_t>((state.sub_step_delay * 11) / 10);
    }
}

void start_descent(DrillState& state, const Torpedo& torpedo) {
    slow_the_descent(state);
    go_to(sub_column, last_hull_row);
    write_text("       ");
    if (torpedo.running) {
        go_to(sub_column, dive_row);
        write_text("DIVE?");
        tone_off();
    } else {
        for (int flash = 0; flash < 2; ++flash) {
            go_to(sub_column, dive_row);
            write_text("DIVE!");
            draw_waves(state);
            delay_ms(200);
            draw_waves(state);
            go_to(sub_column, dive_row);
            write_text("     ");
            delay_ms(200);
        }
    }
    delay_ms(random_int(100));
}

void draw_sub(const DrillState& state, int sub_row) {
    go_to(sub_column, sub_row);
    write_text(state.hull_sprite);
    go_to(sub_column, sub_row - 1);
    write_text(state.tower_sprite);
    go_to(sub_column, sub_row - 2);
    write_text("      ");
}

void fire(DrillState& state, Torpedo& torpedo, int sub_row) {
    torpedo.running = true;
    torpedo.fire_row = sub_row;
    state.torpedo_on_choice = false;
    for (int slot = 1; slot <= 3; ++slot)
        if (state.choice_row[static_cast<std::size_t>(slot)] == torpedo.fire_row)
            state.torpedo_on_choice = true;
    state.torpedo_on_answer = false;
    if (state.torpedo_on_choice) {
        // Only the first shot at an answer row counts.
        if (state.first_try)
            for (int slot = 1; slot <= 3; ++slot)
                if (state.choice_row[static_cast<std::size_t>(slot)] == torpedo.fire_row)
                    state.chosen_position = slot;
        state.correct_position = position_of_right_answer(state);
        if (state.choice_row[static_cast<std::size_t>(state.correct_position)] ==
            torpedo.fire_row) {
            state.torpedo_on_answer = true;
            if (state.first_try) state.answer_was_right = true;
        }
        state.first_try = false;
    }
    torpedo.column = torpedo_start_column;
}

// A key taken while no torpedo runs: a command ends the attack, any other key fires.
AttackEnd take_key(DrillState& state, Torpedo& torpedo, int sub_row) {
    state.game_key = upper_case_key(read_key());
    switch (state.game_key) {
    case '#':
        return AttackEnd::key_handled;
    case 'H':
        show_hint(state);
        discard_waiting_keys();
        return AttackEnd::key_handled;
    case 'Q':
        check_too_long(state, state.current_question);
        discard_waiting_keys();
        return AttackEnd::key_handled;
    case 'S':
        show_percentage(state);
        write_line();
        write_line();
        wait_for_key(state);
        return AttackEnd::key_handled;
    default:
        fire(state, torpedo, sub_row);
        return AttackEnd::goes_on;
    }
}

// The end of a shot: a hit on the right answer ends the attack, a dud or a miss lets the student
// shoot again. The first shot along an answer row fixes the reflex speed of the attack.
AttackEnd end_shot(DrillState& state, Torpedo& torpedo, bool& first_shot) {
    torpedo.running = false;
    discard_waiting_keys();
    if (state.torpedo_on_choice) {
        if (first_shot) {
            first_shot = false;
            state.hit_delay = state.sub_step_delay;
        }
        if (state.torpedo_on_answer) {
            hit_burst(state, 4, torpedo.fire_row);
            return AttackEnd::answer_hit;
        }
        go_to(answer_column, torpedo.fire_row);
        write_text("DUD... try again   ");
        if (state.settings.sound_on) play_falling_scale(state);
        if (key_pressed()) read_key();
    } else {
        go_to(answer_column, torpedo.fire_row);
        write_text("<missed>           ");
        if (state.settings.sound_on) play_falling_steps();
    }
    return AttackEnd::goes_on;
}

// Six columns of flight. At column 0 go_to leaves the cursor after the blank just written, so
// the picture lands further right; the result text later covers columns 1 to 19.
AttackEnd move_torpedo(DrillState& state, Torpedo& torpedo, bool& first_shot) {
    if (state.settings.sound_on) tone_on(torpedo_tone_hz);
    for (int n = 0; n < torpedo_columns_per_step; ++n) {
        if (torpedo.column >= 0) {
            go_to(torpedo.column, torpedo.fire_row);
            write_text(state.torpedo_sprite);
            go_to(torpedo.column + 9, torpedo.fire_row);
            write_char(' ');
        }
        --torpedo.column;
    }
    if (torpedo.column < 2) return end_shot(state, torpedo, first_shot);
    return AttackEnd::goes_on;
}

} // namespace

void show_fire_prompt(const DrillState& state) {
    write_text("Press a key to fire torpedo:      [S:score H:Hint ");
    if (state.question_too_long) write_text("Q:Question ");
    write_text("#:Exit to Menu]");
    write_line();
}

void draw_waves(DrillState& state) {
    std::string waves(screen_columns, ' ');
    for (int x = 1; x <= screen_columns; ++x)
        waves[static_cast<std::size_t>(x - 1)] = (x + state.wave_phase) % 2 != 0 ? '/' : '\\';
    go_to(1, wave_row);
    write_text(waves);
    state.wave_phase = static_cast<std::int16_t>(state.wave_phase + 1);
}

void show_choices_at_rows(DrillState& state) {
    for (int slot = 1; slot <= 3; ++slot) {
        const auto index = static_cast<std::size_t>(slot);
        state.choice_row[index] = static_cast<std::int16_t>(4 * slot + 6);
        go_to(answer_column, state.choice_row[index]);
        write_text(
            state.current_question.choices[static_cast<std::size_t>(state.choice_order[index])]);
    }
}

// The reflex speed shown after a hit: 1000 over the hit delay in ms (1000 for no delay).
int reflex_speed(int delay_ms) {
    return delay_ms > 0 ? 1000 / delay_ms : 1000;
}

void show_reflex_speed(const DrillState& state) {
    write_line();
    write_text("Your reflex speed was: ");
    write_number(reflex_speed(state.hit_delay));
    write_text(" (1000 maximum possible)");
    write_line();
    write_text("Weighted average speed: ");
    write_number(reflex_speed((state.hit_delay + state.average_hit_delay) / 2));
    write_line();
}

void run_sub_attack(DrillState& state) {
    state.game_key = 0;
    Torpedo torpedo;
    bool first_shot = true;
    state.sub_step_delay = static_cast<std::int16_t>(state.sub_step_delay / 2);
    for (;;) {
        start_descent(state, torpedo);
        for (int sub_row = first_hull_row; sub_row <= last_hull_row;) {
            delay_ms(state.sub_step_delay);
            draw_sub(state, sub_row);
            if (sub_row % 5 == 0) draw_waves(state);
            if (key_pressed() && !torpedo.running) {
                if (take_key(state, torpedo, sub_row) == AttackEnd::key_handled) return;
            }
            ++sub_row;
            if (torpedo.running &&
                move_torpedo(state, torpedo, first_shot) == AttackEnd::answer_hit)
                return;
            tone_off();
        }
        tone_off();
        go_to(sub_column, last_hull_row - 1);
        write_text("      ");
    }
}

DrillOutcome play_arctic_sub_wars(DrillState& state) {
    state.active_format = format_sub;
    const auto base_delay =
        static_cast<std::int16_t>(sub_start_delay_ms(state.settings.game_speed));
    state.average_hit_delay = base_delay;
    state.hit_delay = base_delay;
    for (;;) {
        if (!select_next_question(state)) return DrillOutcome::bank_failed;
        state.first_try = true;
        state.answer_was_right = false;
        state.chosen_position = 0;
        state.game_key = '?';
        check_too_long(state, state.current_question);
        for (;;) {
            if (state.game_key == '#') return DrillOutcome::back_to_menu;
            clear_screen();
            show_fire_prompt(state);
            if (!state.question_too_long) print_marked_text(state.current_question.text);
            draw_waves(state);
            shuffle_choices(state);
            show_choices_at_rows(state);
            if (!load_next_question(state)) return DrillOutcome::bank_failed;
            state.average_hit_delay =
                static_cast<std::int16_t>((state.hit_delay + state.average_hit_delay) / 2);
            state.sub_step_delay = static_cast<std::int16_t>((2 * state.average_hit_delay) / 3);
            run_sub_attack(state);
            if (!is_game_command(state.game_key)) break;
        }
        show_result_hint(state);
        show_reflex_speed(state);
        if (evaluate_answer(state) == DrillOutcome::drill_completed)
            return DrillOutcome::drill_completed;
    }
}
