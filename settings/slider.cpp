#include "settings/slider.h"

#include "console/console.h"
#include "drill/drill_state.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr SliderLayout difficulty_layout{
    8,
    5,
    {"Use LEFT or RIGHT ", "ARROW keys ", "to change question Difficulty"},
    12,
    7,
    "After difficulty is selected, press ANY other key",
    9,
    {{{"Real_Easy ", 5},
      {"Easy  ", 1},
      {"Loaf ", 3},
      {"Normal ", 6},
      {"Hard ", 2},
      {"Tough ", 4},
      {"Sweat ", 12},
      {"Impossible", 14}}},
    {"Game DIFFICULTY has been set", "Returning to the main Menu"},
};

constexpr SliderLayout speed_layout{
    10,
    5,
    {"Please use LEFT or RIGHT ", "ARROW keys ", "to change speed"},
    9,
    7,
    "When the speed has been selected, press ANY other key",
    10,
    {{{"WORMSPEED ", 5},
      {"POKEY ", 1},
      {"SLOW ", 3},
      {"MEDIUM ", 6},
      {"TROT ", 2},
      {"SWIFT ", 4},
      {"FAST ", 12},
      {"LIGHTNING", 14}}},
    {"YOUR SPEED HAS NOW BEEN SET", "NOW RETURNING TO MAIN PROGRAM"},
};

constexpr double column_rounding_allowance = 1e-9;

// A key as the slider sees it: two codes, the extended pair or an ordinary code twice, so an
// ordinary key never equals an arrow.
struct SliderKey {
    std::uint8_t first = 0;
    std::uint8_t second = 0;
};

SliderKey read_slider_key() {
    SliderKey key;
    key.first = read_key();
    key.second = key.first == key_extended ? read_key() : key.first;
    return key;
}

bool is_extended(const SliderKey& key, std::uint8_t scan_code) {
    return key.first == key_extended && key.second == scan_code;
}

void draw_marker(int column) {
    go_to(column, slider_row);
    write_char(slider_marker);
}

// The difficulty scale stores cubes: a high target sits near the left end.
double cube_above_threshold(double value) {
    return value > 0.1 ? std::exp(3.0 * std::log(value)) : value;
}

double cube_root_above_threshold(double value) {
    return value > 0.1 ? std::exp(std::log(value) / 3.0) : value;
}

} // namespace

double run_slider(Settings& settings, const SliderLayout& layout, double start_fraction) {
    set_background(0);
    set_text_colour(9);

    clear_screen();
    go_to(layout.title_column, layout.title_row);
    write_text(layout.title_pieces[0]);
    set_text_colour(14);
    write_text(layout.title_pieces[1]);
    set_text_colour(9);
    write_text(layout.title_pieces[2]);
    go_to(layout.instruction_column, layout.instruction_row);
    write_text(layout.instruction);

    go_to(layout.label_column, 10);
    set_background(0);
    for (const SliderLabel& label : layout.labels) {
        set_text_colour(label.colour);
        write_text(label.text);
    }

    // A start value off the scale gives a column outside 10..62; go_to leaves the cursor where it
    // was for a column below 1, and the marker is then drawn there.
    // The allowance lets a fraction that came from column c give c again: the cube of a stored
    // cube root can miss it by a rounding error far below one column.
    int p = static_cast<int>(52.0 * start_fraction + 10.0 + column_rounding_allowance);

    set_background(0);
    set_text_colour(14);
    draw_marker(p);

    bool done = false;
    while (!done) {
        const SliderKey key = read_slider_key();
        const int old = p;
        if (is_extended(key, scan_left))
            p = p - 1;
        else if (is_extended(key, scan_right))
            p = p + 1;
        else
            done = true;
        // Also brings an off-scale start onto the scale, whatever the key.
        p = std::clamp(p, slider_first_column, slider_last_column);
        if (!done) {
            draw_marker(p);
            go_to(old, slider_row);
            write_char(' ');
            draw_marker(p);
        }
    }

    go_to(22, 19);
    write_text(layout.closing_lines[0]);
    go_to(21, 21);
    write_text(layout.closing_lines[1]);

    const double result = static_cast<double>(p - slider_first_column) / 52.0;

    delay_ms(700);
    apply_colours(settings);
    return result;
}

void select_difficulty(DrillState& state) {
    Settings& settings = state.settings;
    const double old = settings.target_success_rate;
    const double g = cube_above_threshold(old);
    const double f = run_slider(settings, difficulty_layout, 1.0 - g);
    const double x = 1.0 - f;
    const double target = cube_root_above_threshold(x);
    settings.target_success_rate = target;

    if (target - old > 0.01)
        state.question_level = 1;
    else if (old - target > 0.01)
        state.question_level = 4;
    state.current_level = state.question_level;
}

void select_speed(Settings& settings) {
    settings.game_speed = run_slider(settings, speed_layout, settings.game_speed);
}
