#include "drill/sound_cues.h"

#include "console/console.h"
#include "drill/drill_state.h"

namespace {

// A tone change takes effect on the speaker only after a moment, so the sweep is paced: every 20
// steps it waits until 2 ms per 20 steps have passed since it began, about 0.3 s in all. Pacing
// by elapsed time keeps the length whatever each single pause overshoots on a busy machine.
constexpr int sweep_steps_per_pause = 20;
constexpr int sweep_pause_ms = 2;

} // namespace

void play_rising_sweep() {
    const std::uint64_t start_ms = console_now_ms();
    int steps = 0;
    for (int frequency_hz = 19; frequency_hz <= 3000; ++frequency_hz) {
        tone_on(frequency_hz);
        if (++steps % sweep_steps_per_pause != 0) continue;
        const std::uint64_t due_ms =
            start_ms + static_cast<std::uint64_t>(steps / sweep_steps_per_pause * sweep_pause_ms);
        const std::uint64_t now_ms = console_now_ms();
        delay_ms(due_ms > now_ms ? static_cast<int>(due_ms - now_ms) : 0);
    }
    tone_off();
}

void play_falling_scale() {
    tone_on(19);
    delay_ms(50);
    int frequency_hz = 118;
    while (frequency_hz >= 19) {
        tone_on(frequency_hz);
        frequency_hz = static_cast<int>(frequency_hz * semitone_down_ratio);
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
