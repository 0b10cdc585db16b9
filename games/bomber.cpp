/*
 * Flies a plane leftwards over random terrain, pass after pass, until a bomb meets one of the
 * digits that stand for the answers. play_bomber picks a question, draws the screen and then the
 * terrain, since drawing the screen clears it, and hands over to fly_bomber. A command key cuts
 * the flight short, and the loop starts a new one with reshuffled choices, new terrain and the
 * starting speed. The flight record carries the hit and the step delay to show_bomber_result,
 * which must set the answer before evaluate_answer runs.
 */
#include "games/bomber.h"

#include "console/console.h"
#include "drill/display.h"
#include "drill/drill_state.h"
#include "drill/evaluation.h"
#include "drill/selection.h"
#include "games/game_pieces.h"

#include <string>

namespace {

constexpr std::uint8_t full_block = 219;
constexpr int plane_row = 6;
constexpr int first_plane_column = 75;
constexpr int bomb_start_row = 7;
constexpr int bomb_last_row = 21; // a bomb past this row has landed
constexpr int terrain_top_row = 7;
constexpr int terrain_bottom_row = 22;
constexpr int delay_growth_limit_ms = 150;

// Nose first; the final blank wipes the cell the tail leaves behind.
const std::string plane_sprite = "\x11\x02\xDB\xDC\x06\x20\xAE\xAE\xAE\x20";

void handle_command(DrillState& state, std::uint8_t key) {
    // The command may come while a bomb is falling and its tone still sounds.
    tone_off();
    show_question_aid(state, key);
}

// The bomb drops one row in the nose's column; only the cell of a digit counts as a hit.
void drop_bomb(DrillState& state, const BomberTerrain& terrain, BomberFlight& flight,
               BomberBomb& bomb, int x) {
    if (state.settings.sound_on) tone_on(bomb.pitch_hz);
    // The plane moves one column left for each row of the fall, so the bomb slants: released at
    // column 48 from row 7, it reaches row 15 at column 40.
    ++bomb.row;
    // One bit per row passes quickly over rows without a digit. Two digits may share a row, so the
    // column is compared as well.
    if ((terrain.digit_rows >> bomb.row) & 1u) {
        for (int k = 1; k <= 3; ++k) {
            const auto index = static_cast<std::size_t>(k);
            if (terrain.digit_placed[index] && terrain.digit_row[index] == bomb.row &&
                terrain.digit_column[index] == x) {
                flight.hit_digit = k;
                flight.hit_column = x;
                flight.hit_row = bomb.row;
                flight.hit = true;
                bomb.falling = false;
                tone_off();
            }
        }
    }
    go_to(x, bomb.row);
    write_char(full_block);
    bomb.pitch_hz = static_cast<int>(bomb.pitch_hz / bomb_pitch_ratio + 0.5);
    // One step earlier the bomb was a column further right and a row higher.
    go_to(x + 1, bomb.row - 1);
    write_char(' ');
    // Row 22, the terrain's lowest, ends the fall; back at row 7, the bomb can be released again
    // in the same pass.
    if (bomb.row > bomb_last_row) {
        bomb.falling = false;
        tone_off();
        bomb.row = bomb_start_row;
    }
}

} // namespace

int bomber_start_delay_ms(double game_speed) {
    return static_cast<int>(game_speed_delay_ms(game_speed));
}

int grown_bomber_delay_ms(int frame_delay_ms) {
    // The last growth may pass the limit: 124 becomes 149, then 179, and stays there. Delays of 1
    // and 2 round back to themselves.
    if (frame_delay_ms >= delay_growth_limit_ms) return frame_delay_ms;
    return static_cast<int>(frame_delay_ms * 1.2 + 0.5);
}

BomberTerrain draw_bomber_terrain() {
    BomberTerrain terrain;
    int placed = 0;
    randomize();
    // Shuffled so that the digits do not stand in counting order from left to right.
    std::array<int, 4> digit_order{0, 1, 2, 3};
    for (std::size_t i = 1; i <= 3; ++i)
        std::swap(digit_order[i], digit_order[static_cast<std::size_t>(random_int(3) + 1)]);
    int height = 12;
    for (int column = 1; column <= screen_columns; ++column) {
        height += random_int(3) - 1;
        // A step over the edge is turned back inside, 6 to 8 and 23 to 21, which also keeps the
        // shift by height below in range.
        if (height < terrain_top_row) height += 2;
        if (height > terrain_bottom_row) height -= 2;
        go_to(column, height);
        // Placing is by chance, so a terrain can end with fewer than three digits; digit_placed
        // tells which ones exist.
        if (placed < 3 && random_real() < 0.15 && column > 3 && height > 8) {
            ++placed;
            const auto k = static_cast<std::size_t>(digit_order[static_cast<std::size_t>(placed)]);
            write_char(static_cast<std::uint8_t>('0' + k));
            terrain.digit_rows |= 1u << height;
            terrain.digit_placed[k] = true;
            terrain.digit_column[k] = column;
            terrain.digit_row[k] = height;
        } else {
            write_char(full_block);
        }
        for (int row = height + 1; row <= terrain_bottom_row; ++row) {
            go_to(column, row);
            write_char(full_block);
        }
    }
    return terrain;
}

