// Scoring, the verdict lines, the level marks and the move towards the target rate.
#include "support/headless_run.h"

#include "drill/display.h"
#include "drill/evaluation.h"
#include "drill/score.h"
#include "shell/completion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Puts a drill state into a known position, runs evaluate_answer on a headless console with
// scripted keys and random draws, then reads back the screen, the sound log and the state's
// counters. The fixture's answer() plays a whole question: it sets level, number and verdict,
// scripts the key for the review prompt and expects a normal return. Tests that look at the
// verdict script no key, so the run stops at the prompt with the text still up. Questions are
// scored and marked at current_level, while question_level is what moves towards the target rate.
// Assigning make_started_state() and calling SetUp() starts afresh within a test.
TEST(Percentage, RoundsHalvesAwayFromZero) {
    struct Case {
        double fraction;
        int expected;
    };
    // Halves such as 29/200, 57/200 and 23/40 have no exact binary form: times 100 they land just
    // below 14.5, 28.5 and 57.5, so rounding the bare product would give 14, 28 and 57 instead of
    // 15, 29 and 58. On the other side, 1/201 is about 0.4975 percent and must stay 0.
    const Case cases[] = {
        {0.0, 0},        {1.0, 100},       {0.5, 50},        {1.0 / 3, 33},  {2.0 / 3, 67},
        {1.0 / 8, 13},   {3.0 / 8, 38},    {3.0 / 200, 2},   {1.0 / 200, 1}, {199.0 / 200, 100},
        {0.994, 99},     {7.0 / 40, 18},   {29.0 / 200, 15}, {1.0 / 201, 0}, {41.0 / 200, 21},
        {23.0 / 40, 58}, {57.0 / 200, 29},
    };
    for (const Case& c : cases) EXPECT_EQ(percentage(c.fraction), c.expected) << c.fraction;
}

TEST(ShowPercentage, WritesTheScoreOnRow8) {
    console_start_headless();
    auto state = make_started_state();
    // Leaves text and a cursor away from the top, so the checks below prove that the screen is
    // cleared first and that row 8 does not depend on where the cursor stood.
    go_to(10, 10);
    write_text("old");
    state->score_fraction = 2.0 / 3;
    show_percentage(*state);
    for (int row = 1; row <= 7; ++row) EXPECT_EQ(screen_row_trimmed(row), "");
    EXPECT_EQ(screen_row_trimmed(8), "Your current percentage score is: 67");
    EXPECT_EQ(screen_row_trimmed(10), "");
    // The score is written with a line end, so the next output starts at the left of row 9.
    EXPECT_EQ(console().cursor_row, 9);
    EXPECT_EQ(console().cursor_column, 1);
}

// A state with small pools whose question on screen is question 1 of level 1.
class Evaluation : public ::testing::Test {
  protected:
    // Also called by hand after state has been replaced. It restarts the console too, but leaves
    // next_key_ms running, so later keys still get later times.
    void SetUp() override {
        console_start_headless();
        // Three questions a level keep recycling and completion within reach of a few answers;
        // tests that need longer runs or higher numbers enlarge the pools themselves.
        for (int level = 1; level <= 4; ++level) state->bank.pools[level].question_count = 3;
        state->first_question_pending = false;
        state->current_number = 1;
        // Choices count from 1, with a filler at index 0; choice 1 is the text the miss verdict
        // prints as the answer.
        state->current_question.choices = {"", "the right one", "a wrong one", "another"};
        state->next_question.text = "next";
        state->next_number = 2;
        state->settings.target_success_rate = 0.83;
    }

    // Evaluates one answer to question q of level, with a key for the review prompt.
    void answer(bool right, int level = 1, int q = 1) {
        // Sets only the level of the question on screen. question_level keeps the value that
        // earlier answers gave it, so tests can watch it move.
        state->current_level = level;
        state->current_number = static_cast<std::int16_t>(q);
        state->answer_was_right = right;
        // Each key comes a second after the previous one, so the verdict is written and its tone
        // started before the key arrives.
        script_key('x', next_key_ms += 1000);
        const RunResult result = run_headless([&] { evaluate_answer(*state); });
        // Ending as script_exhausted would mean another key was awaited, and program_ended that
        // the drill was completed; neither belongs to an ordinary answer.
        ASSERT_EQ(result.end, RunEnd::returned) << screen_dump();
    }

