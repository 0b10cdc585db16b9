// Ten thousand answers at random through the multiple-choice format on a small bank, checking
// after every one that the drill's invariants hold and the screen shows the question in hand.
#include "support/bank_fixture.h"
#include "support/drill_invariants.h"
#include "support/headless_run.h"

#include "games/multiple_choice.h"
#include "shell/completion.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <set>
#include <string>

namespace {

// Pools of different sizes, the smallest ones being where recycling and miss clearing bite.
std::array<std::vector<Question>, 4> small_bank() {
    std::array<std::vector<Question>, 4> levels = simple_questions(4);
    levels[0].resize(3);
    levels[1].resize(1);
    levels[2].resize(2);
    levels[3].resize(4);
    return levels;
}

struct Soak {
    std::mt19937 random{20261220};
    std::unique_ptr<DrillState> state;
    QuestionBank bank;
    std::uint64_t next_key_ms = 0;

    int answers = 0;
    int passes = 0;
    int leaves = 0;
    int completions = 0;
    int recycles_seen = 0;
    int repeats_seen = 0;
    std::set<std::string> level_4_right; // the level-4 questions answered right in this run
    std::array<int, 5> answers_at_level{};

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

    void press(std::string_view codes) {
        for (char code : codes) script_key(static_cast<std::uint8_t>(code), next_key_ms += 1000);
    }

    void fresh_state() {
        state = make_started_state();
        level_4_right.clear();
        state->bank = bank; // the same open pool files
        state->settings.target_success_rate = 0.83;
    }

    // A key for the review prompt: mostly "go on", sometimes a question again or an arrow.
    void review_keys() {
        switch (pick(8)) {
        case 0:
            press("a"
                  "xxx"
                  "x");
            break;
        case 1:
            press("L"
                  "xxx"
                  "b"
                  "xxx"
                  "x");
            break;
        case 2:
            script_extended_key(scan_down, next_key_ms += 1000);
            break;
        default:
            press("x");
        }
    }

    // Keys that look at the question without answering it.
    void browsing_keys() {
        switch (pick(6)) {
        case 0:
            press("h"
                  "x");
            break;
        case 1:
            press("S"
                  "x");
            break;
        case 2:
            press("q");
            break;
        case 3:
            script_extended_key(scan_right, next_key_ms += 1000);
            break;
        default:
            break;
        }
    }