void draw_bomber_screen(DrillState& state) {
    clear_screen();
    write_text("[H:hint S:Score ");
    if (state.question_too_long) write_text("Q:Question ");
    write_text("#:Menu]");
    if (!state.question_too_long) write_text("   Question:");
    write_line();
    if (!state.question_too_long) print_marked_text(state.current_question.text);
    shuffle_choices(state);
    write_line();
    write_line("Press any key to release bomb");
    for (int i = 1; i <= 3; ++i) {
        // The line end moves on to row 22 + i, so the answers stand on rows 23 to 25, just under
        // the terrain.
        go_to(1, 21 + i);
        write_line();
        write_number(i);
        write_text(": ");
        write_text(state.current_question.choices[static_cast<std::size_t>(
            state.choice_order[static_cast<std::size_t>(i)])]);
    }
}

BomberBomb start_bomber_pass(BomberFlight& flight) {
    // The first pass is slowed too: a start of 50 ms flies at 60, then 72, then 86.
    flight.frame_delay_ms = grown_bomber_delay_ms(flight.frame_delay_ms);
    BomberBomb bomb;
    bomb.pitch_hz = random_int(2000) + 1500;
    return bomb;
}

bool bomber_step(DrillState& state, const BomberTerrain& terrain, BomberFlight& flight,
                 BomberBomb& bomb, int x) {
    delay_ms(flight.frame_delay_ms);
    // The bomb moves before the key is read, so one released in this step starts to fall in the
    // next.
    if (bomb.falling) drop_bomb(state, terrain, flight, bomb, x);
    go_to(x, plane_row);
    write_text(plane_sprite);
    if (!key_pressed()) return false;
    flight.last_key = upper_case_key(read_key());
    bomb.falling = true; // a key while a bomb falls changes nothing
    if (!is_game_command(flight.last_key)) return false;
    handle_command(state, flight.last_key);
    return true;
}

void end_bomber_pass() {
    tone_off();
    // The last picture starts in column 2 and its tenth cell is blank already, so ten blanks from
    // column 1 clear the row.
    go_to(1, plane_row);
    write_text("          ");
}

void fly_bomber(DrillState& state, const BomberTerrain& terrain, BomberFlight& flight) {
    flight.interrupted = false;
    flight.hit = false;
    // A hit is judged only once its pass has reached the left edge.
    while (!flight.hit) {
        BomberBomb bomb = start_bomber_pass(flight);
        for (int x = first_plane_column; x > 1; --x) {
            if (bomber_step(state, terrain, flight, bomb, x)) {
                flight.interrupted = true;
                // A digit hit earlier in this pass is given up, since the question is about to be
                // drawn again with a new order of choices.
                flight.hit = false;
                return;
            }
        }
        end_bomber_pass();
    }
}

namespace {

// The response figure shown after a drop: 100 over the plane's step delay in ms at the hit,
// rounded, so a faster plane gives a higher figure.
int bomber_response_figure(int frame_delay_ms) {
    // 60 ms gives 1.67 and shows as 2; 179 ms gives 0.56 and shows as 1.
    return static_cast<int>(100.0 / frame_delay_ms + 0.5);
}

} // namespace

void show_bomber_result(DrillState& state, const BomberFlight& flight) {
    state.answer_was_right = false;
    // A digit is the screen position of its answer, so it compares directly with correct_position
    // while choice_order is still that of this flight's screen.
    state.chosen_position = flight.hit_digit;
    state.correct_position = position_of_right_answer(state);
    if (flight.hit_digit == state.correct_position) state.answer_was_right = true;
    if (state.answer_was_right) hit_burst(state, flight.hit_column, flight.hit_row);
    show_result_hint(state);
    write_line();
    write_text("Your response time was: ");
    write_number(bomber_response_figure(flight.frame_delay_ms));
    write_line();
    write_line();
}

DrillOutcome play_bomber(DrillState& state) {
    std::uint8_t last_key = '?';
    for (;;) {
        if (!select_next_question(state)) return DrillOutcome::bank_failed;
        check_too_long(state, state.current_question);
        BomberFlight flight;
        for (;;) {
            if (last_key == '#') return DrillOutcome::back_to_menu;
            // Only the last key outlives a restart, for the test for "#" above; the slowing of
            // earlier passes is lost.
            flight = BomberFlight{};
            flight.last_key = last_key;
            flight.frame_delay_ms = bomber_start_delay_ms(state.settings.game_speed);
            draw_bomber_screen(state);
            const BomberTerrain terrain = draw_bomber_terrain();
            // Reads the question that select_next_question chose, while the current one is already
            // on screen.
            if (!load_next_question(state)) return DrillOutcome::bank_failed;
            state.answer_was_right = false;
            fly_bomber(state, terrain, flight);
            last_key = flight.last_key;
            if (!flight.interrupted) break;
        }
        show_bomber_result(state, flight);
        if (evaluate_answer(state) == DrillOutcome::drill_completed)
            return DrillOutcome::drill_completed;
    }
}
