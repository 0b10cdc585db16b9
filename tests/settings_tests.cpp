// apply_colours: the colour scheme turned into console colours, on a black background and on a
// random contrasting one, with and without the kaleidoscope; and the settings screens as the
// main menu reaches them.
#include "support/headless_run.h"

#include "settings/settings.h"
#include "shell/start_up.h"

#include <gtest/gtest.h>

namespace {

struct Applied {
    int foreground = 0; // as the console now writes
    int background = 0;
    bool blink = false;
    int stored_foreground = 0; // settings.foreground_colour
};

Applied apply(int colour_scheme, std::uint64_t seed_offset) {
    console_start_headless();
    console().seed_offset = seed_offset;
    auto state = make_started_state();
    state->settings.colour_scheme = colour_scheme;
    set_text_colour(4 + 128); // something else beforehand
    set_background(3);
    apply_colours(*state);
    const std::uint8_t attribute = console().attribute;
    return {foreground_of(attribute), background_of(attribute), blinking(attribute),
            state->settings.foreground_colour};
}

Applied apply_scripted(int colour_scheme, std::initializer_list<double> uniforms) {
    console_start_headless();
    auto state = make_started_state();
    state->settings.colour_scheme = colour_scheme;
    script_uniforms(uniforms);
    apply_colours(*state);
    const std::uint8_t attribute = console().attribute;
    return {foreground_of(attribute), background_of(attribute), blinking(attribute),
            state->settings.foreground_colour};
}

constexpr std::uint64_t seeds = 300;

TEST(ApplyColours, BlackBackgroundSchemesGiveTheirForegroundOnBlack) {
    for (int scheme = 16; scheme <= 31; ++scheme) {
        if (scheme == 27) continue; // the kaleidoscope
        for (std::uint64_t seed = 0; seed < 20; ++seed) {
            const Applied applied = apply(scheme, seed);
            EXPECT_EQ(applied.foreground, scheme % 16) << scheme;
            EXPECT_EQ(applied.stored_foreground, scheme % 16) << scheme;
            EXPECT_EQ(applied.background, 0) << scheme;
            EXPECT_FALSE(applied.blink) << scheme;
        }
    }
    const Applied start = apply(31, 0);
    EXPECT_EQ(start.foreground, 15);
    EXPECT_EQ(start.background, 0);
}

// The background's low three bits always differ from the foreground's, so the text stays readable.
TEST(ApplyColours, ComplementarySchemesKeepTheForegroundOnAContrastingBackground) {
    for (int scheme = 0; scheme <= 15; ++scheme) {
        if (scheme == 11) continue;
        bool backgrounds_seen[8] = {};
        for (std::uint64_t seed = 0; seed < seeds; ++seed) {
            const Applied applied = apply(scheme, seed);
            EXPECT_EQ(applied.foreground, scheme) << scheme;
            EXPECT_EQ(applied.stored_foreground, scheme);
            EXPECT_NE(applied.background, scheme % 8) << scheme << " seed " << seed;
            backgrounds_seen[applied.background] = true;
        }
        int distinct = 0;
        for (const bool seen : backgrounds_seen) distinct += seen ? 1 : 0;
        EXPECT_EQ(distinct, 7) << scheme << ": every other background occurs";
    }
}

TEST(ApplyColours, KaleidoscopeOnBlackIsNeverBlack) {
    bool foregrounds_seen[16] = {};
    for (std::uint64_t seed = 0; seed < seeds; ++seed) {
        const Applied applied = apply(27, seed);
        EXPECT_GE(applied.foreground, 1);
        EXPECT_EQ(applied.background, 0);
        EXPECT_EQ(applied.stored_foreground, applied.foreground);
        foregrounds_seen[applied.foreground] = true;
    }
    for (int colour = 1; colour <= 15; ++colour) EXPECT_TRUE(foregrounds_seen[colour]) << colour;

    // The first draw is r, unused here; the second gives the foreground.
    EXPECT_EQ(apply_scripted(27, {0.0, 0.0}).foreground, 1);
    EXPECT_EQ(apply_scripted(27, {0.0, 0.9999}).foreground, 15);
}

TEST(ApplyColours, KaleidoscopeOnComplementaryMayBeAnyColourButDiffersFromItsBackground) {
    bool foregrounds_seen[16] = {};
    for (std::uint64_t seed = 0; seed < seeds; ++seed) {
        const Applied applied = apply(11, seed);
        EXPECT_NE(applied.background, applied.foreground % 8) << seed;
        EXPECT_EQ(applied.stored_foreground, applied.foreground);
        foregrounds_seen[applied.foreground] = true;
    }
    for (int colour = 0; colour <= 15; ++colour) EXPECT_TRUE(foregrounds_seen[colour]) << colour;
}

// k = 8 would put the background on the foreground's own low bits: it is drawn again.
TEST(ApplyColours, AnOffsetOfEightIsDrawnAgain) {
    const double k8 = 7.5 / 15.0; // random_int(15) = 7, k = 8
    const double k2 = 1.5 / 15.0; // random_int(15) = 1, k = 2
    const double r3 = 3.5 / 16.0; // random_int(16) = 3

    const Applied kaleidoscope = apply_scripted(11, {r3, k8, k8, k2});
    EXPECT_EQ(kaleidoscope.foreground, 3);
    EXPECT_EQ(kaleidoscope.background, 5);

    const Applied white = apply_scripted(15, {r3, k8, k2});
    EXPECT_EQ(white.foreground, 15);
    EXPECT_EQ(white.background, 1); // (15 + 2) mod 16

    const Applied offset_seven = apply_scripted(15, {r3, 6.5 / 15.0});
    EXPECT_EQ(offset_seven.background, (15 + 7) % 16 % 8);
}

TEST(ApplyColours, ReseedsFromTheClock) {
    // At the same moment the draws repeat, whatever was drawn in between; the random sequence
    // that follows restarts too.
    console_start_headless();
    auto state = make_started_state();
    state->settings.colour_scheme = 11;
    apply_colours(*state);
    const std::uint8_t first_attribute = console().attribute;
    const double after_first = random_real();
    for (int i = 0; i < 5; ++i) random_real();
    apply_colours(*state);
    EXPECT_EQ(console().attribute, first_attribute);
    EXPECT_EQ(random_real(), after_first);
}

// Each screen waits for its keys; a report's prompt drains what is already waiting, so the keys
// of each visit come later than the one before.
TEST(SettingsFromTheMainMenu, LettersCSEUAndHChangeTheirSettings) {
    console_start_headless();
    auto run = make_started_run();
    DrillState* state = &run->drill;
    script_keys("ec");                            // chirp switch
    script_keys(" ", 10'000);                     // its report
    script_keys(std::string("s\0Mx", 4), 20'000); // speed, one column faster
    script_keys("uPelican\rowl\r", 30'000);       // the teacher's word
    script_keys("hlark\r", 40'000);               // the open word
    script_keys("cy", 50'000);                    // yellow on black
    script_keys(std::string("e\0Dx", 4), 60'000); // F10: difficulty, left at once
    const RunResult result = run_headless([&] { main_loop(*run); });
    ASSERT_EQ(result.end, RunEnd::script_exhausted) << "back at the main menu";
    EXPECT_EQ(screen_row_trimmed(25), "Please enter your choice: (C, H, M, A, B, R, X or E)");
    const Settings& settings = state->settings;
    EXPECT_TRUE(settings.chirp_on);
    EXPECT_EQ(settings.game_speed, 27 / 52.0);
    EXPECT_EQ(settings.secret_word, "OWL");
    EXPECT_EQ(settings.open_secret_word, "LARK");
    EXPECT_EQ(settings.colour_scheme, 30);
    EXPECT_NEAR(settings.target_success_rate, 0.8325, 0.00005);
    EXPECT_EQ(run->access_code.entries, 1);
}

} // namespace
