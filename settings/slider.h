#pragma once
// The marker scale shared by the difficulty and speed screens, and those two screens.

#include <array>
#include <string_view>

struct DrillState;
struct Settings;

// One label of a scale, in its own colour.
struct SliderLabel {
    std::string_view text;
    int colour = 15;
};

// Everything that differs between the two marker screens.
struct SliderLayout {
    int title_column = 1;
    int title_row = 5;
    std::array<std::string_view, 3> title_pieces{}; // colours 9, 14, 9
    int instruction_column = 1;
    int instruction_row = 7;
    std::string_view instruction;
    int label_column = 1; // the labels stand on row 10
    std::array<SliderLabel, 8> labels{};
    std::array<std::string_view, 2> closing_lines{}; // at (22, 19) and (21, 21)
};

// The marker's columns on row 12; position p stands for the fraction (p - 10) / 52.
inline constexpr int slider_first_column = 10;
inline constexpr int slider_last_column = 62;
inline constexpr int slider_row = 12;
inline constexpr std::uint8_t slider_marker = 24; // upward arrow

// Lets the student move the marker with the arrow keys from start_fraction until any other key,
// and returns the fraction of the final position. Puts the display colours back before returning.
double run_slider(Settings& settings, const SliderLayout& layout, double start_fraction);

// Sets target_success_rate from the difficulty scale; a clear move restarts the question level.
void select_difficulty(DrillState& state);

// Sets game_speed from the speed scale.
void select_speed(Settings& settings);
