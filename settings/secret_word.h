#pragma once
// The parent/teacher secret word behind the access code (menu letter U) and the open secret word
// that can be given once without it (menu letter H).

#include <cstdint>
#include <string>
#include <string_view>

struct DrillState;
struct Settings;

// The access code as it is being typed, and how many entries this run has made.
struct AccessCodeEntry {
    std::int16_t entries = 0;
    std::string typed; // wiped as soon as it has been compared
};

// Asks for the access code and, when it is right, takes a new secret word. Ends the program with
// exit code 77 after a wrong code once more than five entries have been made in this run.
void enter_secret_word(DrillState& state, AccessCodeEntry& access);

// Takes the open secret word, unless one has already been given in this run.
void enter_open_secret_word(Settings& settings);

// A copy of text with a..z replaced by A..Z and every other character unchanged.
std::string upper_case(std::string_view text);