    std::unique_ptr<DrillState> state = make_started_state();
    std::uint64_t next_key_ms = 0;
};

TEST_F(Evaluation, RightVerdictLinesColoursAndReviewPromptBelowTheHint) {
    state->current_level = 2;
    state->question_level = 2;
    state->answer_was_right = true;
    go_to(5, 10);
    write_line("      hint");
    script_uniforms({0.3}); // praise line 3
    // With no key scripted the run stops at the review prompt, before a key can clear the screen.
    ASSERT_EQ(run_headless([&] { evaluate_answer(*state); }).end, RunEnd::script_exhausted);

    EXPECT_EQ(screen_row_trimmed(11), "Very Nice job. You got it right!");
    EXPECT_EQ(screen_row_trimmed(12), "alright <<<<<<<<<<<<<<<<<<<<<<<");
    EXPECT_EQ(screen_row_trimmed(13), "");
    EXPECT_EQ(screen_row_trimmed(14), "Press any key to continue");
    EXPECT_EQ(screen_row_trimmed(17), "(Press B to see question BEFORE the last question again)");
    // 0xF0 is 0x70 plus the blink attribute 128 of a started state.
    EXPECT_EQ(attribute_at(1, 11), 0xF0); // black on light grey, blinking
    EXPECT_EQ(attribute_at(31, 12), 0xF0);
    EXPECT_EQ(attribute_at(1, 13), 0x0E); // the row below is untouched
}

TEST_F(Evaluation, MissVerdictShowsTheRightAnswerThenAMissLineInTheSchemeColours) {
    state->current_level = 3;
    state->question_level = 3;
    // Takes the 128 out of the verdict's attribute, which leaves the plain 0x70 expected below.
    state->settings.blink_attribute = 0;
    script_uniforms({0.0, 0.99}); // the colours' draw, then miss line 8
    ASSERT_EQ(run_headless([&] { evaluate_answer(*state); }).end, RunEnd::script_exhausted);

    EXPECT_EQ(screen_row_trimmed(1), "You missed this question.");
    // Read untrimmed to keep the space that follows the answer: 16 characters of lead and 13 of
    // answer end at column 29, so column 30 is that space.
    EXPECT_EQ(screen_row(2).substr(0, 31), "The answer was: the right one  ");
    EXPECT_EQ(attribute_at(30, 2), 0x70); // the trailing space, black on grey without blinking
    EXPECT_EQ(screen_row_trimmed(3), "You missed this question, but it`s a pretty tough Quib");
    EXPECT_EQ(attribute_at(1, 3), 0x0F);
    EXPECT_EQ(screen_row_trimmed(4), "");
    EXPECT_EQ(screen_row_trimmed(5), "Press any key to continue");
}

// At the foot of the screen the verdict scrolls; the grey row that its line end scrolls in is
// deleted again, so no grey is left between the verdict and the review prompt (whose own line
// ends scroll in grey rows below it).
TEST_F(Evaluation, VerdictAtTheFootOfTheScreenLeavesNoGreyRowBehind) {
    for (const bool right : {true, false}) {
        console_start_headless();
        state->answer_was_right = right;
        // Row 24 leaves one row below it, fewer than the verdict and the prompts need, so the
        // screen has to scroll.
        go_to(1, 24);
        ASSERT_EQ(run_headless([&] { evaluate_answer(*state); }).end, RunEnd::script_exhausted);
        int grey_rows = 0;
        // Column 80 lies beyond the verdict's text, so grey there can only come from a row filled
        // while scrolling. The count stops at the prompt's row, 21.
        for (int row = 1; row <= 21; ++row)
            if (background_of(attribute_at(80, row)) == 7) ++grey_rows;
        EXPECT_EQ(grey_rows, 0) << screen_dump();
        // A miss writes three lines and a right answer two, so with the prompt on row 21 in both
        // cases the miss verdict starts one row higher.
        const int verdict_row = right ? 18 : 17;
        EXPECT_EQ(screen_row_trimmed(verdict_row),
                  right ? "Very Nice job. You got it right!" : "You missed this question.")
            << screen_dump();
        EXPECT_EQ(screen_row_trimmed(21), "Press any key to continue") << screen_dump();
    }
}