    void change_settings() {
        const double targets[] = {0.0, 0.3, 0.83, 0.95, 1.0, 1.1};
        state->settings.target_success_rate = targets[pick(6)];
        state->settings.sound_on = pick(4) == 0;
        state->settings.chirp_on = pick(4) == 0;
        state->settings.blink_attribute = pick(2) * 128;
    }
};

void expect_invariants(const Soak& soak, const std::string& when) {
    const DrillState& s = *soak.state;
    expect_drill_invariants(s, when);
    if (::testing::Test::HasFatalFailure()) return;

    // The question in hand is the record its level and number name, and it is on the screen.
    const int n = s.bank.pools[s.current_level].question_count;
    ASSERT_GE(s.current_number, 1) << when;
    ASSERT_LE(s.current_number, n) << when;
    ASSERT_EQ(s.current_question.text, "Level " + std::to_string(s.current_level) + " question " +
                                           std::to_string(s.current_number))
        << when;
    ASSERT_EQ(screen_row_trimmed(3), s.current_question.text) << when << "\n" << screen_dump();
}

TEST(DrillSoak, TenThousandRandomAnswersKeepEveryInvariant) {
    console_start_headless();
    console().virtual_time_limit_ms = std::numeric_limits<std::uint64_t>::max() / 2;
    Soak soak;
    const std::string directory = make_temporary_directory();
    write_test_bank(directory, small_bank());
    {
        DrillState loader;
        load_test_bank(loader, directory);
        soak.bank = loader.bank;
    }
    soak.fresh_state();

    for (int turn = 1; soak.answers < 10000; ++turn) {
        ASSERT_LT(turn, 40000) << "the drill stopped making progress";
        if (turn % 250 == 0) soak.change_settings();

        DrillState& s = *soak.state;
        const std::int32_t answered_before = s.answered_count;
        const std::int32_t right_before = s.right_count;
        const std::string question_before = s.current_question.text;
        const int level_before = s.current_level;
        const int level_right_before = s.right_at_level[level_before];
        const int level_n = s.bank.pools[level_before].question_count;

        soak.browsing_keys();
        const int action = soak.pick(10);
        char digit = 0;
        if (action < 7) {
            digit = static_cast<char>('1' + soak.pick(3));
            soak.press(std::string(1, digit));
            soak.review_keys();
        } else if (action < 9) {
            soak.press("\r");
            soak.review_keys();
        }
        soak.press("#");
        soak.press(std::string(40, 'x')); // enough for the completion screens and the report

        const RunResult result =
            run_headless([&] { follow_drill_outcome(s, play_multiple_choice(s)); });
        console().keys.clear();
        console().sound_events.clear();

        if (s.drill_completed) {
            // Only a right answer that brings level 4's count to its pool size completes.
            ASSERT_TRUE(result.end == RunEnd::program_ended ||
                        result.end == RunEnd::script_exhausted);
            if (result.end == RunEnd::program_ended) {
                ASSERT_EQ(result.exit_code, 0);
            }
            ASSERT_NE(digit, 0);
            ASSERT_EQ(level_before, 4);
            ASSERT_EQ(s.right_at_level[4], s.bank.pools[4].question_count);
            soak.level_4_right.insert(question_before);
            ASSERT_EQ(soak.level_4_right.size(),
                      static_cast<std::size_t>(s.bank.pools[4].question_count));
            ++soak.answers;
            ++soak.completions;
            soak.fresh_state();
            soak.change_settings();
            continue;
        }
        ASSERT_EQ(result.end, RunEnd::returned) << "turn " << turn << "\n" << screen_dump();

        const std::string when = "after turn " + std::to_string(turn);
        if (digit != 0) {
            ASSERT_EQ(s.answered_count, answered_before + 1) << when;
            const bool right = digit - '0' == s.correct_position;
            ASSERT_EQ(s.answer_was_right, right) << when;
            ASSERT_EQ(s.right_count, right_before + (right ? 1 : 0)) << when;
            if (right && level_right_before + 1 == level_n) ++soak.recycles_seen;
            if (right && level_before == 4) soak.level_4_right.insert(question_before);
            ++soak.answers;
            ++soak.answers_at_level[level_before];
        } else {
            ASSERT_EQ(s.answered_count, answered_before) << when;
            if (action < 9) {
                ++soak.passes;
            } else {
                ++soak.leaves;
                ASSERT_EQ(s.current_question.text, question_before) << when;
            }
        }
        // After an answer or a pass a question comes again at once only when no other can: it is
        // its level's only one, or the last of level 4 not yet answered right and not answered
        // right now.
        if (action < 9 && s.current_question.text == question_before) {
            const bool right = digit != 0 && s.answer_was_right;
            ASSERT_TRUE(level_n == 1 ||
                        (level_before == 4 && level_right_before == level_n - 1 && !right))
                << question_before << " twice in a row " << when;
            ++soak.repeats_seen;
        }
        expect_invariants(soak, when);
        if (::testing::Test::HasFatalFailure()) return;
    }

    // The run went where it was meant to: every level, recycling, passes, leaves, completion.
    for (int level = 1; level <= 4; ++level) EXPECT_GT(soak.answers_at_level[level], 100) << level;
    EXPECT_GT(soak.recycles_seen, 50);
    EXPECT_GT(soak.repeats_seen, 0);
    EXPECT_GT(soak.passes, 500);
    EXPECT_GT(soak.leaves, 500);
    EXPECT_GT(soak.completions, 0);
}

} // namespace
