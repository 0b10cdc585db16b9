#pragma once
// Dezide Ziz Izaz: a submarine sinks down the right of the screen past the three answers; a key
// fires a torpedo along the row the sub is on, and a hit on the right answer ends the question.

#include "drill/evaluation.h"

#include <array>
#include <cstdint>
#include <string>

struct DrillState;

// Line marks from which a question no longer fits between the key line and the sea on row 5.
inline constexpr int arctic_sub_line_limit = 2;

// The rows of the three answers (index 1..3, index 0 unused), four rows apart from row 10.
inline constexpr std::array<std::int16_t, 4> sub_choice_rows{0, 10, 14, 18};

// What the game keeps from question to question and from one attack to the next.
struct ArcticSubGame {
    std::int16_t sub_step_delay = 0;    // ms a step of the descent now takes
    std::int16_t average_hit_delay = 0; // ms, blended over the questions of this entry
    std::int16_t hit_delay = 0;         // ms a step took when the first shot along a row flew
    std::int16_t wave_phase = 0;        // the ripple's shift, one column further each drawing
    std::array<std::int16_t, 4> choice_row = sub_choice_rows;
    bool torpedo_on_choice = false;
    bool torpedo_on_answer = false;
    bool first_try = true; // no shot along an answer row yet for this question
    std::uint8_t game_key = '?';
    // The pictures, in code page 437.
    std::string torpedo_sprite = std::string(5, '\xDC') + "*...";
    std::string hull_sprite = "\x11\xDB\xDB\xDB\x10\x15";
    std::string tower_sprite = "  \xDC   ";
};

// Question after question until "#" is pressed during an attack (back_to_menu), the drill is
// completed (drill_completed) or a read of the bank fails (bank_failed).
DrillOutcome play_arctic_sub_wars(DrillState& drill, ArcticSubGame& sub);

// Descents of the sub until a torpedo hits the right answer or one of "#", "H", "Q", "S" has
// been handled; that key, or the fire key of the winning shot, is left in game_key.
void run_sub_attack(DrillState& drill, ArcticSubGame& sub);

// The key line on row 1.
void show_fire_prompt(const DrillState& drill);

// The sea on row 5; each drawing shifts the ripple by one column.
void draw_waves(ArcticSubGame& sub);

// The three answers at the left of rows 10, 14 and 18.
void show_choices_at_rows(const DrillState& drill, ArcticSubGame& sub);

// The reflex speed of the question just answered and the weighted average.
void show_reflex_speed(const ArcticSubGame& sub);

// 1000 divided by a step delay, truncated; a delay of 0 shows the maximum, 1000.
int reflex_speed(int delay_ms);
