#pragma once
// The title, second title and instruction screens, and the two line writers.

#include <string>
#include <string_view>

struct DrillState;

// The subject the screens name: the bank's own, else the shipped "Operating Systems", as the title
// screen writes it. In capitals with `space` for each space: the second title screen keeps the
// spaces ("OPERATING SYSTEMS"), the main menu has hyphens ("OPERATING-SYSTEMS"). Capitals are
// those of code page 437: a..z and the accented letters that have one.
std::string subject_name(const DrillState& state);
std::string subject_in_capitals(const DrillState& state, char space = ' ');

void write_banner_line(std::string_view text);
void write_indented_line(std::string_view text);
void title_screen(DrillState& state);
void second_title_screen(DrillState& state);
void instructions_screen(DrillState& state);
