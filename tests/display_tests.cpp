// Marked text, the too-long screens, the hint screen, the review prompt and the key prompt.
#include "support/headless_run.h"

#include "drill/display.h"
#include "shell/drill_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Keys a second apart, so that each one is read by the wait it is meant for rather than being
// dropped as a key already waiting.
struct KeyTimes {
    // Time of the last key scripted, so calls in a row continue one timeline: the first key comes
    // at 1000 ms, the next at 2000. Assign a fresh KeyTimes whenever the console is started again,
    // because its clock then starts from 0 too.
    std::uint64_t next_ms = 0;
    void press(std::string_view codes) {
        for (char code : codes) script_key(static_cast<std::uint8_t>(code), next_ms += 1000);
    }
    void press_extended(std::uint8_t scan_code) { script_extended_key(scan_code, next_ms += 1000); }
};

std::vector<std::string> rows(int first, int last) {
    std::vector<std::string> result;
    for (int row = first; row <= last; ++row) result.push_back(screen_row_trimmed(row));
    return result;
}

// Choices are numbered from 1 and slot 0 stays empty; the right one is stored first. The order on
// the screen comes from the state's choice_order, not from here. The name in each text lets a test
// tell which question is shown.
Question sample_question(const std::string& name) {
    Question q;
    q.text = name + " text";
    q.choices = {"", name + " right", name + " wrong a", name + " wrong b"};
    q.hint = name + " hint";
    return q;
}

// A text with the given number of line marks: "line 1Zline 2Z...".
std::string text_with_marks(int marks) {
    std::string text = "line 1";
    for (int i = 2; i <= marks + 1; ++i) text += "Zline " + std::to_string(i);
    return text;
}

// ---------------------------------------------------------------------------------------------
// print_marked_text and count_line_breaks

struct MarkupCase {
    std::string text;
    std::vector<std::string> lines; // trimmed rows from row 1
};

// A digit after a mark is not printed but indents the new line by twice its value: Z2 gives 4
// spaces, Z3 6, Z9 18 and Z0 none. Other characters after a mark, such as a space or a hyphen, are
// printed as they are.
TEST(PrintMarkedText, BreaksLinesAtMarksWithDigitIndents) {
    const MarkupCase cases[] = {
        {"AZ2BZC", {"A", "    B", "C"}},
        {"plain text", {"plain text"}},
        {"ZA", {"", "A"}},
        {"AZZB", {"A", "", "B"}},
        {"AZ", {"A", ""}},
        {"AZ9B", {"A", std::string(18, ' ') + "B"}},
        {"AZ0B", {"A", "B"}},
        {"AZ BZ-C", {"A", " B", "-C"}},
        {"lower z is a letterZnext", {"lower z is a letter", "next"}},
        {"AZZZB", {"A", "", "", "B"}},
        {"AZZ3B", {"A", "", "      B"}},
    };
    for (const MarkupCase& c : cases) {
        console_start_headless();
        print_marked_text(c.text);
        const int line_count = static_cast<int>(c.lines.size());
        EXPECT_EQ(rows(1, line_count), c.lines) << c.text;
        EXPECT_EQ(screen_row_trimmed(line_count + 1), "") << c.text;
        // Trimmed rows cannot tell an empty line from an untouched row, so the cursor gives the
        // count: AZ prints two lines and leaves it on row 3. The last line is ended even without a
        // closing mark.
        EXPECT_EQ(console().cursor_row, line_count + 1) << c.text;
        EXPECT_EQ(console().cursor_column, 1) << c.text;
    }
}

// "ZZ" and a closing "Z" give a line holding one space, told apart from an untouched row by the
// colour the space is written in.
TEST(PrintMarkedText, EmptyLinesHoldOneWrittenSpace) {
    console_start_headless();
    // Background 1 makes the written attribute differ from the starting 0x0E, which untouched
    // cells keep. The text takes rows 1 to 4: A, a space, B, a space.
    set_background(1);
    print_marked_text("AZZBZ");
    const std::uint8_t written = console().attribute;
    EXPECT_EQ(attribute_at(1, 2), written); // the space between the two marks
    EXPECT_EQ(attribute_at(2, 2), 0x0E);    // nothing else on that row
    EXPECT_EQ(attribute_at(1, 4), written); // the closing mark's line
    EXPECT_EQ(screen_row_trimmed(3), "B");
    EXPECT_EQ(console().cursor_row, 5);
}

