#include "settings/secret_word.h"

#include "drill/drill_state.h"

// Placeholders until the secret-word screens land: return to the menu.
void enter_secret_word(DrillState&) {}
void enter_open_secret_word(DrillState&) {}
std::string upper_case(std::string_view text) { return std::string(text); }