TEST_F(Evaluation, FirstAnswerGivesRateOneOrZero) {
    answer(true);
    EXPECT_EQ(state->answered_count, 1);
    EXPECT_EQ(state->right_count, 1);
    // Each answer enters with weight one half, so a first answer gives 0.5 of weight. The rate
    // divides by that weight, which is why one right answer gives 1.0 and not 0.5.
    EXPECT_DOUBLE_EQ(state->weighted_answered, 0.5);
    EXPECT_DOUBLE_EQ(state->weighted_success_rate, 1.0);
    EXPECT_DOUBLE_EQ(state->score_fraction, 1.0);
    EXPECT_EQ(state->question_level, 2);
    EXPECT_TRUE(state->answered_right[1][1]);
    EXPECT_EQ(state->right_at_level[1], 1);

    state = make_started_state();
    SetUp();
    answer(false);
    EXPECT_DOUBLE_EQ(state->weighted_success_rate, 0.0);
    // A rate of 0 is below the target, but level 1 is the lowest, so the level stays.
    EXPECT_EQ(state->question_level, 1);
    EXPECT_TRUE(state->answered_wrong[1][1]);
    EXPECT_EQ(state->wrong_at_level[1], 1);
    EXPECT_EQ(state->right_count, 0);

    state = make_started_state();
    SetUp();
    state->question_level = 3;
    answer(false, 3);
    EXPECT_EQ(state->question_level, 2);
    // The question decoded ahead came from level 3: it is scored there next.
    EXPECT_EQ(state->current_level, 3);
}

TEST_F(Evaluation, OneMissAfterALongRunOfRightAnswers) {
    // Large pools keep numbers 1 to 33 inside level 2 and stop the run of right answers from
    // recycling it.
    for (int pool = 1; pool <= 4; ++pool) state->bank.pools[pool].question_count = 300;
    state->question_level = 4;
    for (int i = 1; i <= 30; ++i) answer(true, 2, i);
    // The rate of 1.0 is above 0.83 after each of the 30 answers, yet the level is held at its
    // top, 4.
    EXPECT_EQ(state->question_level, 4);

    answer(false, 2, 31);
    // The last answer counts for half and the earlier ones together for just under half, so the
    // rate falls to a hair below 0.5 and the level drops from 4 to 3.
    EXPECT_LT(state->weighted_success_rate, 0.5);
    EXPECT_GT(state->weighted_success_rate, 0.4999);
    EXPECT_EQ(state->question_level, 3);

    answer(true, 2, 32);
    // Half of 0.5 plus half for the new right answer gives 0.75. That is still below 0.83, so the
    // level falls again although the answer was right.
    EXPECT_NEAR(state->weighted_success_rate, 0.75, 1e-6);
    EXPECT_EQ(state->question_level, 2);

    answer(true, 2, 33);
    // Half of 0.75 plus 0.5 gives 0.875, the first rate above 0.83 since the miss, and the level
    // turns upwards.
    EXPECT_NEAR(state->weighted_success_rate, 0.875, 1e-6);
    EXPECT_EQ(state->question_level, 3);
    EXPECT_EQ(state->answered_count, 33);
    // The score shown to the user is the plain share of right answers, without the weights.
    EXPECT_DOUBLE_EQ(state->score_fraction, 32.0 / 33);
}

TEST_F(Evaluation, TargetOneOrMoreOnlyLowersAndTargetZeroOnlyRaises) {
    for (const double target : {1.0, 1.1}) {
        state = make_started_state();
        SetUp();
        state->settings.target_success_rate = target;
        state->question_level = 3;
        answer(true);
        // A rate of 1.0 equals the target 1.0 and leaves level 3 alone, but is below 1.1 and
        // lowers it to 2.
        EXPECT_EQ(state->question_level, target == 1.0 ? 3 : 2) << target;
        answer(true, 1, 2);
        EXPECT_LE(state->question_level, 3);
        answer(false, 1, 3);
        // With target 1.0 this miss is the first step down, from 3 to 2. With 1.1 the second right
        // answer had already led to level 1, which is the floor.
        EXPECT_EQ(state->question_level, target == 1.0 ? 2 : 1);
    }

    state = make_started_state();
    SetUp();
    state->settings.target_success_rate = 0.0;
    state->question_level = 2;
    answer(false, 1, 1); // a rate of exactly 0 equals the target
    EXPECT_EQ(state->question_level, 2);
    answer(true, 1, 2);
    EXPECT_EQ(state->question_level, 3);
    answer(false, 1, 3);
    // Even after this miss the rate is about 0.29, because the right answer before it still
    // carries weight; being above 0 it raises the level from 3 to 4.
    EXPECT_EQ(state->question_level, 4);
    answer(true, 2, 1);
    EXPECT_EQ(state->question_level, 4);
}

