/*
 * Offers the extra settings as a one-shot menu: it redraws until a listed letter is typed, carries
 * out that one action and returns. The three switches share a pattern: the report text is started,
 * the setting is flipped, the new state is written behind the text, and a key press closes the
 * screen. The changes are made directly in the caller's settings.
 */
#include "settings/expanded_controls.h"

#include "console/console.h"
#include "drill/display.h"
#include "drill/drill_state.h"
#include "drill/sound_cues.h"
#include "settings/slider.h"

#include <cstdint>
#include <string_view>

namespace {

// Expects an upper-case code. The search covers the six letters without the literal's closing
// null, so the 0 of an extended key is refused. A letter added here also needs a case in
// expanded_controls_menu, or it would just leave the menu.
bool is_expanded_menu_letter(std::uint8_t code) {
    return std::string_view("BDESCX").find(static_cast<char>(code)) != std::string_view::npos;
}

void draw_expanded_menu() {
    clear_screen();
    write_line("Please choose one of the following:");
    write_line();
    write_line();
    write_line("B: Toggle the blinking on or off");
    write_line("D: Select Question Difficulty");
    write_line("E: EasyListening: Toggle SOUNDS on/off");
    write_line("S: SPEED selection for reaction time difficulty");
    write_line("C: Chirp advises difficulty level: toggle on/off");
    write_line("X: eXit this menu");
}

// Leaves the cursor right behind the text, where write_on_off continues; nothing may move it in
// between.
void start_switch_report(std::string_view report) {
    clear_screen();
    go_to(28, 10);
    write_text(report);
}

void write_on_off(bool now_on) {
    write_text(now_on ? "ON" : "OFF");
}

void close_switch_report(const Settings& settings) {
    // Moves the key prompt to row 23, well away from the report on row 10.
    go_to(1, 23);
    wait_for_key(settings);
}

} // namespace

void expanded_controls_menu(DrillState& state) {
    std::uint8_t code = 0;
    // An extended key's 0 redraws the menu; its scan code is then judged like any other code.
    do {
        draw_expanded_menu();
        code = upper_case_key(read_key());
    } while (!is_expanded_menu_letter(code));

    switch (code) {
    case 'B':
        toggle_blink(state.settings);
        break;
    case 'D':
        select_difficulty(state);
        break;
    case 'E':
        toggle_sound(state.settings);
        break;
    case 'S':
        select_speed(state.settings);
        break;
    case 'C':
        toggle_chirp(state.settings);
        break;
    default: // X leaves without a change
        break;
    }
}

void toggle_blink(Settings& settings) {
    start_switch_report("Blink has been turned ");
    // Switches between 0 and 128, the amount added to a text colour to make it blink; any value
    // other than 0 counts as on.
    settings.blink_attribute = settings.blink_attribute == 0 ? 128 : 0;
    write_on_off(settings.blink_attribute != 0);
    // wait_for_key adds blink_attribute to its prompt, so it blinks at once when just switched on.
    close_switch_report(settings);
}

void toggle_sound(Settings& settings) {
    start_switch_report("Sound has been turned ");
    // Flipped before the report is completed, so the screen names the new state and the sweep
    // below plays only when sound has just been turned on.
    settings.sound_on = !settings.sound_on;
    write_on_off(settings.sound_on);
    // Lets the student hear that sound works.
    if (settings.sound_on) play_rising_sweep();
    close_switch_report(settings);
}

void toggle_chirp(Settings& settings) {
    start_switch_report("Chirp (bell) has been turned ");
    settings.chirp_on = !settings.chirp_on;
    write_on_off(settings.chirp_on);
    close_switch_report(settings);
}
