/*
 * Screen effects and small rules shared by the answer formats. The explosion draws over whatever
 * the screen shows and returns only after its pauses, while the hint screen clears everything
 * first, so a caller that wants both must show the explosion first.
 */
#include "games/game_pieces.h"

#include "console/console.h"
#include "drill/display.h"
#include "drill/drill_state.h"
#include "drill/sound_cues.h"

#include <cstdint>

void hit_burst(const DrillState& state, int column, int row) {
    go_to(column, row);
    write_text("GOOD");
    // The cloud reaches further right than left; its last pieces are BLAM! with the cue.
    for (int i = 1; i <= 1000; ++i) {
        std::uint8_t piece = ' ';
        // Odd passes draw a piece and even passes a blank, so the cloud keeps tearing holes in
        // itself.
        if (i % 2 == 1) piece = static_cast<std::uint8_t>(random_int(52) + 173);
        const int column_shift = random_int(17) - 5;
        const int row_shift = random_int(11) - 5;
        // Near the left or top edge a shift of up to -5 would give a cell below 1; such passes
        // draw nothing.
        if (column + column_shift > 0 && row + row_shift > 0) {
            go_to(column + column_shift, row + row_shift);
            if (i < 980) {
                write_char(piece);
            } else {
                write_text("BLAM!");
                if (state.settings.sound_on) play_result_cue(state);
            }
        }
    }
    delay_ms(500);
    for (int n = 0; n < 400; ++n) {
        const int good_column = random_int(80) + 1;
        const int good_row = random_int(25) + 1;
        go_to(good_column, good_row);
        write_text("GOOD");
    }
    delay_ms(100);
}

bool is_game_command(std::uint8_t key) {
    return key == 'H' || key == 'S' || key == 'Q' || key == '#';
}

void show_result_hint(const DrillState& state) {
    clear_screen();
    go_to(5, 10);
    print_marked_text("      " + state.current_question.hint);
}

double game_speed_delay_ms(double game_speed) {
    // At speed 0.5 the delay is 400 * 0.0625 + 1 = 26 ms; at full speed the added 1 still leaves a
    // pause.
    const double slowness = 1.0 - game_speed;
    return 400.0 * slowness * slowness * slowness * slowness + 1.0;
}