TEST(PrintMarkedText, LongLineWrapsAtColumn80) {
    console_start_headless();
    print_marked_text(std::string(100, 'x'));
    EXPECT_EQ(screen_row_trimmed(1), std::string(80, 'x'));
    EXPECT_EQ(screen_row_trimmed(2), std::string(20, 'x'));
    EXPECT_EQ(console().cursor_row, 3);
}

// Texts of 254 or more characters have no room left for the closing mark within 255 characters;
// they still print whole, their last line ended like any other.
TEST(PrintMarkedText, TextsAtAndPastTheLengthLimitPrintWhole) {
    // The filler is the character that makes up the long part; counting it over the whole screen
    // shows that none was lost or printed twice.
    struct Case {
        std::string text;
        char filler;
        std::string expected_last_line;
        int last_row;
    };
    // 255 characters fill three rows of 80 and 15 columns of row 4. With 252 and Z3y, row 4 holds
    // 12, and the mark starts row 5 with 6 spaces before y. With 248 and five marks, row 4 holds 8
    // and the word after them lands on row 9.
    const Case cases[] = {
        {std::string(255, 'x'), 'x', std::string(15, 'x'), 4},
        {std::string(254, 'x'), 'x', std::string(14, 'x'), 4},
        {std::string(252, 'x') + "Z3y", 'x', "      y", 5},
        {std::string(253, 'x') + "Z", 'x', "", 5},
        {std::string(6, ' ') + std::string(251, 'h'), 'h', std::string(17, 'h'), 4},
        {std::string(248, 'x') + "ZZZZZ" + "end", 'x', "end", 9},
    };
    for (const Case& c : cases) {
        console_start_headless();
        print_marked_text(c.text);
        EXPECT_EQ(screen_row_trimmed(c.last_row), c.expected_last_line) << c.text;
        EXPECT_EQ(console().cursor_row, c.last_row + 1) << c.text;
        const std::string screen = screen_dump();
        EXPECT_EQ(std::count(screen.begin(), screen.end(), c.filler),
                  std::count(c.text.begin(), c.text.end(), c.filler))
            << c.text;
    }
}

TEST(CountLineBreaks, CountsUpperCaseZOnly) {
    EXPECT_EQ(count_line_breaks(""), 0);
    EXPECT_EQ(count_line_breaks("zzz lazy"), 0);
    EXPECT_EQ(count_line_breaks("AZ2BZC"), 2);
    EXPECT_EQ(count_line_breaks("ZZ"), 2);
    EXPECT_EQ(count_line_breaks(text_with_marks(18)), 18);
}

// ---------------------------------------------------------------------------------------------
// check_too_long

class DisplayScreens : public ::testing::Test {
  protected:
    void SetUp() override { console_start_headless(); }
    // Built anew for each test, since the framework makes one fixture object per test, and before
    // SetUp starts the console.
    std::unique_ptr<DrillState> state = make_started_state();
    KeyTimes keys;
};

// A question is too long when its lines, one more than its marks, pass the format's limit: 18 for
// M, 2 for A, 3 for B and 5 for R. For M, 17 marks make 18 lines and fit; 18 marks make 19 and do
// not.
TEST_F(DisplayScreens, TooLongAtEachFormatsLineLimit) {
    struct Case {
        char format;
        int marks;
        bool too_long;
    };
    const Case cases[] = {
        {'M', 17, false}, {'M', 18, true}, {'M', 30, true}, {'A', 1, false}, {'A', 2, true},
        {'B', 2, false},  {'B', 3, true},  {'R', 4, false}, {'R', 5, true},  {'A', 0, false},
    };
    for (const Case& c : cases) {
        console_start_headless();
        state->active_format = find_format(drill_formats, c.format)->format;
        // Starts as the opposite of the expected value, so the test fails unless the call writes
        // the flag in both directions.
        state->question_too_long = !c.too_long;
        Question q = sample_question("q");
        q.text = text_with_marks(c.marks);
        keys = {};
        // One key for the notice and one for the question screen; both stay unread when the
        // question fits.
        keys.press("xy");
        const RunResult result = run_headless([&] { check_too_long(*state, q); });
        ASSERT_EQ(result.end, RunEnd::returned) << c.format << c.marks;
        EXPECT_EQ(state->question_too_long, c.too_long) << c.format << c.marks;
        // A question that fits shows nothing and waits for no key.
        EXPECT_EQ(console().keys.size(), c.too_long ? 0u : 2u) << c.format << c.marks;
    }
}

