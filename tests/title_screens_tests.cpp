// The title, second title and instruction screens as the student sees them after their scrolling,
// and the sparkle that ends both title screens.
#include "support/headless_run.h"

#include "drill/display.h"
#include "shell/title_screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string title_line = "*         ***     Brindlefax : Practice Games      ***          *";
const std::string drill_line = "          KELDA Drill:   OPERATING SYSTEMS Games";

std::string spaces(int count) {
    return std::string(static_cast<std::size_t>(count), ' ');
}

// Compares all 25 trimmed rows, naming the first row that differs.
void expect_rows(const std::vector<std::string>& expected) {
    ASSERT_EQ(expected.size(), 25u);
    for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(screen_row_trimmed(row), expected[static_cast<std::size_t>(row - 1)])
            << "row " << row << "\n"
            << screen_dump();
}

std::size_t uniforms_left() {
    return console().scripted_uniforms.size();
}

// Scripts the same column and colour draw for the given number of sparkle steps.
void script_sparkle_steps(int steps, double column_draw, double colour_draw) {
    for (int i = 0; i < steps; ++i) script_uniforms({column_draw, colour_draw});
}

struct TitleScreens : ::testing::Test {
    void SetUp() override { console_start_headless(); }
    std::unique_ptr<DrillState> state = make_started_state();
};

TEST_F(TitleScreens, TitleScreenRowsAfterItsScrollWithTheTopLineRedrawnAtColumn4) {
    script_key('k');
    const RunResult result = run_headless([&] { title_screen(*state); });
    ASSERT_EQ(result.end, RunEnd::returned);

    expect_rows({
        spaces(3) + title_line,
        "",
        spaces(4) + spaces(25) + "12/21/92 Monday release",
        "",
        "    It`s important to know this Operating Systems exercise has",
        "",
        spaces(25) + "VARIABLE DIFFICULTY",
        "",
        spaces(25) + "for the purpose of",
        "",
        spaces(29) + "CHALLENGING",
        "",
        "     anyone, by increasing in difficulty to whatever level of experience the",
        "     person has reached, but with an attempt to adjust difficulty, so as to",
        "",
        spaces(27) + "NOT FRUSTRATE",
        "",
        "     a person by becoming MORE DIFFICULT than their current experience level.",
        "",
        "     Thus if you should stumble into some very hard looking questions, don`t",
        "     worry: just PRESS THE RETURN KEY  if the question looks too hard;",
        "     the system is measuring your experience to set a difficulty level.",
        "",
        "Press any key to continue",
        "",
    });
    // The trailing space of the CHALLENGING line is written (in yellow) like the rest.
    EXPECT_EQ(screen_row(11).substr(29, 12), "CHALLENGING ");
}

TEST_F(TitleScreens, TitleScreenColoursAndTheOneBlinkingPartOfTheWorryRow) {
    script_key('k');
    run_headless([&] { title_screen(*state); });

    const int blink_first = 18; // "     worry: just " is 17 columns
    const int blink_last = blink_first + 19;
    for (int column = 1; column <= 80; ++column) {
        const std::uint8_t attribute = attribute_at(column, 21);
        if (column >= blink_first && column <= blink_last) {
            EXPECT_EQ(attribute, 0x82) << "column " << column; // green, blinking, on black
        } else {
            EXPECT_FALSE(blinking(attribute)) << "column " << column;
        }
    }
    EXPECT_EQ(attribute_at(blink_first - 1, 21), 0x0E);
    EXPECT_EQ(attribute_at(blink_last + 1, 21), 0x0E);
    EXPECT_EQ(attribute_at(blink_last + 2, 21), 0x0E);

    for (int column = 4; column <= 68; ++column) EXPECT_EQ(attribute_at(column, 1), 0x0E) << column;
    EXPECT_EQ(attribute_at(5, 5), 0x0E);
    EXPECT_EQ(attribute_at(30, 16), 0x0E);

    // The prompt is in the foreground colour plus the blink attribute; the cursor waits below
    // the text, in yellow, for the caller's prompt.
    for (int column = 1; column <= 25; ++column)
        EXPECT_EQ(attribute_at(column, 24), 0x8F) << column;
    EXPECT_EQ(console().cursor_column, 1);
    EXPECT_EQ(console().cursor_row, 24);
    EXPECT_EQ(console().attribute & 0x8F, 0x0E);
}

