// The multiple-choice screen and its keys, run on a small bank.
#include "support/bank_fixture.h"
#include "support/headless_run.h"
#include "support/pty_drill.h"
#include "support/pty_terminal.h"

#include "games/multiple_choice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<std::string> rows(int first, int last) {
    std::vector<std::string> result;
    for (int row = first; row <= last; ++row) result.push_back(screen_row_trimmed(row));
    return result;
}

std::string text_with_marks(int marks) {
    std::string text = "line 1";
    for (int i = 2; i <= marks + 1; ++i) text += "Zline " + std::to_string(i);
    return text;
}

class MultipleChoice : public ::testing::Test {
  protected:
    void SetUp() override {
        console_start_headless();
        use_bank(simple_questions(5));
    }

    void use_bank(const std::array<std::vector<Question>, 4>& levels) {
        state = make_started_state();
        const std::string directory = make_temporary_directory();
        write_test_bank(directory, levels);
        load_test_bank(*state, directory);
        clear_screen();
    }

    // Keys a second apart, so that each reaches the wait it is meant for.
    void press(std::string_view codes) {
        for (char code : codes) script_key(static_cast<std::uint8_t>(code), next_key_ms += 1000);
    }
    void press_extended(std::uint8_t scan_code) {
        script_extended_key(scan_code, next_key_ms += 1000);
    }

    RunResult play() {
        return run_headless([&] { play_multiple_choice(*state); });
    }

    // The position (1..3) showing the right answer on the screen drawn last.
    int right_position() const {
        for (int i = 1; i <= 3; ++i)
            if (state->choice_order[i] == 1) return i;
        return 0;
    }

    std::unique_ptr<DrillState> state;
    std::uint64_t next_key_ms = 0;
};

TEST_F(MultipleChoice, FirstScreenShowsTheQuestionAndTheShuffledChoices) {
    // The first question's walk, its successor's distance, then the shuffle: 2 3 1.
    script_uniforms({0.5, 0.0, 0.9, 0.1, 0.9});
    ASSERT_EQ(play().end, RunEnd::script_exhausted);
    EXPECT_EQ(rows(1, 9),
              (std::vector<std::string>{"[H:hint S:Score #:Exit to Menu]   Question:", "",
                                        "Level 1 question 3", "", "Please enter choice 1, 2 or 3",
                                        "", "1: wrong 1.3 a", "2: wrong 1.3 b", "3: right 1.3"}));
    EXPECT_EQ(screen_row_trimmed(10), "");
    // The successor is already decoded while the student reads.
    EXPECT_EQ(state->next_number, 4);
    EXPECT_EQ(state->next_question.text, "Level 1 question 4");
}

TEST_F(MultipleChoice, TooLongQuestionIsShownAloneAndOfferedUnderQ) {
    auto levels = simple_questions(3);
    for (Question& q : levels[0]) q.text = text_with_marks(18);
    use_bank(levels);
    press("xx"); // the two too-long screens
    ASSERT_EQ(play().end, RunEnd::script_exhausted);
    EXPECT_EQ(rows(1, 5), (std::vector<std::string>{"[H:hint S:Score Q:question #:Exit to Menu]",
                                                    "", "", "Please enter choice 1, 2 or 3", ""}));
    const Question& q = state->current_question;
    std::vector<std::string> shown = rows(6, 8);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(shown[i - 1].substr(0, 3), std::to_string(i) + ": ");
        shown[i - 1].erase(0, 3);
    }
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{q.choices[1], q.choices[2], q.choices[3]}));
    EXPECT_TRUE(state->question_too_long);

    // Q (in lower case too) shows the question on its own screens again.
    console_start_headless();
    use_bank(levels);
    next_key_ms = 0;
    press("xxq");
    ASSERT_EQ(play().end, RunEnd::script_exhausted);
    EXPECT_EQ(screen_row_trimmed(4), "        This question is too long to fit on the game screen");
    console_start_headless();
    use_bank(levels);
    next_key_ms = 0;
    press("xxqx");
    ASSERT_EQ(play().end, RunEnd::script_exhausted);
    EXPECT_EQ(screen_row_trimmed(1), "line 1");
    EXPECT_EQ(screen_row_trimmed(20), "Please remember your answer from these choices:");
}

TEST_F(MultipleChoice, SeventeenMarksStillFitOnTheScreen) {
    auto levels = simple_questions(3);
    for (Question& q : levels[0]) q.text = text_with_marks(17);
    use_bank(levels);
    ASSERT_EQ(play().end, RunEnd::script_exhausted);
    EXPECT_FALSE(state->question_too_long);
    // Eighteen lines and the screen's eight rows scroll it up two rows.
    EXPECT_EQ(screen_row_trimmed(1), "line 1");
    EXPECT_EQ(screen_row_trimmed(18), "line 18");
    EXPECT_EQ(screen_row_trimmed(20), "Please enter choice 1, 2 or 3");
    EXPECT_EQ(screen_row_trimmed(24).substr(0, 3), "3: ");
    // Q with a question that fits shows nothing of its own: only the redrawn screen.
    press("q");
    ASSERT_EQ(play().end, RunEnd::script_exhausted);
    EXPECT_EQ(screen_row_trimmed(1), "line 1");
    EXPECT_EQ(screen_row_trimmed(20), "Please enter choice 1, 2 or 3");
}

