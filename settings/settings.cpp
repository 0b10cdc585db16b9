#include "settings/settings.h"

#include "console/console.h"
#include "drill/drill_state.h"

#include <cstdlib>
#include <string_view>

std::string access_code_from_environment() {
    const char* value = std::getenv("BRINDLEFAX_ACCESS_CODE");
    if (value == nullptr || *value == '\0') return "PELICAN";
    std::string code = value;
    for (char& ch : code) ch = static_cast<char>(upper_case_key(static_cast<std::uint8_t>(ch)));
    return code;
}

std::string program_name_from(const char* argv0) {
    const std::string_view path = argv0 != nullptr ? argv0 : "";
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return name.empty() ? "brindlefax" : std::string(name);
}

void apply_colours(DrillState& state) {
    Settings& settings = state.settings;
    randomize();
    const int r = random_int(16);
    const int choice = settings.colour_scheme % 16;
    if (settings.colour_scheme > 15) {
        set_background(0);
        settings.foreground_colour = choice != 11 ? choice : random_int(15) + 1;
        set_text_colour(settings.foreground_colour);
        return;
    }
    int k = random_int(15) + 1;
    while (k == 8) k = random_int(15) + 1;
    if (choice != 11) {
        settings.foreground_colour = choice;
        set_text_colour(settings.foreground_colour);
        set_background((settings.colour_scheme + k) % 16);
    } else {
        settings.foreground_colour = r;
        set_text_colour(r);
        set_background((r + k) % 16);
    }
}
