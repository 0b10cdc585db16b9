// The headless console's screen model: the operations every screen relies on.
#include "console/console.h"

#include <gtest/gtest.h>

namespace {

// The tests count on a fresh start before each of them: cursor at the top left, virtual clock at
// 0, and no scripted keys, sound events or key feed left over from the test before.
class ConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override { console_start_headless(); }
};

TEST_F(ConsoleTest, StartsYellowOnBlackAndMonochromeStartsBrightWhite) {
    EXPECT_EQ(attribute_at(1, 1), 0x0E);
    console_start_headless(false);
    EXPECT_EQ(attribute_at(1, 1), 0x0F);
}

// Screen rows are strings counted from 0, so substr(74) starts at column 75. From there six
// letters fit in columns 75 to 80, and g and h go on to row 2.
TEST_F(ConsoleTest, WritingWrapsAfterColumn80AndScrollsBelowRow25) {
    go_to(75, 1);
    write_text("abcdefgh");
    EXPECT_EQ(screen_row_trimmed(1).substr(74), "abcdef");
    EXPECT_EQ(screen_row_trimmed(2), "gh");
    go_to(1, 25);
    write_text("bottom");
    go_to(78, 25);
    write_text("xyz"); // z fills column 80, so the cursor wraps and the screen scrolls
    EXPECT_EQ(screen_row_trimmed(24).substr(0, 6), "bottom");
    EXPECT_EQ(screen_row_trimmed(24).substr(77), "xyz");
    EXPECT_EQ(screen_row_trimmed(25), "");
    EXPECT_EQ(console().cursor_row, 25);
    EXPECT_EQ(console().cursor_column, 1);
    EXPECT_EQ(screen_row_trimmed(1), "gh");
}

TEST_F(ConsoleTest, ControlCodesMoveTheCursorAndRingTheBell) {
    go_to(10, 5);
    // Backspace moves the cursor without erasing. After a and b in columns 10 and 11, two of them
    // lead back to 10, where X replaces a and b stays.
    write_text("ab\b\bX");
    EXPECT_EQ(screen_row_trimmed(5), "         Xb");
    // Carriage return goes to column 1 of the same row and line feed goes down in the same column,
    // so after Y in column 1 the Z lands in column 2 of row 6.
    write_text("\rY\nZ");
    EXPECT_EQ(screen_row_trimmed(5), "Y        Xb");
    EXPECT_EQ(screen_row_trimmed(6), " Z");
    go_to(1, 7);
    write_text("\b");
    EXPECT_EQ(console().cursor_column, 1); // never past column 1
    write_char(7);
    ASSERT_EQ(console().sound_events.size(), 1u);
    EXPECT_EQ(console().sound_events[0].kind, SoundEventKind::bell);
    EXPECT_EQ(char_at(1, 7), ' ');
}

TEST_F(ConsoleTest, LineFeedOnRow25Scrolls) {
    go_to(1, 1);
    write_text("top");
    go_to(4, 25);
    write_text("\n");
    EXPECT_EQ(console().cursor_row, 25);
    EXPECT_EQ(console().cursor_column, 4);
    EXPECT_EQ(screen_row_trimmed(1), "");
}

TEST_F(ConsoleTest, GoToOffScreenLeavesTheCursor) {
    go_to(5, 6);
    // The first four targets miss one bound by one, and the last misses both. A refused move
    // leaves both coordinates alone; nothing is clamped to the edge.
    for (auto [column, row] : {std::pair{0, 1}, {81, 1}, {1, 0}, {1, 26}, {-10, 30}}) {
        go_to(column, row);
        EXPECT_EQ(console().cursor_column, 5);
        EXPECT_EQ(console().cursor_row, 6);
    }
}

TEST_F(ConsoleTest, DeleteLineMovesRowsUpAndBlanksRow25) {
    // Each row holds its own number, so the text found on a row later tells which row it came
    // from: row 10 showing 11 means one step up.
    for (int row = 1; row <= 25; ++row) {
        go_to(1, row);
        write_number(row);
    }
    go_to(3, 10);
    delete_line();
    EXPECT_EQ(screen_row_trimmed(9), "9");
    EXPECT_EQ(screen_row_trimmed(10), "11");
    EXPECT_EQ(screen_row_trimmed(24), "25");
    EXPECT_EQ(screen_row_trimmed(25), "");
}

TEST_F(ConsoleTest, ColoursSetForegroundBlinkAndThreeBitBackground) {
    set_background(15); // only the low three bits count
    // 130 is 128 for blinking plus colour 2. With background 15 cut to 7 and placed in bits 4 to
    // 6, the attribute is 0x80 + 0x70 + 2 = 0xF2.
    set_text_colour(130);
    write_text("g");
    EXPECT_EQ(attribute_at(1, 1), 0x80 | 0x70 | 2);
    set_text_colour(4); // the background stays
    write_text("r");
    EXPECT_EQ(attribute_at(2, 1), 0x70 | 4);
    clear_screen();
    EXPECT_EQ(background_of(attribute_at(80, 25)), 7);
    EXPECT_EQ(console().cursor_column, 1);
    EXPECT_EQ(console().cursor_row, 1);
}

TEST_F(ConsoleTest, WriteLineAfterAFullRowLeavesAnEmptyRow) {
    write_line(std::string(80, 'x'));
    EXPECT_EQ(console().cursor_row, 3);
}

