// Choosing the next question, the first question of a run, decoding ahead and the shuffle.
#include "support/bank_fixture.h"
#include "support/headless_run.h"

#include "drill/evaluation.h"
#include "drill/selection.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Checks how a drill run picks its questions, by scripting the random draws and comparing the
// question numbers, marks and texts left in one DrillState. Tests on Selection set pool sizes and
// marks by hand; those on FirstQuestion write a bank and load it, since the first choice also
// decodes a question. A draw u over n values picks the whole part of u * n. The last test runs
// choice, decoding ahead and evaluation in turn until the drill completes or the answers run out.
class Selection : public ::testing::Test {
  protected:
    void SetUp() override { console_start_headless(); }

    // A state whose first question has been loaded, with n questions at level 1.
    void with_questions(int n) {
        state->bank.pools[1].question_count = n;
        // While the first question is pending, select_next_question also chooses and decodes the
        // current question, which needs a loaded bank. With the flag off it makes one draw and
        // sets only next_number.
        state->first_question_pending = false;
    }

    // Scripts the single draw that a later choice takes. Tests call it repeatedly on one setup,
    // relying on a choice leaving the marks as they were.
    int next_after(double uniform) {
        script_uniforms({uniform});
        select_next_question(*state);
        return state->next_number;
    }

    // gtest builds a new fixture object for each test, so no marks carry over. The state is made
    // before SetUp runs.
    std::unique_ptr<DrillState> state = make_started_state();
};

TEST_F(Selection, WalkPicksTheATHEligibleQuestion) {
    with_questions(5);
    EXPECT_EQ(next_after(0.5), 3); // a = 3 with every flag clear
    // The draw runs over f, the pool size less right_at_level, and a is its whole part plus one:
    // 0.0 gives a = 1 and 0.99 * 5 = 4.95 gives a = 5, so both ends of the pool can be reached.
    EXPECT_EQ(next_after(0.0), 1);
    EXPECT_EQ(next_after(0.99), 5);
}

TEST_F(Selection, WalkSkipsMarkedQuestionsAndWrapsAround) {
    with_questions(5);
    state->answered_wrong[1][1] = true;
    state->answered_wrong[1][2] = true;
    // f = 5 counts the missed ones, so a = 5 walks 3, 4, 5, 3, 4.
    EXPECT_EQ(next_after(0.9), 4);
    EXPECT_EQ(next_after(0.7), 3); // a = 4: 3, 4, 5, 3

    // With one answered right f drops to 4; eligible are 1, 3 and 5.
    state->answered_wrong[1][1] = false;
    // Mark and counter are set together, because f is worked out from the counter while the walk
    // goes by the marks. Question 2 still carries its missed mark as well.
    state->answered_right[1][2] = true;
    state->right_at_level[1] = 1;
    state->answered_wrong[1][4] = true;
    EXPECT_EQ(next_after(0.99), 1); // a = 4: 1, 3, 5, 1
    EXPECT_EQ(next_after(0.5), 5);  // a = 3
}

TEST_F(Selection, WalkLooksOnlyAtTheQuestionLevel) {
    with_questions(5);
    state->bank.pools[3].question_count = 4;
    state->question_level = 3;
    state->answered_right[3][1] = true;
    state->right_at_level[3] = 1;
    state->answered_right[1][2] = true; // level 1's marks do not count at level 3
    // f = 4 - 1 = 3 at level 3, so 0.0 gives a = 1, which is question 2, and 0.99 gives a = 3,
    // walking 2, 3, 4.
    EXPECT_EQ(next_after(0.0), 2);
    EXPECT_EQ(next_after(0.99), 4);
}