TEST_F(DisplayScreens, TooLongNoticeComesFirst) {
    Question q = sample_question("q");
    q.text = text_with_marks(18);
    // No key is scripted, so the run stops at the first wait and leaves the screen as it stands
    // there. Later tests stop on a chosen screen the same way, by scripting one key fewer than
    // they would need to go on.
    const RunResult result = run_headless([&] { check_too_long(*state, q); });
    ASSERT_EQ(result.end, RunEnd::script_exhausted);
    EXPECT_EQ(rows(1, 8),
              (std::vector<std::string>{
                  "", "", "", "        This question is too long to fit on the game screen", "", "",
                  "The next screen contains just the question to make it easier to read",
                  "Please press any key to continue:"}));
}

TEST_F(DisplayScreens, TooLongQuestionScreenListsTheChoicesInTheStandingOrder) {
    struct Case {
        char format;
        int marks;
        std::vector<std::string> after_question;
    };
    // With 20 marks the question takes rows 1 to 21 and just the key prompt follows; the five rows
    // of the other cases would run to row 26.
    const Case cases[] = {
        {'M',
         18,
         {"Please remember your answer from these choices:", "1 q wrong b", "2 q right",
          "3 q wrong a", "Please press any key to continue:"}},
        {'R',
         5,
         {"Please remember your answer from these choices:", "1 q wrong b", "2 q right",
          "3 q wrong a", "Please press any key to continue:"}},
        {'A',
         2,
         {"Please remember your answer from these choices:", "q wrong b", "q right", "q wrong a",
          "Please press any key to continue:"}},
        {'M', 20, {"Please press any key to continue:", ""}},
    };
    for (const Case& c : cases) {
        console_start_headless();
        state->active_format = find_format(drill_formats, c.format)->format;
        // Maps position to stored choice, with slot 0 unused: position 1 shows choice 3, wrong b;
        // position 2 shows choice 1, right; position 3 shows choice 2, wrong a. Format A lists
        // them in the same order without numbers.
        state->choice_order = {0, 3, 1, 2};
        Question q = sample_question("q");
        q.text = text_with_marks(c.marks);
        keys = {};
        keys.press("x");
        const RunResult result = run_headless([&] { check_too_long(*state, q); });
        ASSERT_EQ(result.end, RunEnd::script_exhausted);
        const int lines = c.marks + 1;
        EXPECT_EQ(screen_row_trimmed(1), "line 1");
        EXPECT_EQ(screen_row_trimmed(lines), "line " + std::to_string(lines));
        EXPECT_EQ(rows(lines + 1, lines + static_cast<int>(c.after_question.size())),
                  c.after_question)
            << c.format << c.marks;
    }
}

// ---------------------------------------------------------------------------------------------
// show_hint and wait_for_key

TEST_F(DisplayScreens, HintStandsOnRow14WithItsMarks) {
    state->current_question.hint = "first partZ1second";
    // Old text on row 3 shows that the screen is cleared before the hint is written.
    go_to(5, 3);
    write_text("old screen");
    const RunResult result = run_headless([&] { show_hint(*state); });
    ASSERT_EQ(result.end, RunEnd::script_exhausted);
    EXPECT_EQ(screen_row_trimmed(3), "");
    EXPECT_EQ(rows(13, 17), (std::vector<std::string>{"", "hint: first part", "  second", "",
                                                      "Please press any key to continue:"}));
    EXPECT_TRUE(console().sound_events.empty());
}

TEST_F(DisplayScreens, HintPlaysTheSweepFirstWhenSoundIsOn) {
    state->settings.sound_on = true;
    // The key comes at 1000 ms. A sweep still running then would put its last event at or after
    // that time.
    keys.press("x");
    const RunResult result = run_headless([&] { show_hint(*state); });
    ASSERT_EQ(result.end, RunEnd::returned);
    ASSERT_EQ(console().sound_events.size(), 2983u);
    // 19 is the lowest whole frequency that sounds; 18 and below give no event.
    EXPECT_EQ(console().sound_events.front().frequency_hz, 19);
    EXPECT_LT(console().sound_events.back().time_ms, 1000u); // before the key
    // A dump of 25 line ends is a blank screen: the key clears the hint.
    EXPECT_EQ(screen_dump(), std::string(25, '\n'));
}

