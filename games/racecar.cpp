/*
 * Alternates between an instruction screen and a race until the player leaves, the drill is
 * completed or the bank fails. The screen itself is the road: objects are written near the bottom,
 * scrolling carries them up, and a collision is found by reading the character in the car's cell.
 * Race holds what lasts from frame to frame, while the outcome of the crash goes into the drill
 * state, where finish_race has it evaluated. The choices are shuffled on the instruction screen,
 * so the race must follow the last drawing of it.
 */
#include "games/racecar.h"

#include "console/console.h"
#include "drill/display.h"
#include "drill/drill_state.h"
#include "drill/evaluation.h"
#include "drill/selection.h"
#include "drill/sound_cues.h"
#include "games/game_pieces.h"

#include <string>
#include <string_view>

namespace {

// Used both to pick digits for the road and to recognise one the car has hit.
constexpr std::string_view road_digits = "123";
constexpr std::uint8_t car_character = 178; // dark shade block
constexpr std::uint8_t trail_character = '.';
constexpr int car_row = 5;
constexpr int new_object_row = 24;
constexpr double density_ceiling = 0.8;
constexpr double frame_delay_ceiling_ms = 800.0;

void show_instructions(DrillState& state) {
    clear_screen();
    write_line(">> Press the following keys for special controls: <<");
    write_line("H: for a hint");
    write_line("S: for your current Score - note: system adjusts difficulty!");
    if (state.question_too_long) write_line("Q: to see the Question again");
    write_line("#: to change the game format: MultCh, Sub, Bomber, RaceCar");
    write_line();
    if (!state.question_too_long) {
        write_line("Here is your current Question:");
        write_line();
        print_marked_text(state.current_question.text);
    }
    shuffle_choices(state);
    write_line();
    write_line("The following are your three choices.  Please remember");
    write_line("    the digit corresponding to your choice.  your  job");
    write_line("    is to steer your vehicle around obstacles and  any");
    write_line("    incorrect digits you encounter and ram into a digit");
    write_line("    which corresponds to the correct answer, using the.");
    write_line("    right and left arrow keys to steer.");
    write_line();
    write_line("Press any key to begin.  (Use the arrow keys to steer)");
    for (int i = 1; i <= 3; ++i) {
        write_line();
        write_line();
        write_number(i);
        write_text(": ");
        write_text(state.current_question.choices[static_cast<std::size_t>(
            state.choice_order[static_cast<std::size_t>(i)])]);
    }
}

// Row 24 gets one object, then with a chance of about the density one more, again and again.
// Control codes among them act on the cursor and leave no obstacle.
void place_new_objects(double obstacle_density) {
    do {
        const int column = random_int(80) + 1;
        go_to(column, new_object_row);
        // About half the objects are digits. The others are random character codes, which may
        // happen to be a digit as well, or a space that leaves the road free.
        if (random_int(8) < 4) {
            write_char(
                static_cast<std::uint8_t>(road_digits[static_cast<std::size_t>(random_int(3))]));
        } else {
            write_char(static_cast<std::uint8_t>(random_int(256)));
        }
    } while (!(random_int(256) > obstacle_density * 256.0));
}

void scroll_road() {
    // Ending a line on the bottom row pushes the whole screen up by one. An object placed on row
    // 24 thus reaches the car's row 5 after 19 scrolls, counting the one in its own frame.
    go_to(1, screen_rows);
    write_line();
}

void steer(Race& race) {
    // Saved before the move, because the trail is drawn where the car stood in the last frame.
    race.previous_column = race.car_column;
    // Takes at most one code a frame and never waits. With no new key the last one stays in force;
    // a key other than the two arrows makes the car go straight.
    if (key_pressed()) race.last_key = read_key();
    if (race.last_key == scan_left) --race.car_column;
    if (race.last_key == scan_right) ++race.car_column;
    if (race.car_column < 1) race.car_column = 1;
    if (race.car_column > screen_columns) race.car_column = screen_columns;
}

// The banner for what the car ran into; the cursor stays where the banner ended.
void show_crash(DrillState& state, Race& race, std::uint8_t met) {
    race.crashed = true;
    state.answer_was_right = false;
    // Digits 1 to 3 become the chosen position, so '2' gives 2; other obstacles give 0, meaning no
    // choice was made.
    state.chosen_position = met >= '1' && met <= '3' ? met - '0' : 0;
    if (met - '0' == state.correct_position) {
        state.answer_was_right = true;
        hit_burst(state, race.car_column, car_row);
        // The burst leaves the cursor at a random cell, so the banner needs its own position.
        go_to(race.car_column - 10, car_row);
        write_text("*** RIGHT ANSWER ***");
    } else if (road_digits.find(static_cast<char>(met)) != std::string_view::npos) {
        go_to(race.car_column - 10, car_row);
        write_line(">>> WRONG ANSWER <<<");
    } else {
        go_to(race.car_column - 2, car_row);
        write_text("BOOM!");
        go_to(race.car_column - 7, car_row + 1);
        write_text("  YOU MISSED  ");
    }
    delay_ms(1000);
}

void grow_race(Race& race) {
    // The limit is tested before growing, so the last step may pass it: from 1/60 the density
    // reaches about 0.79 after 79 frames, then 0.83, and stays there.
    if (race.obstacle_density < density_ceiling) race.obstacle_density *= 1.05;
    delay_ms(static_cast<int>(race.frame_delay_ms));
    // Frames get longer as the road gets denser. The delay is kept as a double because 1% of a few
    // milliseconds would be lost in an int.
    if (race.frame_delay_ms < frame_delay_ceiling_ms) race.frame_delay_ms *= 1.01;
}

DrillOutcome finish_race(DrillState& state) {
    // Steering keys still waiting are dropped here and again after the evaluation, so that they
    // cannot start the next race unseen.
    discard_waiting_keys();
    show_result_hint(state);
    if (evaluate_answer(state) == DrillOutcome::drill_completed)
        return DrillOutcome::drill_completed;
    discard_waiting_keys();
    return DrillOutcome::goes_on;
}

} // namespace

