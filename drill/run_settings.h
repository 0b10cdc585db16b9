#pragma once
// The options a student, parent or teacher can change during a run, and the two secret words.
// The drill reads them; the settings screens (settings/) change them.

#include <string>

struct Settings {
    int colour_scheme = 31; // mod 16: foreground choice (11 kaleidoscope); >= 16 black background
    int foreground_colour = 15; // the foreground now in use, set by apply_colours
    int blink_attribute = 128;  // 0 or 128, added to colours that are to blink
    bool sound_on = false;
    bool chirp_on = false;
    double target_success_rate = 0.83;
    double game_speed = 0.5; // 0.0 slowest .. 1.0 fastest
    std::string access_code = "PELICAN";
    std::string secret_word = "NO SECRET WORD HAS BEEN GIVEN";
    std::string open_secret_word = "NONE GIVEN";
    // The command that starts this program, named by the lockout's restart line.
    std::string program_name = "brindlefax";
    // What the lockout line says after "Terminating.  " where no command starts the program (the
    // browser page); empty: "Type <program_name> to restart this program".
    std::string restart_hint;
    // Whether blinking starts on (blink_attribute 128) or off: off for a user who asks for less
    // motion (the browser page); E > blink still turns it on.
    bool blink_at_start = true;
};

// Sets the console colours from colour_scheme, stores the foreground, reseeds the generator.
void apply_colours(Settings& settings);
