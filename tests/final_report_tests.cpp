// The final report: the score screen, the closing title screen, the secret words when earned,
// and the end of the program with nothing cleared.
#include "support/headless_run.h"

#include "shell/final_report.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string score_prompt_row = std::string(18, ' ') + "Please press any key to continue:";

struct FinalReport : ::testing::Test {
    void SetUp() override { console_start_headless(); }

    RunResult run() {
        return run_headless([&] { final_report(*state); });
    }

    void answered(int right, int total) {
        state->right_count = right;
        state->answered_count = total;
        state->score_fraction = total == 0 ? 0.0 : static_cast<double>(right) / total;
    }

    std::unique_ptr<DrillState> state = make_started_state();
};

TEST_F(FinalReport, ScoreScreenRowsWithThePromptAfter18Spaces) {
    answered(1, 3);
    ASSERT_EQ(run().end, RunEnd::script_exhausted); // waiting at the score screen's prompt

    for (int row = 1; row <= 25; ++row) {
        std::string expected;
        if (row == 9) expected = "            Your AVERAGE percentage SCORE was: 33";
        if (row == 10) expected = "                     Thanks for practicing.";
        if (row == 18) expected = score_prompt_row;
        EXPECT_EQ(screen_row_trimmed(row), expected) << "row " << row << "\n" << screen_dump();
    }
    // The prompt blinks in the foreground colour; the spaces before it do not.
    EXPECT_EQ(attribute_at(19, 18), 0x8F);
    EXPECT_EQ(attribute_at(51, 18), 0x8F);
    EXPECT_FALSE(blinking(attribute_at(18, 18)));
}

TEST_F(FinalReport, ScoreIsTheRoundedPercentageOfRightAnswers) {
    struct Case {
        int right;
        int total;
        std::string shown;
    };
    const Case cases[] = {
        {0, 0, "0"},   {1, 3, "33"}, {2, 3, "67"},
        {5, 5, "100"}, {1, 8, "13"}, {3, 8, "38"}, // halves go away from zero
    };
    for (const Case& c : cases) {
        console_start_headless();
        answered(c.right, c.total);
        run();
        EXPECT_EQ(screen_row_trimmed(9),
                  "            Your AVERAGE percentage SCORE was: " + c.shown)
            << c.right << " of " << c.total;
    }
}

TEST_F(FinalReport, AfterTheScoreTheSecondTitleScreenSparklesAndWaits) {
    script_key(' ');
    ASSERT_EQ(run().end, RunEnd::script_exhausted);
    EXPECT_EQ(screen_row_trimmed(1),
              std::string(13, ' ') + "KELDA Drill:   OPERATING SYSTEMS Games");
    EXPECT_EQ(screen_row_trimmed(3), std::string(27, ' ') + "12/21/92 Monday release");
    EXPECT_EQ(screen_row_trimmed(23),
              " see easier material, but feedback will challenge experts appropriately");
    EXPECT_EQ(screen_row_trimmed(24), "Please press any key to continue:");
    // The sparkle ran to its end with no key: it takes virtual time.
    EXPECT_GT(console_now_ms(), 1000u);
}

TEST_F(FinalReport, KeyDuringTheSparkleEndsItAndClosesTheSecondTitle) {
    script_key(' ');
    script_key('x', 200);
    const RunResult result = run();
    ASSERT_EQ(result.end, RunEnd::program_ended);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_LE(console_now_ms(), 201u);
}

TEST_F(FinalReport, WithoutCompletionTheWordsAreNeverShownAndTheProgramEnds) {
    state->settings.secret_word = "PAPAYA";
    state->settings.open_secret_word = "KIWI";
    script_key(' ');
    script_key(' ', 10000);
    const RunResult result = run();
    ASSERT_EQ(result.end, RunEnd::program_ended);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(console().keys.empty());
    // The key that closes the second title clears the screen, and nothing follows.
    EXPECT_EQ(screen_dump(), std::string(25, '\n'));
}

TEST_F(FinalReport, AfterCompletionTheWordsStayOnTheScreenAtTheEnd) {
    struct Case {
        std::string secret_word;
        std::string open_secret_word;
    };
    const Case cases[] = {
        {"PAPAYA", "KIWI"},
        {"NO SECRET WORD HAS BEEN GIVEN", "NONE GIVEN"}, // the start values when no word was given
    };
    for (const Case& c : cases) {
        console_start_headless();
        state->drill_completed = true;
        state->settings.secret_word = c.secret_word;
        state->settings.open_secret_word = c.open_secret_word;
        script_key(' ');
        script_key(' ', 10000);
        const RunResult result = run();
        ASSERT_EQ(result.end, RunEnd::program_ended);
        EXPECT_EQ(result.exit_code, 0);
        std::string expected =
            "Secret Word: " + c.secret_word + "\nOpen Secret Word: " + c.open_secret_word + "\n";
        expected += std::string(23, '\n');
        EXPECT_EQ(screen_dump(), expected);
        // Written in the foreground colour that the prompt restored.
        EXPECT_EQ(attribute_at(1, 1), 0x0F);
        EXPECT_EQ(console().cursor_row, 3);
    }
}

} // namespace
