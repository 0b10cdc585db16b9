#pragma once
// The title, second title and instruction screens, and the two line writers.

#include <string_view>

struct DrillState;

void write_banner_line(std::string_view text);
void write_indented_line(std::string_view text);
void title_screen(DrillState& state);
void second_title_screen(DrillState& state);
void instructions_screen(DrillState& state);
