/*
 * Copies the variable's text before upper-casing it byte by byte, so the environment itself stays
 * as it was.
 */
#include "settings/settings.h"

#include "console/console.h"

#include <cstdlib>

std::string access_code_from_environment() {
    const char* value = std::getenv("BRINDLEFAX_ACCESS_CODE");
    if (value == nullptr || *value == '\0') return "PELICAN";
    std::string code = value;
    for (char& ch : code) ch = static_cast<char>(upper_case_key(static_cast<std::uint8_t>(ch)));
    return code;
}