TEST_F(MultipleChoice, LowerCaseHAndSShowTheHintAndTheScore) {
    press("h");
    ASSERT_EQ(play().end, RunEnd::script_exhausted);
    EXPECT_EQ(screen_row_trimmed(14).substr(0, 13), "hint: hint 1.");

    console_start_headless();
    SetUp();
    state->score_fraction = 0.125;
    next_key_ms = 0;
    press("s");
    ASSERT_EQ(play().end, RunEnd::script_exhausted);
    EXPECT_EQ(screen_row_trimmed(8), "Your current percentage score is: 13");
    EXPECT_EQ(screen_row_trimmed(9), "Please press any key to continue:");

    // After the key the question screen is drawn again.
    press("x");
    ASSERT_EQ(play().end, RunEnd::script_exhausted);
    EXPECT_EQ(screen_row_trimmed(5), "Please enter choice 1, 2 or 3");
}

// The digit is judged against the order of the last drawing: here the first drawing shows the
// right answer at 1 and the redraw after an unknown key shows it at 3.
TEST_F(MultipleChoice, AnswerIsJudgedAgainstTheLastDrawing) {
    for (const bool type_last_position : {true, false}) {
        console_start_headless();
        SetUp();
        next_key_ms = 0;
        script_uniforms({0.5, 0.0, 0.1, 0.4, 0.9, 0.9, 0.1, 0.9});
        press("x");
        press(type_last_position ? "3" : "1");
        press("n#");
        ASSERT_EQ(play().end, RunEnd::returned);
        EXPECT_EQ(state->answered_count, 1);
        EXPECT_EQ(state->right_count, type_last_position ? 1 : 0);
        EXPECT_EQ(state->correct_position, 3);
        EXPECT_EQ(state->answer_was_right, type_last_position);
        EXPECT_EQ(state->current_question.text, "Level 1 question 4");
    }
}

TEST_F(MultipleChoice, ResultScreenShowsTheHintOnRow10ThenTheVerdict) {
    press("1");
    ASSERT_EQ(play().end, RunEnd::script_exhausted);
    const std::string hint = state->current_question.hint;
    EXPECT_EQ(screen_row_trimmed(10), std::string(10, ' ') + hint);
    const std::string verdict = screen_row_trimmed(11);
    EXPECT_TRUE(verdict == "Very Nice job. You got it right!" ||
                verdict == "You missed this question.")
        << verdict;
    EXPECT_EQ(state->answered_count, 1);
}

TEST_F(MultipleChoice, AnExtendedKeyOnlyRedrawsTheScreen) {
    // Scan code 50 is a "2": if it were not dropped it would be taken as an answer.
    press_extended('2');
    press("#");
    ASSERT_EQ(play().end, RunEnd::returned);
    EXPECT_EQ(state->answered_count, 0);
    EXPECT_TRUE(console().keys.empty());
}

TEST_F(MultipleChoice, KeysWaitingBeforeTheDrawingAreDropped) {
    script_keys("1", 0); // typed ahead, while the first screen was still being drawn
    press("#");
    ASSERT_EQ(play().end, RunEnd::returned);
    EXPECT_EQ(state->answered_count, 0);
}

TEST_F(MultipleChoice, HashLeavesAndReEntryShowsTheSameQuestion) {
    press("#");
    ASSERT_EQ(play().end, RunEnd::returned);
    const std::string shown = state->current_question.text;
    const std::int16_t number = state->current_number;
    EXPECT_EQ(screen_row_trimmed(3), shown);

    ASSERT_EQ(play().end, RunEnd::script_exhausted);
    EXPECT_EQ(screen_row_trimmed(3), shown);
    EXPECT_EQ(state->current_number, number);
    EXPECT_EQ(state->answered_count, 0);
    EXPECT_EQ(state->next_question.text, "Level 1 question " + std::to_string(state->next_number));
}

TEST_F(MultipleChoice, TooHardKeyShowsTheAnswerAndScoresNothing) {
    state->score_fraction = 0.5;
    state->question_level = 2;
    state->settings.target_success_rate = 0.0;
    script_uniforms({0.0}); // the first question is question 1 of level 2
    press("\r");
    ASSERT_EQ(play().end, RunEnd::script_exhausted);
    // The review prompt scrolled the screen up three rows, and the hint off its top: the screen
    // shows the right answer alone.
    EXPECT_EQ(rows(1, 16), std::vector<std::string>(16, "")) << screen_dump();
    EXPECT_EQ(rows(17, 25), (std::vector<std::string>{
                                "     The correct answer was:", "", "      right 2.1", "",
                                "Press any key to continue", "(Press A to see THIS question AGAIN)",
                                "(Press L to see the LAST question again)",
                                "(Press B to see question BEFORE the last question again)", ""}));

    console_start_headless();
    SetUp();
    state->score_fraction = 0.5;
    state->question_level = 2;
    state->settings.target_success_rate = 0.0;
    next_key_ms = 0;
    script_uniforms({0.0});
    press("\r"
          "x"
          "#");
    ASSERT_EQ(play().end, RunEnd::returned);
    EXPECT_EQ(state->answered_count, 0);
    EXPECT_DOUBLE_EQ(state->score_fraction, 0.5);
    EXPECT_EQ(state->question_level, 2);
    EXPECT_EQ(state->current_level, 2);
    EXPECT_FALSE(state->answered_right[2][1]);
    EXPECT_FALSE(state->answered_wrong[2][1]);
    EXPECT_EQ(state->last_question.text, "Level 2 question 1");
    EXPECT_NE(state->current_question.text, "Level 2 question 1");
}

