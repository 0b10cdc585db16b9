#pragma once
// The expanded controls menu behind the main-menu letter E: three switches and the two sliders.

struct DrillState;
struct Settings;

// Shows the menu, performs one chosen action and returns.
void expanded_controls_menu(DrillState& state);

// Each flips its switch and reports the new state on a screen of its own.
void toggle_blink(Settings& settings);
void toggle_sound(Settings& settings);
void toggle_chirp(Settings& settings);
