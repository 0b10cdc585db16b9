#pragma once
// The settings record (kept in the drill, which reads it) and the start value that comes from the
// environment.

#include "drill/run_settings.h"

#include <string>

// The command name a program was started by: the last part of argv[0], or "brindlefax" when
// argv[0] is missing or empty.
std::string program_name_from(const char* argv0);

// The access code setting: BRINDLEFAX_ACCESS_CODE upper-cased, or "PELICAN" when unset or empty.
std::string access_code_from_environment();