// The hint is printed from row 1; the review's three scrolls leave its fourth line on row 1.
TEST_F(MultipleChoice, TooHardHintIsPrintedFromTheTop) {
    auto levels = simple_questions(3);
    for (Question& q : levels[0]) q.hint = "firstZsecondZthirdZfourth";
    use_bank(levels);
    press("\r");
    ASSERT_EQ(play().end, RunEnd::script_exhausted);
    EXPECT_EQ(screen_row_trimmed(1), "fourth");
    EXPECT_EQ(screen_row_trimmed(2), "");
}

// From the main menu, M runs the drill: question after question until "#", then the menu again.
TEST(MainMenuDrill, MRunsTheDrillAndHashReturnsToTheMenu) {
    console_start_headless();
    const std::string directory = make_temporary_directory();
    write_test_bank(directory, simple_questions(5));
    ScopedWorkingDirectory in_bank(directory);
    auto state = std::make_unique<DrillState>();
    std::uint64_t at_ms = 0;
    // "n" is no menu letter: whatever start-up's screens leave over only redraws the menu.
    for (char code : std::string("nnnnnn"
                                 "M"
                                 "1n"
                                 "2n"
                                 "3n"
                                 "#"))
        script_key(code, at_ms += 1000);
    const RunResult result = run_whole_program(*state);
    ASSERT_EQ(result.end, RunEnd::script_exhausted);
    EXPECT_EQ(state->answered_count, 3);
    EXPECT_EQ(screen_row_trimmed(25), "Please enter your choice: (C, H, M, A, B, R, X or E)");
}

// The same drill in the real program on a terminal: the screen, a right answer with its grey
// verdict, an arrow key at the review prompt, and "#" back to the menu.
TEST(MultipleChoiceInTerminal, AnswerRightThenLeaveWithHash) {
    auto term = pty_start_on_simple_bank(3);
    ASSERT_TRUE(term);
    ASSERT_TRUE(pty_go_to_main_menu(*term)) << pty_screen_dump(*term);

    pty_send(*term, "m");
    ASSERT_TRUE(pty_wait_for_row_text(*term, 5, "Please enter choice 1, 2 or 3"))
        << pty_screen_dump(*term);
    pty_wait_for_quiet(*term, 200);
    EXPECT_EQ(pty_row_trimmed(*term, 1), "[H:hint S:Score #:Exit to Menu]   Question:");
    const std::string question = pty_row_trimmed(*term, 3);
    ASSERT_EQ(question.rfind("Level 1 question ", 0), 0u) << pty_screen_dump(*term);
    const std::string id = "1." + question.substr(question.size() - 1);
    int right_position = 0;
    for (int i = 1; i <= 3; ++i)
        if (pty_row_trimmed(*term, 6 + i) == std::to_string(i) + ": right " + id)
            right_position = i;
    ASSERT_NE(right_position, 0) << pty_screen_dump(*term);

    pty_send(*term, std::to_string(right_position));
    // The verdict and the review prompt blink: each is read once it is shown.
    ASSERT_TRUE(pty_wait_for_row_text(*term, 11, "Very Nice job. You got it right!"))
        << pty_screen_dump(*term);
    EXPECT_NE(pty_row_trimmed(*term, 12).find(" <<<<<<<<<<<<<<<<<<<<<<<"), std::string::npos);
    EXPECT_EQ(pty_style_at(*term, 1, 11).background, 7);
    EXPECT_EQ(pty_row_trimmed(*term, 10), "          hint " + id);
    EXPECT_TRUE(pty_wait_for_row_text(*term, 14, "Press any key to continue"))
        << pty_screen_dump(*term);

    pty_send(*term, key_left_arrow);
    ASSERT_TRUE(pty_wait_for_row_text(*term, 5, "Please enter choice 1, 2 or 3"))
        << pty_screen_dump(*term);
    pty_wait_for_quiet(*term, 200);
    EXPECT_EQ(pty_row_trimmed(*term, 3).rfind("Level ", 0), 0u) << pty_screen_dump(*term);

    pty_send(*term, "#");
    ASSERT_TRUE(pty_wait_for_row_text(*term, 25, "Please enter your choice"))
        << pty_screen_dump(*term);
}

} // namespace
