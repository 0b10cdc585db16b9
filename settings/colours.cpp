/*
 * Shows the colour menu until a valid letter is typed, changes the stored colour scheme and
 * applies it. The scheme is one number: the remainder modulo 16 is the foreground choice, and 16
 * or more marks the other background mode. A colour letter therefore replaces only the lower part,
 * and the toggle only the upper.
 */
#include "settings/colours.h"

#include "console/console.h"
#include "drill/drill_state.h"

#include <optional>

namespace {

// The foreground choice of a colour letter; 11 is the kaleidoscope, not light cyan.
std::optional<int> foreground_choice(std::uint8_t letter) {
    // Expects an upper-case letter. The toggle letter yields no value here like any unknown key,
    // so the caller has to test for it separately.
    switch (letter) {
    case 'W':
        return 15;
    case 'K':
        return 11;
    case 'B':
        return 1;
    case 'G':
        return 2;
    case 'C':
        return 3;
    case 'R':
        return 4;
    case 'M':
        return 5;
    case 'E':
        return 6;
    case 'L':
        return 7;
    case 'D':
        return 8;
    case 'Y':
        return 14;
    default:
        return std::nullopt;
    }
}

constexpr std::uint8_t toggle_letter = 'T';

// The first letter of each entry is the key to press, so it must agree with foreground_choice or
// toggle_letter: "Earth Brown" is chosen by E, which gives 6.
void draw_colour_menu(const Settings& settings) {
    clear_screen();
    write_line("Please Choose a display color by first letter:");
    write_line("[note: choice T is suggested for a color monitor]");
    write_line();
    write_menu_entry(settings, "White on Black");
    write_menu_entry(settings, "KALAIDASCOPE i.e. changing colors");
    write_line();
    write_menu_entry(settings, "Blue");
    write_menu_entry(settings, "Green");
    write_menu_entry(settings, "Cyan");
    write_menu_entry(settings, "Red");
    write_menu_entry(settings, "Magenta");
    write_menu_entry(settings, "Earth Brown");
    write_menu_entry(settings, "LightGray");
    write_menu_entry(settings, "DarkGray");
    write_menu_entry(settings, "Yellow");
    write_line();
    write_menu_entry(settings, "Toggle BACKGROUND between BLACK and COMPLEMENTARY");
    set_background(0);
    set_text_colour(15);
}

} // namespace

void write_menu_entry(const Settings& settings, std::string_view text) {
    // The blink attribute is added to white: 0 gives a steady 15, 128 gives 143.
    set_text_colour(settings.blink_attribute + 15);
    set_background(0);
    write_text("  ");
    if (!text.empty()) write_char(upper_case_key(static_cast<std::uint8_t>(text.front())));
    set_text_colour(15);
    set_background(0);
    // An empty text has no first letter to split off, so it is written as it is and yields just
    // the indent and a line end.
    write_line(text.empty() ? text : text.substr(1));
}

void choose_colours(Settings& settings) {
    std::uint8_t letter = 0;
    std::optional<int> choice;
    // An extended key's 0 redraws the menu; its scan code is then judged like any other code.
    for (;;) {
        draw_colour_menu(settings);
        letter = upper_case_key(read_key());
        choice = foreground_choice(letter);
        if (choice || letter == toggle_letter) break;
    }

    if (choice) {
        // Integer division keeps the background part: with scheme 30, base is 16, and choosing B
        // gives 17.
        const int base = (settings.colour_scheme / 16) * 16;
        settings.colour_scheme = base + *choice;
    } else {
        // Toggling keeps the foreground: 14 becomes 30, and 30 becomes 14 again.
        if (settings.colour_scheme > 15)
            settings.colour_scheme %= 16;
        else
            settings.colour_scheme += 16;
        write_text("Color: ");
        write_number(settings.colour_scheme);
        write_line();
    }
    apply_colours(settings);
}
