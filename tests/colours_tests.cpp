// The colour menu: its rows, the letters and what each does to colour_scheme, the background
// toggle, and the keys that redraw it.
#include "support/headless_run.h"

#include "settings/colours.h"

#include <gtest/gtest.h>

namespace {

struct ColourMenuRun {
    std::unique_ptr<DrillState> state;
    RunResult result;
};

ColourMenuRun run_colour_menu(int colour_scheme, const std::string& keys,
                              int blink_attribute = 128) {
    console_start_headless();
    ColourMenuRun run{make_started_state(), {}};
    run.state->settings.colour_scheme = colour_scheme;
    run.state->settings.blink_attribute = blink_attribute;
    script_keys(keys);
    run.result = run_headless([&] { choose_colours(run.state->settings); });
    return run;
}

TEST(ColourMenu, DrawsItsEntriesOnTheirRowsWithEmptyRowsBetweenTheGroups) {
    const ColourMenuRun run = run_colour_menu(31, "w");
    ASSERT_EQ(run.result.end, RunEnd::returned);
    const std::string expected[] = {
        "Please Choose a display color by first letter:",
        "[note: choice T is suggested for a color monitor]",
        "",
        "  White on Black",
        "  KALAIDASCOPE i.e. changing colors",
        "",
        "  Blue",
        "  Green",
        "  Cyan",
        "  Red",
        "  Magenta",
        "  Earth Brown",
        "  LightGray",
        "  DarkGray",
        "  Yellow",
        "",
        "  Toggle BACKGROUND between BLACK and COMPLEMENTARY",
        "",
    };
    for (int row = 1; row <= 18; ++row)
        EXPECT_EQ(screen_row_trimmed(row), expected[row - 1]) << "row " << row << "\n"
                                                              << screen_dump();
}

TEST(ColourMenu, FirstLettersBlinkInBrightWhiteOnlyWhileBlinkingIsOn) {
    for (const int blink_attribute : {128, 0}) {
        run_colour_menu(31, "w", blink_attribute);
        for (const int row : {4, 5, 7, 11, 15, 17}) {
            const std::uint8_t letter = attribute_at(3, row);
            EXPECT_EQ(foreground_of(letter), 15) << row;
            EXPECT_EQ(background_of(letter), 0) << row;
            EXPECT_EQ(blinking(letter), blink_attribute == 128) << row;
            EXPECT_EQ(attribute_at(4, row), 0x0F) << row;   // the rest: steady white on black
            EXPECT_EQ(attribute_at(1, row), letter) << row; // the two spaces go with the letter
        }
    }
}

TEST(ColourMenu, HeadingKeepsTheEnteringColoursUntilTheMenuIsRedrawn) {
    console_start_headless();
    auto state = make_started_state();
    set_text_colour(2);
    set_background(1);
    script_keys("w");
    run_headless([&] { choose_colours(state->settings); });
    EXPECT_EQ(attribute_at(1, 1), 0x12); // green on blue, as on entry

    console_start_headless();
    set_text_colour(2);
    set_background(1);
    script_keys("?w");
    run_headless([&] { choose_colours(state->settings); });
    EXPECT_EQ(attribute_at(1, 1), 0x0F); // the redraw follows the menu's own white on black
}

// A colour letter replaces the foreground choice and keeps the background mode.
TEST(ColourMenu, ColourLettersSetTheForegroundAndKeepTheBackgroundMode) {
    struct Case {
        int start;
        std::string keys;
        int expected;
    };
    const Case cases[] = {
        {3, "Y", 14},  {19, "Y", 30}, {31, "w", 31}, {15, "W", 15}, {31, "k", 27}, {0, "K", 11},
        {31, "b", 17}, {31, "G", 18}, {31, "c", 19}, {31, "R", 20}, {31, "m", 21}, {31, "E", 22},
        {31, "l", 23}, {31, "D", 24}, {7, "b", 1},   {27, "y", 30}, {11, "e", 6},
    };
    for (const Case& c : cases) {
        const ColourMenuRun run = run_colour_menu(c.start, c.keys);
        ASSERT_EQ(run.result.end, RunEnd::returned) << c.start << " " << c.keys;
        EXPECT_EQ(run.state->settings.colour_scheme, c.expected) << c.start << " " << c.keys;
        EXPECT_EQ(screen_row_trimmed(18), "") << "only T writes a Color: line";
    }
}

TEST(ColourMenu, AppliesTheChosenColoursBeforeReturning) {
    const ColourMenuRun run = run_colour_menu(31, "b");
    EXPECT_EQ(run.state->settings.foreground_colour, 1);
    EXPECT_EQ(console().attribute, 0x01); // blue on black, not blinking
}

TEST(ColourMenu, WhiteInComplementaryModeGivesWhiteOnAColouredBackground) {
    const ColourMenuRun run = run_colour_menu(3, "w");
    EXPECT_EQ(run.state->settings.colour_scheme, 15);
    EXPECT_EQ(foreground_of(console().attribute), 15);
    EXPECT_NE(background_of(console().attribute), 7);
}

TEST(ColourMenu, ToggleSwitchesTheBackgroundModeAndWritesTheNewScheme) {
    console_start_headless();
    auto state = make_started_state();

    script_keys("T");
    run_headless([&] { choose_colours(state->settings); });
    EXPECT_EQ(state->settings.colour_scheme, 15);
    EXPECT_EQ(screen_row_trimmed(18), "Color: 15");
    EXPECT_EQ(attribute_at(1, 18), 0x0F);
    EXPECT_EQ(attribute_at(8, 18), 0x0F);
    EXPECT_EQ(foreground_of(console().attribute), 15);
    EXPECT_NE(background_of(console().attribute), 7);

    script_keys("t");
    run_headless([&] { choose_colours(state->settings); });
    EXPECT_EQ(state->settings.colour_scheme, 31);
    EXPECT_EQ(screen_row_trimmed(18), "Color: 31");
    EXPECT_EQ(console().attribute, 0x0F);

    // The toggle keeps the foreground choice: cyan on black becomes cyan, complementary.
    const ColourMenuRun cyan = run_colour_menu(19, "T");
    EXPECT_EQ(cyan.state->settings.colour_scheme, 3);
    EXPECT_EQ(screen_row_trimmed(18), "Color: 3");
}

// The 0 of an extended key redraws the menu and its scan code is then judged as a character.
TEST(ColourMenu, ExtendedKeysAreJudgedByTheirScanCodes) {
    struct Case {
        std::uint8_t scan_code;
        int expected;
    };
    const Case cases[] = {
        {scan_left, 27},   // K: kaleidoscope
        {scan_right, 21},  // M: magenta
        {scan_home, 18},   // G: green
        {scan_insert, 20}, // R: red
    };
    for (const Case& c : cases) {
        const ColourMenuRun run =
            run_colour_menu(31, std::string{'\0', static_cast<char>(c.scan_code)});
        ASSERT_EQ(run.result.end, RunEnd::returned) << int(c.scan_code);
        EXPECT_EQ(run.state->settings.colour_scheme, c.expected) << int(c.scan_code);
    }
}

TEST(ColourMenu, OtherKeysRedrawTheMenuAndChangeNothing) {
    const std::string unknown_keys[] = {
        std::string{'\0', static_cast<char>(scan_delete)}, "\r", " ", "1", "a", "z", "#", "\x1b",
        std::string{'\0', static_cast<char>(scan_up)}};
    for (const std::string& keys : unknown_keys) {
        const ColourMenuRun waiting = run_colour_menu(31, keys);
        EXPECT_EQ(waiting.result.end, RunEnd::script_exhausted) << "still in the menu";
        EXPECT_EQ(waiting.state->settings.colour_scheme, 31);
        EXPECT_EQ(screen_row_trimmed(1), "Please Choose a display color by first letter:");
        EXPECT_EQ(screen_row_trimmed(18), "");

        const ColourMenuRun chosen = run_colour_menu(31, keys + "y");
        EXPECT_EQ(chosen.result.end, RunEnd::returned);
        EXPECT_EQ(chosen.state->settings.colour_scheme, 30);
    }
}

} // namespace
