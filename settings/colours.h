#pragma once
// The colour menu behind the main-menu letter C.

#include <string_view>

struct Settings;

// Lets the student choose a foreground, the kaleidoscope or the background mode, then applies it.
void choose_colours(Settings& settings);

// One menu line: two spaces, the first letter highlighted (blinking when blinking is on), the rest
// in white.
void write_menu_entry(const Settings& settings, std::string_view text);