// The question on screen (not yet marked) is passed over while another can come next: an
// eligible one, else a missed one (this answer clears the misses, right or wrong), else below
// level 4 one answered right (a right answer recycles the level).
TEST_F(Selection, TheQuestionOnScreenIsNotChosenWhileAnotherCanCome) {
    struct Case {
        const char* what;
        int n;
        int level; // question_level, where the walk looks
        // Level and number together name the question on screen; the same number at another level
        // is not passed over.
        int on_screen_level;
        int on_screen;
        std::vector<int> right;
        std::vector<int> missed;
        double uniform;
        int next;
    };
    // The question on screen still counts in f, and only the walk leaves it out: with n = 5 and 3
    // on screen, 0.99 gives a = 5 and walks 1, 2, 4, 5, 1.
    const Case cases[] = {
        {"a = 3 walks 1, 2, 4", 5, 1, 1, 3, {}, {}, 0.5, 4},
        {"a = 5 wraps to 1", 5, 1, 1, 3, {}, {}, 0.99, 1},
        {"a walk that ends before it is unchanged", 5, 1, 1, 3, {}, {}, 0.3, 2},
        {"n = 2: the other one", 2, 1, 1, 1, {}, {}, 0.0, 2},
        {"n = 1: the only one", 1, 1, 1, 1, {}, {}, 0.5, 1},
        {"a missed one, all others marked", 3, 1, 1, 3, {1}, {2}, 0.0, 2},
        {"one answered right below level 4", 3, 1, 1, 3, {1, 2}, {}, 0.5, 1},
        {"at level 4 the last one not yet right", 3, 4, 4, 3, {1, 2}, {}, 0.5, 3},
        {"on screen from another level", 5, 2, 1, 3, {}, {}, 0.5, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Marks and counters from the case before would change both f and the walk.
        state = make_started_state();
        state->bank.pools[c.level].question_count = c.n;
        state->first_question_pending = false;
        state->question_level = c.level;
        state->current_level = c.on_screen_level;
        state->current_number = static_cast<std::int16_t>(c.on_screen);
        for (const int q : c.right) state->answered_right[c.level][q] = true;
        for (const int q : c.missed) state->answered_wrong[c.level][q] = true;
        state->right_at_level[c.level] = static_cast<int>(c.right.size());
        state->wrong_at_level[c.level] = static_cast<int>(c.missed.size());
        EXPECT_EQ(next_after(c.uniform), c.next);
    }
}

TEST_F(Selection, SingleQuestionPoolChoosesItEveryTime) {
    with_questions(1);
    for (double u : {0.0, 0.5, 0.99}) EXPECT_EQ(next_after(u), 1);
}

// Three draws of three values make 27 sequences, which cannot be split evenly over six orders, so
// each order comes from 4 or 5 of them. The counts pin down the method: drawing only among the
// positions not yet settled would give others.
TEST_F(Selection, ShuffleGivesTheStatedOrdersOverAll27DrawSequences) {
    std::map<std::string, int> counts;
    for (int d1 = 0; d1 < 3; ++d1) {
        for (int d2 = 0; d2 < 3; ++d2) {
            for (int d3 = 0; d3 < 3; ++d3) {
                // The middle of each third keeps the draw away from rounding at the edges: (2 +
                // 0.5) / 3 * 3 = 2.5 gives 2, which is position 3.
                script_uniforms({(d1 + 0.5) / 3, (d2 + 0.5) / 3, (d3 + 0.5) / 3});
                shuffle_choices(*state);
                std::string order;
                for (int i = 1; i <= 3; ++i) order += std::to_string(state->choice_order[i]);
                ++counts[order];
            }
        }
    }
    const std::map<std::string, int> expected{{"123", 4}, {"132", 5}, {"213", 5},
                                              {"231", 5}, {"312", 4}, {"321", 4}};
    EXPECT_EQ(counts, expected);
}

TEST_F(Selection, ShuffleSwapsPositionIWithTheDrawnPositionInTurn) {
    // i = 1 swaps with 3: 3 2 1; i = 2 with 1: 2 3 1; i = 3 with 3: 2 3 1.
    script_uniforms({0.9, 0.1, 0.9});
    shuffle_choices(*state);
    // Positions count from 1; element 0 is part of the comparison only because the whole array is
    // compared.
    EXPECT_EQ(state->choice_order, (std::array<int, 4>{0, 2, 3, 1}));
    // Every shuffle starts again from 1 2 3.
    script_uniforms({0.1, 0.4, 0.9});
    shuffle_choices(*state);
    // These draws pick positions 1, 2 and 3, so each position swaps with itself. Had the earlier 2
    // 3 1 been kept, it would still show here.
    EXPECT_EQ(state->choice_order, (std::array<int, 4>{0, 1, 2, 3}));
}

// Four different texts reveal a wrong order of moves, which would leave one text in two places.
// The oldest drops out, and next_number keeps its value, so both numbers are 7 until another
// choice is made.
TEST_F(Selection, AdvanceMovesEveryQuestionOneBack) {
    state->before_last_question.text = "oldest";
    state->last_question.text = "last";
    state->current_question.text = "current";
    state->next_question.text = "next";
    state->current_number = 4;
    state->next_number = 7;
    advance_question(*state);
    EXPECT_EQ(state->before_last_question.text, "last");
    EXPECT_EQ(state->last_question.text, "current");
    EXPECT_EQ(state->current_question.text, "next");
    EXPECT_EQ(state->current_number, 7);
    EXPECT_EQ(state->next_number, 7);
}

TEST_F(Selection, ClearQuestionMarksClearsEveryQuestionOfEveryPool) {
    for (int level = 1; level <= 4; ++level) {
        // The pool of 300 allows a mark far beyond the first few questions; a clear that stopped
        // at a small fixed number would leave it set.
        state->bank.pools[level].question_count = level == 4 ? 300 : 3;
        for (int q = 1; q <= 3; ++q) {
            state->answered_right[level][q] = true;
            state->answered_wrong[level][q] = true;
        }
    }
    state->answered_wrong[4][300] = true;
    clear_question_marks(*state);
    for (int level = 1; level <= 4; ++level) {
        for (int q = 1; q <= 3; ++q) {
            EXPECT_FALSE(state->answered_right[level][q]);
            EXPECT_FALSE(state->answered_wrong[level][q]);
        }
    }
    EXPECT_FALSE(state->answered_wrong[4][300]);
}

// ---------------------------------------------------------------------------------------------
// The run's first question, read from a bank.

class FirstQuestion : public Selection {
  protected:
    // Loading also sets the pool sizes that the draws depend on, so this has to come before
    // select_next_question. The texts carry level and number, which lets a test tell exactly which
    // question was decoded.
    void load_bank(int per_level) {
        const std::string directory = make_temporary_directory();
        write_test_bank(directory, simple_questions(per_level));
        load_test_bank(*state, directory);
    }
};

TEST_F(FirstQuestion, DecodesTheChosenQuestionAndPicksOneOneToNMinus2PlacesOn) {
    load_bank(5);
    struct Case {
        double second_draw;
        int next;
    };
    // q = 3; r = 0, 1, 2 gives 4, 5, 1: never 3 itself and never 2, the one before it.
    for (const Case c : {Case{0.1, 4}, Case{0.5, 5}, Case{0.9, 1}}) {
        // Setting the flag again lets the same state choose a first question anew. The second draw
        // runs over n - 2 = 3 values: 0.9 gives r = 2, and going r + 1 = 3 places on from 3 wraps
        // past 5 to 1.
        state->first_question_pending = true;
        script_uniforms({0.5, c.second_draw});
        select_next_question(*state);
        EXPECT_EQ(state->current_number, 3);
        EXPECT_EQ(state->next_number, c.next);
        EXPECT_FALSE(state->first_question_pending);
        EXPECT_EQ(state->current_question.text, "Level 1 question 3");
        EXPECT_EQ(state->current_question.choices[1], "right 1.3");
        // The first question also fills the last and before-last places, which no earlier question
        // could fill.
        EXPECT_EQ(state->last_question.text, "Level 1 question 3");
        EXPECT_EQ(state->before_last_question.hint, "hint 1.3");
        EXPECT_TRUE(console().scripted_uniforms.empty());
    }
}

TEST_F(FirstQuestion, ComesFromTheQuestionLevelSetBeforehand) {
    load_bank(4);
    state->question_level = 3;
    // A different current_level shows that the choice reads question_level and then copies it
    // here. The pending flag is not touched, because a started state already waits for its first
    // question.
    state->current_level = 1;
    script_uniforms({0.0, 0.0});
    select_next_question(*state);
    EXPECT_EQ(state->current_level, 3);
    EXPECT_EQ(state->current_question.text, "Level 3 question 1");
    EXPECT_EQ(state->next_number, 2);
}

TEST_F(FirstQuestion, SmallPoolsPickTheOnlyOrTheOtherQuestion) {
    load_bank(2);
    // 0.2 * 2 = 0.4 gives question 1 and 0.7 * 2 = 1.4 gives question 2.
    for (const auto& [uniform, current, next] : {std::tuple{0.2, 1, 2}, std::tuple{0.7, 2, 1}}) {
        state->first_question_pending = true;
        script_uniforms({uniform});
        select_next_question(*state);
        EXPECT_EQ(state->current_number, current);
        EXPECT_EQ(state->next_number, next);
        // No draw for the successor when n < 3.
        EXPECT_TRUE(console().scripted_uniforms.empty());
    }

    console_start_headless();
    state = make_started_state();
    load_bank(1);
    script_uniforms({0.9});
    select_next_question(*state);
    EXPECT_EQ(state->current_number, 1);
    EXPECT_EQ(state->next_number, 1);
    EXPECT_EQ(state->current_question.text, "Level 1 question 1");
}

TEST_F(FirstQuestion, LoadNextDecodesAheadOnlyOnceTheFirstIsLoaded) {
    load_bank(5);
    // With a successor number already in place, only the pending first question keeps this call
    // from decoding.
    state->next_number = 2;
    load_next_question(*state);
    EXPECT_EQ(state->next_question.text, "");

    // The draws give question 3 and then r = 1, so the successor is number 5.
    script_uniforms({0.5, 0.5});
    select_next_question(*state);
    state->question_level = 2; // the level moved after the choice: the successor comes from it
    load_next_question(*state);
    EXPECT_EQ(state->next_question.text, "Level 2 question 5");
    EXPECT_EQ(state->current_question.text, "Level 1 question 3");
}

TEST_F(FirstQuestion, LaterCallsChooseOnlyTheNextNumber) {
    load_bank(5);
    script_uniforms({0.5, 0.5});
    select_next_question(*state);
    script_uniforms({0.0});
    select_next_question(*state);
    EXPECT_EQ(state->next_number, 1);
    EXPECT_EQ(state->current_number, 3);
    EXPECT_EQ(state->current_question.text, "Level 1 question 3");
}

// The whole question cycle on a teacher's bank of three questions a level: each choice draws
// `uniform`, and the level stays put (a target of 0 only raises it, one above 1 only lowers it).
TEST_F(FirstQuestion, ASmallBankNeverRepeatsAQuestionThatNeedNotComeAgain) {
    struct Case {
        const char* what;
        int level;
        double uniform;
        // One entry for each question shown. The loop stops at completion, so a list may be longer
        // than shown.
        std::vector<bool> answers;
        std::vector<int> shown;
        bool completed;
    };
    // In the missed case, 3 has already been chosen when 2 is answered wrong. With 3 on screen no
    // other unmarked question is left, so the missed 2 follows, and answering it right completes
    // the drill.
    const Case cases[] = {
        {"every answer right completes on the third",
         4,
         0.0,
         {true, true, true, true},
         {1, 2, 3},
         true},
        {"from the last question", 4, 0.99, {true, true, true, true}, {3, 1, 2}, true},
        {"a missed one comes back, not twice in a row",
         4,
         0.0,
         {true, false, true, true, true},
         {1, 2, 3, 2},
         true},
        {"the last one not yet right comes again after a miss",
         4,
         0.0,
         {true, true, false, true},
         {1, 2, 3, 3},
         true},
        {"a recycled level goes on with another",
         1,
         0.0,
         {true, true, true, true},
         {1, 2, 3, 1},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        console_start_headless();
        state = make_started_state();
        load_bank(3);
        state->question_level = c.level;
        state->settings.target_success_rate = c.level == 4 ? 0.0 : 1.1;
        std::vector<int> shown;
        bool completed = false;
        std::uint64_t key_ms = 0;
        for (const bool right : c.answers) {
            console().scripted_uniforms.clear();
            // The first choice from three questions takes two draws and later ones take one. The
            // leftover is cleared right after the choice, so that nothing else can use it.
            script_uniforms({c.uniform, c.uniform});
            ASSERT_TRUE(select_next_question(*state));
            console().scripted_uniforms.clear();
            ASSERT_TRUE(load_next_question(*state));
            // The numbers in shown are comparable only while all of them come from the same level.
            ASSERT_EQ(state->current_level, c.level);
            shown.push_back(state->current_number);
            // Stands in for the player's choice. evaluate_answer then marks the question and
            // brings up the next one, which is why this loop has no advance_question.
            state->answer_was_right = right;
            // Each answer gets a key of its own, 1000 ms after the one before; key_ms starts again
            // from 0 with each case's new console.
            script_key('x', key_ms += 1000);
            DrillOutcome outcome = DrillOutcome::goes_on;
            ASSERT_EQ(run_headless([&] { outcome = evaluate_answer(*state); }).end,
                      RunEnd::returned);
            if (outcome == DrillOutcome::drill_completed) {
                completed = true;
                break;
            }
        }
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(completed, c.completed);
        if (completed) {
            // The index is fixed at 4 because only the level 4 cases complete.
            for (int q = 1; q <= 3; ++q) EXPECT_TRUE(state->answered_right[4][q]) << q;
        }
    }
}

} // namespace
