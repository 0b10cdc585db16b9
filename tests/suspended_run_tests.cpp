// A run kept between two sessions: a session closed in the middle is taken up by the next,
// which goes on at the level and with the scores it left (no opening screens, the whole run's
// score in the final report); the text fits a learning platform's 4,096 characters with the
// largest bank; a text of another form, another bank or a damaged one is refused with a reason.
#include "support/bank_fixture.h"
#include "support/headless_run.h"

#include "bank/question_hash.h"
#include "drill/selection.h"
#include "drill/suspended_run.h"
#include "shell/start_up.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

bool screen_shows(std::string_view text) {
    for (int row = 1; row <= screen_rows; ++row)
        if (screen_row(row).find(text) != std::string::npos) return true;
    return false;
}

std::string row_containing(std::string_view text) {
    for (int row = 1; row <= screen_rows; ++row)
        if (screen_row(row).find(text) != std::string::npos) return screen_row_trimmed(row);
    return {};
}

// What the listener kept: the text after each counted answer, as the page sends it.
std::vector<std::string> kept_texts;

void keep_run(const DrillState& state) {
    kept_texts.push_back(suspended_run_text(suspend_run(state, *bank_fingerprint(state.bank))));
}

// A student who answers multiple choice by plan ('r' right, 'w' wrong), passing every other
// screen with the space bar; after the plan they leave with X when leave is set, and otherwise
// stop there (the tab is closed).
struct PlannedStudent {
    PlannedStudent(DrillState& drill, std::string answers, bool leaves = false)
        : state(drill), plan(std::move(answers)), leave(leaves) {}

    DrillState& state;
    std::string plan;
    bool leave = false;
    std::size_t answered = 0;
    std::vector<std::string> first_screens; // the screens the first keys were asked on
    std::string score_row;                  // the final report's, once it was shown
    int keys = 0;

    std::optional<ScriptedKey> next_key() {
        if (++keys > 200) return std::nullopt;
        if (first_screens.size() < 2) first_screens.push_back(screen_dump());
        if (screen_shows("Your AVERAGE percentage SCORE was:"))
            score_row = row_containing("Your AVERAGE percentage SCORE was:");
        const auto key = [](char code) {
            return ScriptedKey{static_cast<std::uint8_t>(code), console_now_ms() + 1000};
        };
        const bool done = answered == plan.size();
        if (screen_shows("Please enter your choice: (C, H, M")) {
            if (!done) return key('m');
            return leave ? std::optional(key('x')) : std::nullopt;
        }
        if (!screen_shows("Please enter choice 1, 2 or 3")) return key(' ');
        if (done) return leave ? std::optional(key('#')) : std::nullopt;
        const int right = position_of_right_answer(state);
        const int position = plan[answered++] == 'r' ? right : right % 3 + 1;
        return key(static_cast<char>('0' + position));
    }
};

class SuspendedRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        console_start_headless();
        kept_texts.clear();
        directory = make_temporary_directory();
        write_test_bank(directory, simple_questions(5));
    }

    std::unique_ptr<RunState> new_run() {
        auto run = std::make_unique<RunState>();
        run->drill.results.enabled = true;
        run->drill.results.listener.answer_counted = keep_run;
        return run;
    }

    // A started state on the test bank, as the reader checks a text against it.
    std::unique_ptr<DrillState> loaded_state() {
        auto state = make_started_state();
        load_test_bank(*state, directory);
        return state;
    }

    std::string directory;
};

