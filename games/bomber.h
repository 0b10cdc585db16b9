#pragma once
// Bomber: a plane flies over a landscape carrying the digits 1, 2 and 3; a key drops a bomb,
// and the digit it lands on is the answer.

#include <array>
#include <cmath>
#include <cstdint>

#include "drill/evaluation.h"

struct DrillState;

// Line marks from which a question no longer fits above the landscape.
inline constexpr int bomber_line_limit = 3;

// A falling bomb's tone drops by this ratio a row: a quarter tone, 2^(1/24).
inline const double bomb_pitch_ratio = std::exp(std::log(2.0) / 24.0);

// Where the landscape put each digit (index 1..3, index 0 unused). A digit the landscape had no
// room for is not placed, and no bomb can hit it.
struct BomberTerrain {
    std::array<bool, 4> digit_placed{};
    std::array<int, 4> digit_column{};
    std::array<int, 4> digit_row{};
    std::uint32_t digit_rows = 0; // bit r set: row r carries a digit
};

// The flights over one drawing of the game.
struct BomberFlight {
    std::uint8_t last_key = '?'; // upper-cased
    int frame_delay_ms = 1;      // pause at the start of every step
    bool interrupted = false;    // H, S, Q or "#" was handled: the game is to be drawn anew
    bool hit = false;
    int hit_digit = 0;
    int hit_column = 0;
    int hit_row = 0;
};

// Question after question until "#" is pressed during a flight (back_to_menu), the drill is
// completed (drill_completed) or a read of the bank fails (bank_failed).
DrillOutcome play_bomber(DrillState& state);

// The step delay a drawing starts from, and its growth before each pass.
int bomber_start_delay_ms(double game_speed);
int grown_bomber_delay_ms(int frame_delay_ms);

// Draws a fresh random landscape on rows 7 to 22 (the generator is seeded again first).
BomberTerrain draw_bomber_terrain();

// Flies passes over the landscape until a pass with a hit has reached the left edge, or until a
// command key has been handled (interrupted).
void fly_bomber(DrillState& state, const BomberTerrain& terrain, BomberFlight& flight);

// The bomb of one pass.
struct BomberBomb {
    int row = 7;
    bool falling = false;
    int pitch_hz = 0;
};

// The phases of a flight: the screen of a drawing (legend, question, prompt, choices); the start
// of a pass (the delay grows, a new bomb pitch); one step with the nose at column x, true when a
// command key was handled; the end of a pass (silence, the plane wiped from the left edge).
void draw_bomber_screen(DrillState& state);
BomberBomb start_bomber_pass(BomberFlight& flight);
bool bomber_step(DrillState& state, const BomberTerrain& terrain, BomberFlight& flight,
                 BomberBomb& bomb, int x);
void end_bomber_pass();

// Judges the hit, shows the explosion for a right answer, the hint and the response time.
void show_bomber_result(DrillState& state, const BomberFlight& flight);
