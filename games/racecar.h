#pragma once
// RaceCar: steer a car down a scrolling road into the digit of the right answer.

#include <cstdint>

#include "drill/evaluation.h"

struct DrillState;

// Line marks from which a question no longer fits the instruction screen before the race.
inline constexpr int racecar_line_limit = 5;

// Question after question until "#" is pressed on the instruction screen (back_to_menu),
// the drill is completed (drill_completed) or a read of the bank fails (bank_failed).
DrillOutcome play_racecar(DrillState& state);

// What one race keeps from frame to frame.
struct Race {
    std::uint8_t last_key = 0; // stays in force: the car drifts in the last arrow's direction
    int car_column = 40;
    int previous_column = 40;
    double frame_delay_ms = 0.0;
    double obstacle_density = 1.0 / 60.0;
    bool crashed = false;
};

// One race, from the key that started it (upper-cased) to the first collision: sets
// correct_position and answer_was_right and leaves the crash banner on the screen.
void run_race(DrillState& state, std::uint8_t start_key);

// The race's phases: the start (cleared road, car on row 5) and one frame (new objects, scroll,
// steering, collision, trail, growth and the frame's pause).
Race start_race(DrillState& state, std::uint8_t start_key);
void run_race_frame(DrillState& state, Race& race);