TEST_F(SuspendedRunTest, AResumedSessionGoesOnAtItsLevelAndTheFinalReportScoresTheWholeRun) {
    ScopedWorkingDirectory in_bank(directory);
    // Given a first session of 2 right answers in 3, closed at the next question.
    auto first = new_run();
    PlannedStudent first_student{first->drill, "rrw"};
    feed_keys_from([&] { return first_student.next_key(); });
    ASSERT_EQ(run_whole_program(*first).end, RunEnd::script_exhausted);
    ASSERT_EQ(kept_texts.size(), 3u);
    EXPECT_EQ(first->drill.answered_count, 3);
    const std::string kept = kept_texts.back();
    const int kept_level = first->drill.question_level;

    // When the next session takes the text up and answers 2 right in 4 before leaving.
    console_start_headless();
    auto second = new_run();
    PlannedStudent second_student{second->drill, "rwrw", true};
    feed_keys_from([&] { return second_student.next_key(); });
    std::string taken_up;
    const RunResult result = run_headless([&] {
        start_up_without_screens(*second);
        const SuspendedRunRead read =
            read_suspended_run(kept, second->drill, *bank_fingerprint(second->drill.bank));
        ASSERT_TRUE(read.run) << read.problem;
        resume_run(second->drill, *read.run);
        taken_up = suspended_run_text(suspend_run(second->drill, read.run->bank_fingerprint));
        main_loop_from_format(*second, read.run->format);
    });

    // Then it took up everything that was kept, asked its first question at the kept level
    // with no opening screen, and the final report averages all seven answers (4 right).
    EXPECT_EQ(result.end, RunEnd::program_ended);
    EXPECT_EQ(taken_up, kept);
    ASSERT_FALSE(second_student.first_screens.empty());
    const std::string& first_screen = second_student.first_screens.front();
    EXPECT_NE(first_screen.find("Please enter choice 1, 2 or 3"), std::string::npos)
        << first_screen;
    EXPECT_NE(first_screen.find("Level " + std::to_string(kept_level) + " question"),
              std::string::npos)
        << first_screen;
    EXPECT_EQ(first_screen.find("VARIABLE DIFFICULTY"), std::string::npos);
    EXPECT_EQ(second->drill.answered_count, 7);
    EXPECT_EQ(second->drill.right_count, 4);
    EXPECT_EQ(second_student.answered, 4u);
    EXPECT_EQ(second_student.score_row, "            Your AVERAGE percentage SCORE was: 57");
}

TEST_F(SuspendedRunTest, EveryCountedAnswerIsKeptButNotOneTooHardToScore) {
    ScopedWorkingDirectory in_bank(directory);
    auto run = new_run();
    // Two answers, Enter (too hard) in between, then the run stops.
    int keys = 0;
    feed_keys_from([&]() -> std::optional<ScriptedKey> {
        const auto key = [](char code) {
            return ScriptedKey{static_cast<std::uint8_t>(code), console_now_ms() + 1000};
        };
        if (screen_shows("Please enter your choice: (C, H, M")) return key('m');
        if (!screen_shows("Please enter choice 1, 2 or 3")) return key(' ');
        const char plan[] = {'1', '\r', '2'};
        if (keys == 3) return std::nullopt;
        return key(plan[keys++]);
    });
    run_whole_program(*run);
    ASSERT_EQ(kept_texts.size(), 2u);
    // The second text holds both counted answers, the first only one.
    EXPECT_NE(kept_texts[0].find(";answered=1;"), std::string::npos) << kept_texts[0];
    EXPECT_NE(kept_texts[1].find(";answered=2;"), std::string::npos) << kept_texts[1];
}