TEST_F(DisplayScreens, WaitForKeyDropsKeysAlreadyWaitingButNotLaterOnes) {
    state->settings.foreground_colour = 10;
    state->settings.blink_attribute = 128;
    // These three end the wait and are used up together; d, due at 9000, stays for a later read.
    script_keys("abc", 500);
    script_key('d', 9000);
    go_to(1, 5);
    const RunResult result = run_headless([&] { wait_for_key(*state); });
    ASSERT_EQ(result.end, RunEnd::returned);
    ASSERT_EQ(console().keys.size(), 1u);
    EXPECT_EQ(console().keys.front().code, 'd');
    EXPECT_EQ(screen_dump(), std::string(25, '\n'));
    // The mask drops the background bits and keeps blink and colour, so this checks that the text
    // colour is back to a steady 10 after the blinking prompt.
    EXPECT_EQ(console().attribute & 0x8F, 10);
}

TEST_F(DisplayScreens, WaitForKeyPromptBlinksInTheForegroundColour) {
    state->settings.foreground_colour = 10;
    const RunResult result = run_headless([&] { wait_for_key(*state); });
    ASSERT_EQ(result.end, RunEnd::script_exhausted);
    EXPECT_EQ(screen_row_trimmed(1), "Please press any key to continue:");
    EXPECT_EQ(attribute_at(1, 1), 0x80 | 10);
}

// ---------------------------------------------------------------------------------------------
// review_questions

class Review : public DisplayScreens {
  protected:
    // The base SetUp has to run first: it starts the console. The three names differ so that the
    // screen tells which question was chosen. With this order the right choice, stored at 1,
    // stands at position 3.
    void SetUp() override {
        DisplayScreens::SetUp();
        state->current_question = sample_question("current");
        state->last_question = sample_question("last");
        state->before_last_question = sample_question("before");
        state->choice_order = {0, 2, 3, 1};
    }
};

TEST_F(Review, PromptRowsAndColours) {
    const RunResult result = run_headless([&] { review_questions(*state); });
    ASSERT_EQ(result.end, RunEnd::script_exhausted);
    EXPECT_EQ(rows(1, 4), (std::vector<std::string>{
                              "Press any key to continue", "(Press A to see THIS question AGAIN)",
                              "(Press L to see the LAST question again)",
                              "(Press B to see question BEFORE the last question again)"}));
    EXPECT_EQ(screen_row(1).substr(0, 26), "Press any key to continue ");
    // 0x80 is the blink bit, 0x70 is background 7 and the low four bits are the text colour: 0x8F
    // is 0x80 + 15, and 0xF0 is 0x80 + 0x70 + 0.
    EXPECT_EQ(attribute_at(1, 1), 0x8F); // bright white, blinking
    EXPECT_EQ(attribute_at(1, 2), 0xF0); // black on light grey, blinking
    EXPECT_EQ(attribute_at(1, 4), 0xF0);
    EXPECT_EQ(console().attribute, 0x0F); // the scheme's white on black again

    console_start_headless();
    state->settings.blink_attribute = 0;
    run_headless([&] { review_questions(*state); });
    EXPECT_EQ(attribute_at(1, 1), 0x0F);
    EXPECT_EQ(attribute_at(1, 3), 0x70);
}

