#include "drill/sound_cues.h"

#include "drill/drill_state.h"

// Placeholders until the sound cues land.
void play_rising_sweep() {}
void play_falling_scale(const DrillState&) {}
void play_low_click() {}
void play_falling_steps() {}
void play_result_cue(const DrillState&) {}
void play_level_chirp(int) {}