TEST_F(SuspendedRunTest, TheLargestBankFitsAPlatformsSuspendDataAndComesBackWhole) {
    // Given 300 questions a level, every one of them marked, and the largest counts.
    auto state = make_started_state();
    for (int level = 1; level <= level_count; ++level) {
        state->bank.pools[level].question_count = max_questions_per_level;
        for (int q = 1; q < max_questions_per_level; ++q) {
            // 200 right, 79 wrong (30 of them right since), 90 misses counted.
            state->answered_right[level][q] = q % 3 != 0;
            state->answered_wrong[level][q] = q % 6 == 0 || q % 10 == 1;
        }
        state->wrong_at_level[level] = 90;
    }
    state->answered_count = 999'999;
    state->right_count = 777'777;
    state->weighted_right = 0.1 + 0.2;
    state->weighted_answered = 1.0;
    state->question_level = 4;
    state->settings.target_success_rate = 0.8123456789;
    state->settings.game_speed = 1.0 / 3;
    state->settings.colour_scheme = 27;
    state->settings.blink_attribute = 0;
    state->settings.sound_on = true;
    state->settings.chirp_on = true;
    state->active_format.name = "Dezide Ziz Izaz";

    const SuspendedRun kept = suspend_run(*state, 0xfedcba9876543210ull);
    const std::string text = suspended_run_text(kept);
    EXPECT_LT(text.size(), 700u);
    EXPECT_TRUE(
        std::all_of(text.begin(), text.end(), [](char ch) { return ch >= 32 && ch < 127; }));

    const SuspendedRunRead read = read_suspended_run(text, *state, 0xfedcba9876543210ull);
    ASSERT_TRUE(read.run) << read.problem;
    EXPECT_EQ(read.run->answered_right, state->answered_right);
    EXPECT_EQ(read.run->answered_wrong, state->answered_wrong);
    EXPECT_EQ(read.run->wrong_at_level, state->wrong_at_level);

    auto resumed = make_started_state();
    for (int level = 1; level <= level_count; ++level)
        resumed->bank.pools[level].question_count = max_questions_per_level;
    console_start_headless();
    resume_run(*resumed, *read.run);
    EXPECT_EQ(resumed->right_at_level[1], 200) << "the rights counted are the marks";
    EXPECT_EQ(std::bit_cast<std::uint64_t>(resumed->weighted_right),
              std::bit_cast<std::uint64_t>(0.1 + 0.2));
    EXPECT_DOUBLE_EQ(resumed->weighted_success_rate, (0.1 + 0.2) / 1.0);
    EXPECT_DOUBLE_EQ(resumed->score_fraction, 777'777.0 / 999'999);
    EXPECT_EQ(resumed->settings.target_success_rate, 0.8123456789);
    EXPECT_EQ(resumed->settings.game_speed, 1.0 / 3);
    EXPECT_EQ(resumed->settings.colour_scheme, 27);
    EXPECT_EQ(resumed->settings.blink_attribute, 0);
    EXPECT_TRUE(resumed->settings.sound_on);
    EXPECT_TRUE(resumed->settings.chirp_on);
    EXPECT_EQ(resumed->question_level, 4);
    resumed->active_format.name = "Dezide Ziz Izaz"; // the main loop starts the kept format
    EXPECT_EQ(suspended_run_text(suspend_run(*resumed, kept.bank_fingerprint)), text);
    // Nothing secret is in it.
    for (const std::string& secret : {state->settings.access_code, state->settings.secret_word})
        EXPECT_EQ(text.find(secret), std::string::npos);
}

// The text with one field's value replaced (or the field removed, value none).
std::string with_field(std::string text, const std::string& key, std::optional<std::string> value) {
    const std::size_t at = text.find(";" + key + "=");
    if (at == std::string::npos) return text;
    const std::size_t end = text.find(';', at + 1);
    const std::size_t length = (end == std::string::npos ? text.size() : end) - at;
    return text.replace(at, length, value ? ";" + key + "=" + *value : "");
}

std::string bits(double value) {
    return question_hash_text(std::bit_cast<std::uint64_t>(value));
}

