#pragma once
#include <string>
#include <string_view>
struct DrillState;
void enter_secret_word(DrillState& state);
void enter_open_secret_word(DrillState& state);
std::string upper_case(std::string_view text);