TEST_F(Review, EachLetterInEitherCaseShowsItsQuestionOnThreeScreens) {
    struct Case {
        std::string key;
        std::string name;
    };
    const Case cases[] = {{"A", "current"}, {"a", "current"}, {"L", "last"},
                          {"l", "last"},    {"B", "before"},  {"b", "before"}};
    // The letter opens the first screen, and each x after it goes one screen on: question, hint,
    // right answer, prompt. Every step starts over from the prompt with one x more, because a run
    // stops where its keys end.
    for (const Case& c : cases) {
        // First screen: the question and its choices in the order just used.
        console_start_headless();
        keys = {};
        keys.press(c.key);
        ASSERT_EQ(run_headless([&] { review_questions(*state); }).end, RunEnd::script_exhausted);
        EXPECT_EQ(rows(1, 7),
                  (std::vector<std::string>{c.name + " text", "", "", "1: " + c.name + " wrong a",
                                            "2: " + c.name + " wrong b", "3: " + c.name + " right",
                                            "Please press any key to continue:"}))
            << c.key;

        // Second: the hint.
        console_start_headless();
        keys = {};
        keys.press(c.key + "x");
        ASSERT_EQ(run_headless([&] { review_questions(*state); }).end, RunEnd::script_exhausted);
        EXPECT_EQ(rows(1, 5), (std::vector<std::string>{"Hint:", "", "", c.name + " hint",
                                                        "Please press any key to continue:"}))
            << c.key;

        // Third: the right answer.
        console_start_headless();
        keys = {};
        keys.press(c.key + "xx");
        ASSERT_EQ(run_headless([&] { review_questions(*state); }).end, RunEnd::script_exhausted);
        EXPECT_EQ(screen_row(10).substr(29, 23), "The Correct Answer was:") << c.key;
        EXPECT_EQ(screen_row_trimmed(14), std::string(19, ' ') + c.name + " right") << c.key;
        EXPECT_EQ(screen_row_trimmed(22), " Please press any key to continue:") << c.key;

        // Then the prompt again.
        console_start_headless();
        keys = {};
        keys.press(c.key + "xxx");
        ASSERT_EQ(run_headless([&] { review_questions(*state); }).end, RunEnd::script_exhausted);
        EXPECT_EQ(screen_row_trimmed(1), "Press any key to continue") << c.key;
    }
}

TEST_F(Review, TwoRequestsInARowShowBothQuestionsThenAnyOtherKeyEnds) {
    // The three keys after a letter take its three screens; the next letter then answers the
    // prompt. This run stops on B's first screen.
    keys.press("L"
               "xxx"
               "B");
    ASSERT_EQ(run_headless([&] { review_questions(*state); }).end, RunEnd::script_exhausted);
    EXPECT_EQ(screen_row_trimmed(1), "before text");

    console_start_headless();
    keys = {};
    keys.press("L"
               "xxx"
               "B"
               "xxx"
               "q");
    ASSERT_EQ(run_headless([&] { review_questions(*state); }).end, RunEnd::returned);
    EXPECT_TRUE(console().keys.empty());
    EXPECT_EQ(screen_dump(), std::string(25, '\n'));
}

TEST_F(Review, AnExtendedKeyEndsTheReviewAndBothItsCodesAreTaken) {
    keys.press_extended(scan_left);
    keys.press("A");
    ASSERT_EQ(run_headless([&] { review_questions(*state); }).end, RunEnd::returned);
    // The arrow gives 0 and then its scan code. A is the one key left, so the review took both
    // codes and did not wait for another key.
    ASSERT_EQ(console().keys.size(), 1u);
    EXPECT_EQ(console().keys.front().code, 'A');
    EXPECT_EQ(screen_dump(), std::string(25, '\n'));
}

// Keypad 5 sends 0 and then 76, an "L": the 0 ends the review and the 76 is dropped, not taken
// as a request for the last question.
TEST_F(Review, TheZeroOfAnExtendedKeyEndsTheReviewEvenWhenItsScanCodeIsALetter) {
    keys.press_extended('L');
    // Had the 76 been taken as a request, the question screen would wait for a key that is not
    // there and the run would end as script_exhausted.
    ASSERT_EQ(run_headless([&] { review_questions(*state); }).end, RunEnd::returned);
    EXPECT_TRUE(console().keys.empty());
}

TEST_F(Review, TheFirstKeySilencesTheToneOfARightAnswer) {
    tone_on(220);
    keys.press("A"
               "xxx"
               "n");
    ASSERT_EQ(run_headless([&] { review_questions(*state); }).end, RunEnd::returned);
    // The tone starts at 0 and the first key, A, comes at 1000 ms, so the silence is due at the
    // moment of that key, before the three screens are passed.
    const std::vector<SoundEvent>& events = console().sound_events;
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].frequency_hz, 220);
    EXPECT_EQ(events[1].kind, SoundEventKind::tone_off);
    EXPECT_EQ(events[1].time_ms, 1000u);
}

} // namespace
