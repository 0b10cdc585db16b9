#pragma once
// The fixed speaker patterns. Callers test sound_on (or chirp_on) before playing one.

struct DrillState;

void play_rising_sweep();
void play_falling_scale(const DrillState& state);
void play_low_click();
void play_falling_steps();
void play_result_cue(const DrillState& state);
void play_level_chirp(int level);