// The order matters: the scroll moves the old car up to row 4, the new cell on row 5 is read
// before the car is drawn over it, and the trail then replaces the old car.
void run_race_frame(DrillState& state, Race& race) {
    place_new_objects(race.obstacle_density);
    scroll_road();
    steer(race);
    go_to(race.car_column, car_row);
    const std::uint8_t met = char_at(race.car_column, car_row);
    if (met != ' ') show_crash(state, race, met);
    // After a crash this lands where the banner left the cursor, not in the car's cell.
    write_char(car_character);
    go_to(race.previous_column, car_row - 1);
    write_char(trail_character);
    grow_race(race);
}

Race start_race(DrillState& state, std::uint8_t start_key) {
    state.answer_was_right = false;
    // Relies on the shuffle made by the last instruction screen; shuffling again after this would
    // make the remembered digit wrong.
    state.correct_position = position_of_right_answer(state);
    clear_screen();
    Race race;
    race.last_key = start_key;
    race.frame_delay_ms = game_speed_delay_ms(state.settings.game_speed);
    go_to(race.car_column, car_row);
    write_char(car_character);
    return race;
}

void run_race(DrillState& state, std::uint8_t start_key) {
    Race race = start_race(state, start_key);
    while (!race.crashed) run_race_frame(state, race);
}

DrillOutcome play_racecar(DrillState& state) {
    for (;;) {
        if (!select_next_question(state)) return DrillOutcome::bank_failed;
        check_too_long(state, state.current_question);
        std::uint8_t key = 0;
        for (;;) {
            show_instructions(state);
            if (!load_next_question(state)) return DrillOutcome::bank_failed;
            key = upper_case_key(read_key());
            if (key == '#') return DrillOutcome::back_to_menu;
            // After an aid the instructions are drawn again with a new shuffle; any other key
            // starts the race and is passed on as its first steering key.
            if (!show_question_aid(state, key)) break;
        }
        run_race(state, key);
        if (finish_race(state) == DrillOutcome::drill_completed)
            return DrillOutcome::drill_completed;
    }
}
