#pragma once
// The fixed speaker patterns. Callers test sound_on (or chirp_on) before playing one.

#include <cmath>

struct DrillState;

// The falling scale's step: a semitone down, 2^(-1/12).
inline const double semitone_down_ratio = 1.0 / std::exp(std::log(2.0) / 12.0);

void play_rising_sweep();
void play_falling_scale();
void play_low_click();
void play_falling_steps();
void play_result_cue(const DrillState& state);
void play_level_chirp(int level);