TEST_F(SuspendedRunTest, ATextOfAnotherFormAnotherBankOrDamagedIsRefusedWithItsReason) {
    auto state = loaded_state();
    const std::uint64_t fingerprint = *bank_fingerprint(state->bank);
    state->answered_count = 3;
    state->right_count = 2;
    state->weighted_right = 0.625;
    state->weighted_answered = 0.875;
    state->answered_right[2][1] = true;
    state->answered_wrong[2][4] = true;
    state->wrong_at_level[2] = 1;
    const std::string good = suspended_run_text(suspend_run(*state, fingerprint));
    ASSERT_TRUE(read_suspended_run(good, *state, fingerprint).run);

    struct Case {
        std::string text;
        std::string problem; // a part of the reason given
    };
    const std::string nan = question_hash_text(0x7ff8000000000000ull);
    const std::vector<Case> cases = {
        {"", "empty"},
        {"brindlefax-suspend 2" + good.substr(good.find(';')), "not a form"},
        {"some other package's data", "not a form"},
        {with_field(good, "bank", "0123456789abcdef"), "another question bank"},
        {with_field(good, "marks1", "4,0,AA"), "other question counts"},
        {good + std::string(4100, 'x'), "longer"},
        {with_field(good, "level", "5"), "damaged"},
        {with_field(good, "level", "0"), "damaged"},
        {with_field(good, "level", "two"), "damaged"},
        {with_field(good, "right", "4"), "damaged"},
        {with_field(good, "answered", "-1"), "damaged"},
        {with_field(good, "weights", nan + "," + bits(0.875)), "damaged"},
        {with_field(good, "weights", bits(0.625) + "," + bits(1.5)), "damaged"},
        {with_field(good, "weights", bits(0.9) + "," + bits(0.875)), "damaged"},
        {with_field(good, "weights", bits(0.0) + "," + bits(0.0)), "damaged"},
        {with_field(good, "weights", bits(0.625)), "damaged"},
        {with_field(good, "target", bits(1.5)), "damaged"},
        {with_field(good, "speed", bits(-0.25)), "damaged"},
        {with_field(good, "colours", "32"), "damaged"},
        {with_field(good, "blink", "2"), "damaged"},
        {with_field(good, "format", ""), "damaged"},
        {with_field(good, "marks2", "5,1,*A"), "marks"},
        {with_field(good, "marks2", "5,1,A"), "marks"},
        {with_field(good, "marks2", "5,1,Ag"), "marks"},       // a mark past question 5
        {with_field(good, "marks2", "5,0,VF"), "no question"}, // every question right
        {with_field(good, "marks2", "5,0,BI"), "misses"},      // a question marked wrong, no miss
        {with_field(good, "marks2", "5,4,BA"), "misses"},      // misses reach the questions left
        {good + ";extra=1", "damaged"},
        {good + ";level=1", "damaged"},
        {with_field(good, "chirp", std::nullopt), "damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 300));
        const SuspendedRunRead read = read_suspended_run(c.text, *state, fingerprint);
        EXPECT_FALSE(read.run);
        EXPECT_NE(read.problem.find(c.problem), std::string::npos) << read.problem;
    }
}

TEST_F(SuspendedRunTest, TheBankFingerprintTellsBanksApartAndDoesNotMoveTheReads) {
    auto state = loaded_state();
    const std::optional<std::uint64_t> before = bank_fingerprint(state->bank);
    ASSERT_TRUE(before);
    // A record read between two fingerprints changes neither.
    ASSERT_FALSE(read_record_of_pool(state->bank, 2, 3).error);
    EXPECT_EQ(bank_fingerprint(state->bank), before);

    // The same questions packed again: the same bank.
    const std::string same = make_temporary_directory();
    write_test_bank(same, simple_questions(5));
    auto same_state = make_started_state();
    load_test_bank(*same_state, same);
    EXPECT_EQ(bank_fingerprint(same_state->bank), before);

    // One wrong answer changed in one level: another bank.
    std::array<std::vector<Question>, 4> changed = simple_questions(5);
    changed[3][4].choices[3] = "a changed wrong answer";
    const std::string other = make_temporary_directory();
    write_test_bank(other, changed);
    auto other_state = make_started_state();
    load_test_bank(*other_state, other);
    EXPECT_NE(bank_fingerprint(other_state->bank), before);
}

} // namespace
