#include "drill/sound_cues.h"

#include "console/console.h"
#include "drill/drill_state.h"

namespace {

// A tone change takes effect on the speaker only after a moment, so the sweep pauses 2 ms after
// every 20 steps: 149 pauses, about 0.3 s in all on any machine. A pause of whole milliseconds
// can end up to 1 ms early on a clock that ticks in milliseconds, which still leaves 0.15 s.
constexpr int sweep_steps_per_pause = 20;
constexpr int sweep_pause_ms = 2;

} // namespace

void play_rising_sweep() {
    int steps = 0;
    for (int frequency_hz = 19; frequency_hz <= 3000; ++frequency_hz) {
        tone_on(frequency_hz);
        if (++steps % sweep_steps_per_pause == 0) delay_ms(sweep_pause_ms);
    }
    tone_off();
}

void play_falling_scale(const DrillState& state) {
    tone_on(19);
    delay_ms(50);
    int frequency_hz = 118;
    while (frequency_hz >= 19) {
        tone_on(frequency_hz);
        frequency_hz = static_cast<int>(frequency_hz * state.semitone_down_ratio);
        delay_ms(20);
    }
    tone_on(19);
    delay_ms(50);
    tone_off();
}

void play_low_click() {
    tone_on(19);
    delay_ms(50);
}

void play_falling_steps() {
    for (int k = 11; k >= 2; --k) {
        tone_on(10 * k);
        delay_ms(50);
    }
    tone_off();
}

void play_result_cue(const DrillState& state) {
    if (state.answer_was_right) {
        play_rising_sweep();
    } else {
        play_low_click();
    }
}

void play_level_chirp(int level) {
    for (int bell = 1; bell <= level; ++bell) {
        write_char(key_bell);
        delay_ms(50);
    }
}