TEST_F(Evaluation, ThreeRightAnswersRecycleALevelOfThree) {
    answer(true, 2, 1);
    // Taken out of order, since the level comes round when every question has been right, not when
    // the highest number is reached.
    answer(true, 2, 3);
    EXPECT_TRUE(state->answered_right[2][1]);
    EXPECT_TRUE(state->answered_right[2][3]);
    EXPECT_EQ(state->right_at_level[2], 2);

    answer(true, 2, 2);
    for (int q = 1; q <= 3; ++q) {
        EXPECT_FALSE(state->answered_right[2][q]);
        EXPECT_FALSE(state->answered_wrong[2][q]);
    }
    // Only the level's own marks and count start again; the overall right_count below keeps its 3.
    EXPECT_EQ(state->right_at_level[2], 0);
    EXPECT_EQ(state->right_count, 3);
}

TEST_F(Evaluation, OneRightAndTwoMissesClearTheMisses) {
    answer(true, 2, 1);
    answer(false, 2, 2);
    EXPECT_TRUE(state->answered_wrong[2][2]);
    EXPECT_EQ(state->wrong_at_level[2], 1);

    // With question 1 right, two questions remain, and both are now missed. Clearing the misses
    // leaves the right mark alone.
    answer(false, 2, 3); // 2 misses >= 3 - 1
    EXPECT_FALSE(state->answered_wrong[2][2]);
    EXPECT_FALSE(state->answered_wrong[2][3]);
    EXPECT_EQ(state->wrong_at_level[2], 0);
    EXPECT_TRUE(state->answered_right[2][1]);
    EXPECT_EQ(state->right_at_level[2], 1);
}

// A question answered right again before its level has come round counts once, at a recycled
// level as at the last one: neither recycles nor completes until every question has been right.
TEST_F(Evaluation, AQuestionAnsweredRightAgainCountsOnce) {
    for (const int level : {2, 4}) {
        SCOPED_TRACE(level);
        state = make_started_state();
        SetUp();
        answer(true, level, 2);
        answer(true, level, 2);
        EXPECT_EQ(state->right_at_level[level], 1);
        EXPECT_EQ(state->right_count, 2);
        // Were the repeat counted twice, this would be the third right answer: level 2 would be
        // recycled, and at level 4 the drill would be completed.
        answer(true, level, 1); // returns: question 3 has not been answered right
        EXPECT_EQ(state->right_at_level[level], 2);
        EXPECT_TRUE(state->answered_right[level][2]);
        EXPECT_FALSE(state->drill_completed);
        if (level == 2) { // level 4 completes on question 3 (the cycle tests show it)
            answer(true, level, 3);
            EXPECT_EQ(state->right_at_level[level], 0);
            EXPECT_FALSE(state->answered_right[level][2]);
        }
    }
}

// After the difficulty selector the question on screen is scored at the new level under its own
// number, which may lie beyond that level's pool: it is scored but neither marked nor counted.
TEST_F(Evaluation, ANumberBeyondTheLevelsPoolIsScoredButNotMarked) {
    answer(true, 4, 7);
    answer(false, 4, 8);
    EXPECT_EQ(state->answered_count, 2);
    EXPECT_EQ(state->right_count, 1);
    EXPECT_EQ(state->right_at_level[4], 0);
    EXPECT_EQ(state->wrong_at_level[4], 0);
    EXPECT_FALSE(state->answered_right[4][7]);
    EXPECT_FALSE(state->answered_wrong[4][8]);
}

TEST_F(Evaluation, MarksGoToTheLevelTheQuestionIsScoredAt) {
    // The default pool of 3 would leave number 7 unmarked.
    state->bank.pools[3].question_count = 10;
    answer(true, 3, 7);
    EXPECT_TRUE(state->answered_right[3][7]);
    EXPECT_EQ(state->right_at_level[3], 1);
    // question_level still stood at 1 when the answer was scored, so this proves that marks do not
    // follow it.
    EXPECT_FALSE(state->answered_right[1][7]);
    EXPECT_EQ(state->right_at_level[1], 0);
}

