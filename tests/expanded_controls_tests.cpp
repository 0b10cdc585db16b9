// The expanded controls menu: its rows, the letters and extended keys it takes, one action per
// visit, and the three switches with their report screens.
#include "support/headless_run.h"

#include "settings/expanded_controls.h"

#include <gtest/gtest.h>

namespace {

// Drives expanded_controls_menu with scripted keys and checks the screen, the switches in the
// settings and the sound log it leaves. run_menu restarts the console for each visit, so screen
// and sounds belong to the latest visit, while the state passed in carries its switches from one
// visit to the next. How a run ended tells whether the menu returned or was still waiting, and the
// number of unread keys shows that it stopped after one action. Without later keys a visit to a
// switch stays at its report screen, where the text can be read.
struct MenuRun {
    RunResult result;
    std::size_t keys_left = 0;
};

// Keys at time 0 are read by the menu; later_keys come a second later, after any report screen
// has drained what was waiting.
MenuRun run_menu(DrillState& state, const std::string& keys, const std::string& later_keys = "") {
    // Clears away the screen, keys and sound log of an earlier visit; the state is not touched.
    console_start_headless();
    script_keys(keys);
    script_keys(later_keys, 1000);
    MenuRun run;
    run.result = run_headless([&] { expanded_controls_menu(state); });
    // Counted after the run, so it holds the keys that nobody read.
    run.keys_left = console().keys.size();
    return run;
}

std::string extended(std::uint8_t scan_code) {
    // The braces make a string of two characters, the 0 and the scan code. With parentheses the
    // same arguments would mean zero copies of the second, an empty string.
    return std::string{'\0', static_cast<char>(scan_code)};
}

int tones_started() {
    int count = 0;
    for (const SoundEvent& event : console().sound_events)
        if (event.kind == SoundEventKind::tone_on) ++count;
    return count;
}

void expect_menu_on_screen() {
    const std::string rows[] = {
        "Please choose one of the following:",
        "",
        "",
        "B: Toggle the blinking on or off",
        "D: Select Question Difficulty",
        "E: EasyListening: Toggle SOUNDS on/off",
        "S: SPEED selection for reaction time difficulty",
        "C: Chirp advises difficulty level: toggle on/off",
        "X: eXit this menu",
        "",
    };
    // Rows count from 1 and the array from 0. The last entry also checks that row 10, where the
    // reports and slider labels stand, is blank.
    for (int row = 1; row <= 10; ++row)
        EXPECT_EQ(screen_row_trimmed(row), rows[row - 1]) << "row " << row << "\n" << screen_dump();
}

TEST(ExpandedControlsMenu, ShowsItsRowsInTheColoursInForce) {
    auto state = make_started_state();
    console_start_headless();
    // Colour 3 is set before the menu opens, and attribute 0x03 on its rows shows that the menu
    // writes in the caller's colour instead of setting its own.
    set_text_colour(3);
    const RunResult waiting = run_headless([&] { expanded_controls_menu(*state); });
    ASSERT_EQ(waiting.end, RunEnd::script_exhausted);
    expect_menu_on_screen();
    EXPECT_EQ(attribute_at(1, 4), 0x03);
}

TEST(ExpandedControlsMenu, XReturnsWithoutAnyChangeOrReport) {
    for (const std::string key : {"X", "x"}) {
        auto state = make_started_state();
        // The later "b" would switch blinking off if the menu went on reading after X.
        const MenuRun run = run_menu(*state, key, "b");
        ASSERT_EQ(run.result.end, RunEnd::returned);
        EXPECT_EQ(run.keys_left, 1u);
        // Leaving by X does not clear the screen, so the rows are still there after the return.
        expect_menu_on_screen();
        EXPECT_EQ(state->settings.blink_attribute, 128);
        EXPECT_FALSE(state->settings.sound_on);
        EXPECT_FALSE(state->settings.chirp_on);
    }
}

// Each letter, in either case, runs one action and returns: the key after it stays unread.
TEST(ExpandedControlsMenu, EachLetterRunsOneActionAndReturns) {
    struct Case {
        std::string keys;
        int blink_attribute;
        bool sound_on;
        bool chirp_on;
        std::string screen_row_10; // the slider's labels; a report's key clears its screen
    };
    const Case cases[] = {
        {"b", 0, false, false, ""},
        {"B", 0, false, false, ""},
        {"e", 128, true, false, ""},
        {"c", 128, false, true, ""},
        {"C", 128, false, true, ""},
        {"d", 128, false, false, "        Real_Easy Easy  Loaf Normal Hard Tough Sweat Impossible"},
        {"S", 128, false, false, "         WORMSPEED POKEY SLOW MEDIUM TROT SWIFT FAST LIGHTNING"},
    };
    for (const Case& c : cases) {
        auto state = make_started_state();
        // The report screens take a key to continue, the sliders a key to end.
        const MenuRun run = run_menu(*state, c.keys + "q", "e");
        ASSERT_EQ(run.result.end, RunEnd::returned) << c.keys;
        // Of three scripted keys the last must be left over. A menu that stayed open after its
        // action would take that "e" and switch the sound.
        EXPECT_EQ(run.keys_left, 1u) << c.keys << ": one action per visit";
        EXPECT_EQ(state->settings.blink_attribute, c.blink_attribute) << c.keys;
        EXPECT_EQ(state->settings.sound_on, c.sound_on) << c.keys;
        EXPECT_EQ(state->settings.chirp_on, c.chirp_on) << c.keys;
        EXPECT_EQ(screen_row_trimmed(10), c.screen_row_10) << c.keys;
    }
}

TEST(SwitchReports, StandAtColumn28OfRow10WithThePromptOnRow23) {
    struct Case {
        std::string key;
        std::string report;
    };
    const Case cases[] = {
        {"b", "Blink has been turned OFF"},
        {"e", "Sound has been turned ON"},
        {"c", "Chirp (bell) has been turned ON"},
    };
    for (const Case& c : cases) {
        auto state = make_started_state();
        // No later key is given, so the run stops at the prompt with the report still up.
        const MenuRun run = run_menu(*state, c.key);
        ASSERT_EQ(run.result.end, RunEnd::script_exhausted) << "waiting at the prompt";
        // 27 spaces put the first letter of the report in column 28.
        EXPECT_EQ(screen_row_trimmed(10), std::string(27, ' ') + c.report);
        EXPECT_EQ(screen_row_trimmed(23), "Please press any key to continue:");
        for (const int row : {1, 4, 9, 11, 22, 24})
            EXPECT_EQ(screen_row_trimmed(row), "") << c.key << " row " << row;
    }

    // And back again.
    auto state = make_started_state();
    // Starts from the opposite positions, so the same three keys must now report the other
    // wording. One state serves the three visits because each key touches only its own switch.
    state->settings.blink_attribute = 0;
    state->settings.sound_on = true;
    state->settings.chirp_on = true;
    run_menu(*state, "b");
    EXPECT_EQ(screen_row_trimmed(10), std::string(27, ' ') + "Blink has been turned ON");
    run_menu(*state, "e");
    EXPECT_EQ(screen_row_trimmed(10), std::string(27, ' ') + "Sound has been turned OFF");
    run_menu(*state, "c");
    EXPECT_EQ(screen_row_trimmed(10), std::string(27, ' ') + "Chirp (bell) has been turned OFF");
}

TEST(SwitchReports, ThePromptBlinksRightAfterBlinkingIsSwitchedOn) {
    auto state = make_started_state();
    state->settings.blink_attribute = 0;
    run_menu(*state, "b");
    EXPECT_EQ(state->settings.blink_attribute, 128);
    // The new setting must be in force before the prompt is written: 128 plus foreground 15, where
    // a value read before the switch would give a steady prompt.
    EXPECT_TRUE(blinking(attribute_at(1, 23)));
    EXPECT_EQ(foreground_of(attribute_at(1, 23)), 15);

    // The second visit switches blinking off again, and its own prompt must already be steady.
    run_menu(*state, "b");
    EXPECT_EQ(state->settings.blink_attribute, 0);
    EXPECT_FALSE(blinking(attribute_at(1, 23)));
}

TEST(SwitchReports, TwoVisitsLeaveEachSwitchAsItWas) {
    auto state = make_started_state();
    // Each letter comes twice in a row, and the later space answers the report, so that every
    // visit returns before the next begins.
    for (const std::string key : {"b", "b", "e", "e", "c", "c"}) run_menu(*state, key, " ");
    EXPECT_EQ(state->settings.blink_attribute, 128);
    EXPECT_FALSE(state->settings.sound_on);
    EXPECT_FALSE(state->settings.chirp_on);
}

TEST(SwitchReports, OnlySwitchingSoundOnPlaysTheRisingSweep) {
    auto state = make_started_state();
    run_menu(*state, "e", " ");
    ASSERT_TRUE(state->settings.sound_on);
    const std::vector<SoundEvent>& events = console().sound_events;
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().kind, SoundEventKind::tone_on);
    EXPECT_EQ(events.front().frequency_hz, 19);
    // Both ends of the sweep count: 19 to 3000 Hz is 2982 tones. A second sweep, or a step of more
    // than one hertz, would change the number.
    EXPECT_EQ(tones_started(), 3000 - 19 + 1) << "once, one hertz at a time";
    EXPECT_EQ(events.back().kind, SoundEventKind::tone_off);
    // The sweep must not leave its last tone sounding.
    EXPECT_EQ(console().tone_hz, 0);

