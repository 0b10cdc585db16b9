#include "settings/settings.h"

#include "console/console.h"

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