TEST_F(Evaluation, EndsWithTheReviewAndTheQuestionDecodedAhead) {
    state->current_question.text = "on screen";
    state->last_question.text = "last";
    answer(false);
    // The review's end moves the questions along by one: next becomes current, current becomes
    // last, and last becomes the one before last.
    EXPECT_EQ(state->current_question.text, "next");
    EXPECT_EQ(state->current_number, 2);
    EXPECT_EQ(state->last_question.text, "on screen");
    EXPECT_EQ(state->before_last_question.text, "last");
    EXPECT_TRUE(console().keys.empty());
    EXPECT_EQ(screen_dump(), std::string(25, '\n'));
}

// Level 4 is never recycled: right answers there add up across visits, and the n-th ends the
// drill before any review.
TEST_F(Evaluation, CompletionOnTheNthRightAnswerAtLevel4AcrossVisits) {
    answer(true, 4, 1);
    answer(false, 1, 1);
    answer(true, 4, 2);
    // A miss at level 4 between its right answers must not take back the two already gained.
    answer(false, 4, 3);
    answer(true, 3, 1);
    EXPECT_EQ(state->right_at_level[4], 2);
    EXPECT_FALSE(state->drill_completed);

    // Set up by hand instead of through answer(), which expects a return, while this answer has to
    // end the program.
    state->current_level = 4;
    state->current_number = 3;
    state->answer_was_right = true;
    state->current_question.text = "the last of level 4";
    // More keys than the closing screens need, spaced a second apart, so that no prompt on the way
    // to the end runs out of input.
    for (int i = 0; i < 40; ++i) script_key('x', next_key_ms += 1000);
    const RunResult result =
        run_headless([&] { follow_drill_outcome(*state, evaluate_answer(*state)); });
    ASSERT_EQ(result.end, RunEnd::program_ended);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(state->drill_completed);
    EXPECT_EQ(state->right_at_level[4], 3);
    EXPECT_TRUE(state->answered_right[4][1]);
    // The questions were not moved along, so the review was never reached.
    EXPECT_EQ(state->current_question.text, "the last of level 4");
}

TEST_F(Evaluation, RightAnswerToneLastsFromTheVerdictToTheReviewKey) {
    state->settings.sound_on = true;
    answer(true);
    const std::vector<SoundEvent>& events = console().sound_events;
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, SoundEventKind::tone_on);
    EXPECT_EQ(events[0].frequency_hz, 220);
    // The tone starts at once, and the first key of answer() comes at 1000 ms, which is when it
    // stops.
    EXPECT_EQ(events[0].time_ms, 0u);
    EXPECT_EQ(events[1].kind, SoundEventKind::tone_off);
    EXPECT_EQ(events[1].time_ms, 1000u);
    EXPECT_EQ(events[2].kind, SoundEventKind::tone_off);
}

TEST_F(Evaluation, ChirpRingsTheLevelBeforeTheMissScale) {
    state->settings.chirp_on = true;
    state->settings.sound_on = true;
    answer(false, 3);
    const std::vector<SoundEvent>& events = console().sound_events;
    ASSERT_GE(events.size(), 4u);
    // One bell for each level: level 3 rings at 0, 50 and 100 ms. The count comes from the level
    // scored, as question_level is still 1 here.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(events[k].kind, SoundEventKind::bell);
        EXPECT_EQ(events[k].time_ms, static_cast<std::uint64_t>(50 * k));
    }
    EXPECT_EQ(events[3].frequency_hz, 19);
    // The miss scale waits for the last bell's 50 ms, so it begins at 3 * 50.
    EXPECT_EQ(events[3].time_ms, 150u);
    EXPECT_EQ(events[4].frequency_hz, 118);
    // 220 Hz is the tone of a right answer and must not sound on a miss.
    int tones_of_220 = 0;
    for (const SoundEvent& e : events)
        if (e.frequency_hz == 220) ++tones_of_220;
    EXPECT_EQ(tones_of_220, 0);
}

TEST_F(Evaluation, SilentWithSoundAndChirpOff) {
    answer(true, 4, 1);
    answer(false, 4, 2);
    // Stopping a tone may still be logged with the switches off; a bell or the start of a tone may
    // not.
    for (const SoundEvent& e : console().sound_events) EXPECT_EQ(e.kind, SoundEventKind::tone_off);
}

} // namespace