    run_menu(*state, "e", " ");
    EXPECT_FALSE(state->settings.sound_on);
    // The log was restarted with the visit, so the first visit's sweep is not in it.
    EXPECT_TRUE(console().sound_events.empty()) << "switching sound off is silent";

    // With sound off the silence of the other two switches would prove nothing.
    state->settings.sound_on = true; // the other switches stay silent with sound on
    run_menu(*state, "b", " ");
    run_menu(*state, "c", " ");
    EXPECT_TRUE(console().sound_events.empty());
}

// The 0 of an extended key redraws the menu and the scan code is then judged as a character.
TEST(ExpandedControlsMenu, ExtendedKeysAreJudgedByTheirScanCodes) {
    auto blink = make_started_state();
    // Scan code 66 is also the character code of B, so F8 acts as that letter; 67 and 68 below are
    // C and D in the same way.
    run_menu(*blink, extended(66), " "); // F8: B
    EXPECT_EQ(blink->settings.blink_attribute, 0);

    auto chirp = make_started_state();
    run_menu(*chirp, extended(67), " "); // F9: C
    EXPECT_TRUE(chirp->settings.chirp_on);

    auto difficulty = make_started_state();
    // The "q" ends the slider, whose closing message on row 19 tells which of the two sliders was
    // opened.
    run_menu(*difficulty, extended(68) + "q"); // F10: D
    EXPECT_EQ(screen_row_trimmed(19), std::string(21, ' ') + "Game DIFFICULTY has been set");

    auto speed = make_started_state();
    // The scan code of Delete is 83, the character code of S.
    run_menu(*speed, extended(scan_delete) + "q"); // Delete: S
    EXPECT_EQ(screen_row_trimmed(19), std::string(21, ' ') + "YOUR SPEED HAS NOW BEEN SET");
}

