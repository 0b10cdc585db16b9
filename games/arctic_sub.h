#pragma once
// Dezide Ziz Izaz: a submarine sinks down the right of the screen past the three answers; a key
// fires a torpedo along the row the sub is on, and a hit on the right answer ends the question.

#include "drill/evaluation.h"

struct DrillState;

// Question after question until "#" is pressed during an attack (back_to_menu), the drill is
// completed (drill_completed) or a read of the bank fails (bank_failed).
DrillOutcome play_arctic_sub_wars(DrillState& state);

// Descents of the sub until a torpedo hits the right answer or one of "#", "H", "Q", "S" has
// been handled; that key, or the fire key of the winning shot, is left in game_key.
void run_sub_attack(DrillState& state);

// The key line on row 1.
void show_fire_prompt(const DrillState& state);

// The sea on row 5; each drawing shifts the ripple by one column.
void draw_waves(DrillState& state);

// The three answers at the left of rows 10, 14 and 18.
void show_choices_at_rows(DrillState& state);

// The reflex speed of the question just answered and the weighted average.
void show_reflex_speed(const DrillState& state);

// 1000 divided by a step delay, truncated; a delay of 0 shows the maximum, 1000.
int reflex_speed(int delay_ms);
