#pragma once
// The settings record (kept in the drill, which reads it) and the start value that comes from the
// environment.

#include "drill/run_settings.h"

#include <string>

// The access code setting: BRINDLEFAX_ACCESS_CODE upper-cased, or "PELICAN" when unset or empty.
std::string access_code_from_environment();