TEST(ExpandedControlsMenu, ArrowsAndOtherKeysRedrawTheMenu) {
    // The arrows' scan codes read as the letters K, M, H and P, which are not on the menu.
    const std::string unknown_keys[] = {extended(scan_left),
                                        extended(scan_right),
                                        extended(scan_up),
                                        extended(scan_down),
                                        "\r",
                                        " ",
                                        "a",
                                        "z",
                                        "1"};
    for (const std::string& keys : unknown_keys) {
        auto state = make_started_state();
        // First the key alone: the menu must be intact and still waiting, neither left nor
        // overwritten.
        const MenuRun waiting = run_menu(*state, keys);
        EXPECT_EQ(waiting.result.end, RunEnd::script_exhausted) << "still in the menu";
        expect_menu_on_screen();

        // Then the same key followed by a valid letter, which must still work. The state is
        // reused, so the three checks also show that the unknown key changed nothing in either
        // run.
        const MenuRun chosen = run_menu(*state, keys + "c", " ");
        EXPECT_EQ(chosen.result.end, RunEnd::returned);
        EXPECT_TRUE(state->settings.chirp_on);
        EXPECT_EQ(state->settings.blink_attribute, 128);
        EXPECT_FALSE(state->settings.sound_on);
    }
}

} // namespace