TEST_F(TitleScreens, PromptsAreSteadyWhenBlinkingIsOffAndFollowTheForegroundColour) {
    state->settings.blink_attribute = 0;
    state->settings.colour_scheme = 16 + 10; // light green on black
    script_key('k');
    run_headless([&] { title_screen(*state); });
    for (int column = 1; column <= 25; ++column)
        EXPECT_EQ(attribute_at(column, 24), 0x0A) << column;
    EXPECT_EQ(attribute_at(18, 21), 0x82); // colour 130 is blinking green by itself

    console_start_headless();
    script_key('k');
    run_headless([&] { second_title_screen(*state); });
    for (int column = 1; column <= 25; ++column)
        EXPECT_EQ(attribute_at(column, 24), 0x0A) << column;
}

TEST_F(TitleScreens, SecondTitleScreenRowsAfterItsTwoScrolls) {
    script_key('k');
    const RunResult result = run_headless([&] { second_title_screen(*state); });
    ASSERT_EQ(result.end, RunEnd::returned);

    std::vector<std::string> expected(25, "");
    expected[0] = spaces(3) + drill_line;
    expected[2] = spaces(4) + spaces(23) + "12/21/92 Monday release";
    expected[21] = " DIFFICULTY is ADJUSTED to CHALLENGE WITHOUT FRUSTRATING the user. Beginners";
    expected[22] = " see easier material, but feedback will challenge experts appropriately";
    expected[23] = "Press any key to continue";
    expect_rows(expected);

    for (int column = 4; column <= 58; ++column) EXPECT_EQ(attribute_at(column, 1), 0x0E) << column;
    EXPECT_EQ(attribute_at(5, 22), 0x0F);
    EXPECT_EQ(attribute_at(30, 3), 0x0F);
    for (int column = 1; column <= 25; ++column)
        EXPECT_EQ(attribute_at(column, 24), 0x8F) << column;
    EXPECT_EQ(console().cursor_column, 1);
    EXPECT_EQ(console().cursor_row, 24);
    EXPECT_EQ(console().attribute & 0x8F, 0x0E);
}

TEST_F(TitleScreens, AKeyEndsEachSparkleAtOnceAndIsLeftForThePrompt) {
    struct Case {
        const char* name;
        void (*screen)(DrillState&);
    };
    const Case cases[] = {{"title", title_screen}, {"second title", second_title_screen}};
    for (const Case& c : cases) {
        console_start_headless();
        script_key('q', 500);
        const RunResult during = run_headless([&] { c.screen(*state); });
        ASSERT_EQ(during.end, RunEnd::returned) << c.name;
        EXPECT_LE(console_now_ms(), 501u) << c.name;
        ASSERT_EQ(console().keys.size(), 1u) << c.name;
        EXPECT_EQ(console().keys.front().code, 'q') << c.name;

        // The same key satisfies the prompt, which is written and cleared at once.
        const std::uint64_t before_prompt = console_now_ms();
        const RunResult prompt = run_headless([&] { wait_for_key(*state); });
        EXPECT_EQ(prompt.end, RunEnd::returned) << c.name;
        EXPECT_TRUE(console().keys.empty()) << c.name;
        EXPECT_EQ(console_now_ms(), before_prompt) << c.name;
        EXPECT_EQ(screen_dump(), std::string(25, '\n')) << c.name;
    }
}

TEST_F(TitleScreens, WithoutAKeyThePromptOfTheFollowingWaitCoversTheShortPrompt) {
    const RunResult result = run_headless([&] {
        title_screen(*state);
        wait_for_key(*state);
    });
    ASSERT_EQ(result.end, RunEnd::script_exhausted); // the prompt waits
    EXPECT_EQ(screen_row_trimmed(24), "Please press any key to continue:");
    EXPECT_EQ(screen_row_trimmed(23), "");
    EXPECT_EQ(screen_row_trimmed(25), "");
    for (int column = 1; column <= 33; ++column)
        EXPECT_EQ(attribute_at(column, 24), 0x8F) << column;
}