TEST_F(ConsoleTest, ScriptedKeysWaitForTheirTimeAndEndTheRunWhenUsedUp) {
    script_key('a', 0);
    script_key('b', 500);
    EXPECT_TRUE(key_pressed());
    EXPECT_EQ(read_key(), 'a');
    EXPECT_FALSE(key_pressed());
    delay_ms(499);
    EXPECT_FALSE(key_pressed());
    EXPECT_EQ(read_key(), 'b'); // waiting takes virtual time
    EXPECT_EQ(console_now_ms(), 500u);
    EXPECT_THROW(read_key(), ScriptExhausted);
}

// A simulated student answers what the screen shows: the feed is asked only when the program
// waits for a key and the script is used up, and its key's time is waited for.
TEST_F(ConsoleTest, AKeyFeedGivesTheKeysAfterTheScriptUntilItHasNone) {
    script_key('a');
    std::vector<std::string> seen; // what was on the screen each time the feed was asked
    std::string feed_keys = "bc";
    feed_keys_from([&]() -> std::optional<ScriptedKey> {
        seen.push_back(screen_row_trimmed(1));
        if (feed_keys.empty()) return std::nullopt;
        const auto code = static_cast<std::uint8_t>(feed_keys.front());
        feed_keys.erase(0, 1);
        // The key is due 250 ms after the ask, so two fed keys bring the clock to 250 and then
        // 500.
        return ScriptedKey{code, console_now_ms() + 250};
    });
    EXPECT_EQ(read_key(), 'a');
    EXPECT_TRUE(seen.empty()) << "the script's own keys come first";
    write_text("Question one");
    EXPECT_FALSE(key_pressed()) << "only a wait for a key asks the feed";
    discard_waiting_keys();
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(read_key(), 'b');
    EXPECT_EQ(console_now_ms(), 250u);
    go_to(1, 1);
    write_text("Question two");
    EXPECT_EQ(read_key(), 'c');
    EXPECT_EQ(console_now_ms(), 500u);
    EXPECT_THROW(read_key(), ScriptExhausted);
    // Three asks for two keys: the last one returned nothing and ended the run, with Question two
    // still on the screen.
    EXPECT_EQ(seen, (std::vector<std::string>{"Question one", "Question two", "Question two"}));

    console_start_headless();
    EXPECT_THROW(read_key(), ScriptExhausted) << "a new start has no feed";
}

TEST_F(ConsoleTest, ReadLineEchoesAndEditsAndStopsAt126) {
    script_keys("abc\bd\r");
    EXPECT_EQ(read_line(), "abd");
    EXPECT_EQ(screen_row_trimmed(1), "abd");
    // Escape throws away what was typed so far. The hex escape ends at the o, which is no hex
    // digit.
    script_keys("xyz\x1bok\r");
    EXPECT_EQ(read_line(), "ok");
    script_keys(std::string(130, 'q') + "\r");
    EXPECT_EQ(read_line().size(), 126u);
}

TEST_F(ConsoleTest, ReadLineDropsExtendedKeysAndErasesAcrossTheRowEnd) {
    // a, b and c fill columns 78 to 80 and d goes to row 4. The extended key adds nothing, so two
    // backspaces take back d and then c, across the row end.
    go_to(78, 3);
    script_keys("abc");
    script_extended_key(75, 0);
    script_keys("d\b\b\r");
    EXPECT_EQ(read_line(), "ab");
    EXPECT_EQ(screen_row(3).substr(77), "ab ");
    EXPECT_EQ(screen_row_trimmed(4), "");
    go_to(79, 6);
    script_keys("wxyz\x1b\r");
    EXPECT_EQ(read_line(), "");
    EXPECT_EQ(screen_row_trimmed(6), "");
    EXPECT_EQ(screen_row_trimmed(7), "");
}

TEST_F(ConsoleTest, TonesAtOrBelow18HzChangeNothing) {
    tone_on(440);
    // 18 Hz gives no event and leaves the 440 Hz tone on, so the list holds just that tone and its
    // end.
    tone_on(18);
    delay_ms(20);
    tone_off();
    ASSERT_EQ(console().sound_events.size(), 2u);
    EXPECT_EQ(console().sound_events[0].frequency_hz, 440);
    EXPECT_EQ(console().sound_events[1].kind, SoundEventKind::tone_off);
    EXPECT_EQ(console().sound_events[1].time_ms, 20u);
}

TEST_F(ConsoleTest, RandomizeFromTheSameClockRepeatsTheSequence) {
    randomize();
    const int first = random_int(1000);
    const double second = random_real();
    // No wait has moved the virtual clock since the first call, so both calls start from the same
    // time.
    randomize();
    EXPECT_EQ(random_int(1000), first);
    EXPECT_EQ(random_real(), second);
    for (int i = 0; i < 1000; ++i) {
        const int v = random_int(7);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 7);
    }
    // Scripted fractions take the place of the generator's: 0.5 * 3 = 1.5 gives 1, and 0.99 * 3 =
    // 2.97 gives 2.
    script_uniforms({0.5, 0.99});
    EXPECT_EQ(random_int(3), 1);
    EXPECT_EQ(random_int(3), 2);
}

TEST_F(ConsoleTest, VirtualTimeLimitEndsARun) {
    console().virtual_time_limit_ms = 1000;
    delay_ms(600);
    EXPECT_THROW(delay_ms(600), VirtualTimeLimit);
}

} // namespace
