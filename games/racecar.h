#pragma once
// RaceCar: steer a car down a scrolling road into the digit of the right answer. Also the
// explosion that every reaction game draws where a right answer was hit.

#include <cstdint>

struct DrillState;

// Question after question until "#" is pressed on the instruction screen.
void play_racecar(DrillState& state);

// One race, from the key that started it (upper-cased) to the first collision: sets
// correct_position and answer_was_right and leaves the crash banner on the screen.
void run_race(DrillState& state, std::uint8_t start_key);

// The explosion drawn around a hit cell: GOOD, the cloud of pieces, BLAM! and the result cue.
void hit_burst(DrillState& state, int column, int row);