// Without a key the sparkles run to their step limits: every step draws a column and a colour.
// apply_colours draws once for the white-on-black scheme before the title's sparkle starts.
TEST_F(TitleScreens, SparklesEndByThemselvesAfterTheirStepLimits) {
    script_uniforms({0.5}); // apply_colours
    script_sparkle_steps(16999, 0.5, 0.5);
    script_uniforms({0.25, 0.75, 0.125});
    const RunResult title = run_headless([&] { title_screen(*state); });
    ASSERT_EQ(title.end, RunEnd::returned);
    EXPECT_EQ(uniforms_left(), 3u);
    EXPECT_EQ(screen_row_trimmed(1), spaces(3) + title_line);

    console_start_headless();
    script_sparkle_steps(8999, 0.5, 0.5);
    script_uniforms({0.25, 0.75, 0.125});
    const RunResult second = run_headless([&] { second_title_screen(*state); });
    ASSERT_EQ(second.end, RunEnd::returned);
    EXPECT_EQ(uniforms_left(), 3u);
    EXPECT_EQ(screen_row_trimmed(1), spaces(3) + drill_line);
}

// The pacing: a few seconds with no key, the second title's in proportion to its step limit.
TEST_F(TitleScreens, SparkleDurationsWithoutAKey) {
    run_headless([&] { title_screen(*state); });
    const std::uint64_t title_ms = console_now_ms();
    EXPECT_GE(title_ms, 2000u);
    EXPECT_LE(title_ms, 6000u);

    console_start_headless();
    run_headless([&] { second_title_screen(*state); });
    const std::uint64_t second_ms = console_now_ms();
    const double expected_ms = static_cast<double>(title_ms) * 8999.0 / 16999.0;
    EXPECT_NEAR(static_cast<double>(second_ms), expected_ms, expected_ms * 0.02);
}

// Each step draws the column first, then the colour. On the second title the columns 59..63
// lie past the redrawn text, so the last step's colour stays visible on a space there; black
// is one of the colours a step may draw.
TEST_F(TitleScreens, SecondTitleSparkleDrawsColumnThenColourAndPadsWithSpaces) {
    struct Case {
        int column;
        int colour;
    };
    const Case cases[] = {{60, 9}, {63, 0}, {59, 15}};
    for (const Case& c : cases) {
        console_start_headless();
        const double column_draw = (c.column - 11 + 0.5) / 53.0;
        const double colour_draw = (c.colour + 0.5) / 16.0;
        script_sparkle_steps(8999, column_draw, colour_draw);
        run_headless([&] { second_title_screen(*state); });
        EXPECT_EQ(char_at(c.column, 1), ' ') << c.column;
        EXPECT_EQ(attribute_at(c.column, 1), c.colour) << c.column; // on black, steady
    }
}

TEST_F(TitleScreens, InstructionsScreenRowsColoursAndCursor) {
    write_text("left over from the screen before");
    const RunResult result = run_headless([&] { instructions_screen(*state); });
    ASSERT_EQ(result.end, RunEnd::returned);

    std::vector<std::string> expected(25, "");
    expected[1] = "        Please start with choice: M (for Multiple choice)";
    expected[3] = "     This is because some people have found the games to be";
    expected[4] = "       excessively difficult and confusing (e.g. my wife)";
    expected[6] = "  If you choose the Multiple choice version, then you must press either";
    expected[8] = spaces(23) + "1    2     or    3";
    expected[10] = spaces(16) + "corresponding to your answer choice";
    expected[12] = "      You may change to a game format or back to multiple choice";
    expected[13] = "           on any question by typing the symbol:";
    expected[15] = spaces(25) + "#";
    expected[17] = "           which is a SHIFT-3 on most keyboards";
    expected[19] = "         Good Luck! and have fun. May you learn lots!";
    expect_rows(expected);

    // Written in the colours in force (yellow here), the good-luck line in green.
    EXPECT_EQ(attribute_at(9, 2), 0x0E);
    EXPECT_EQ(attribute_at(26, 16), 0x0E);
    for (int column = 1; column <= 53; ++column)
        EXPECT_EQ(attribute_at(column, 20), 0x02) << column;
    EXPECT_EQ(console().cursor_column, 1);
    EXPECT_EQ(console().cursor_row, 22);
    EXPECT_EQ(console().attribute & 0x8F, 0x0F);
}

TEST(LineWriters, BannerAddsOneSpaceAndIndentedFourThenEndTheLine) {
    console_start_headless();
    write_banner_line("abc");
    write_indented_line("xyz");
    write_banner_line("");
    write_text("next");
    EXPECT_EQ(screen_row_trimmed(1), " abc");
    EXPECT_EQ(screen_row_trimmed(2), "    xyz");
    EXPECT_EQ(screen_row_trimmed(3), "");
    EXPECT_EQ(screen_row_trimmed(4), "next");
}

} // namespace
