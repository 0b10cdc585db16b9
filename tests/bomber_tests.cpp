// Bomber: the pass delays, the landscape, the falling bomb and its hit test, the command keys and
// the response time.
#include "console/console.h"
#include "drill/drill_state.h"
#include "games/bomber.h"
#include "support/bank_fixture.h"
#include "support/headless_run.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

double pick(int value, int n) {
    return (value + 0.5) / n;
}
void push_uniform(double u) {
    console().scripted_uniforms.push_back(u);
}

// The landscape the generator will draw: the surface height of each column 1..80 (each within one
// row of the one before, starting next to row 12) and the columns that get a digit, in the order
// 1, 2, 3. The digit order is left as 1, 2, 3.
struct TerrainPlan {
    std::vector<int> height; // index 1..80
    std::vector<int> digit_columns;
};

TerrainPlan plan_with_height(int (*height_of)(int), std::vector<int> digit_columns) {
    TerrainPlan plan;
    plan.height.assign(81, 12);
    for (int column = 1; column <= 80; ++column)
        plan.height[static_cast<std::size_t>(column)] = height_of(column);
    plan.digit_columns = std::move(digit_columns);
    return plan;
}

void script_terrain(const TerrainPlan& plan) {
    for (int i = 0; i < 3; ++i) push_uniform(pick(i, 3)); // each entry swapped with itself
    int previous = 12;
    std::size_t placed = 0;
    for (int column = 1; column <= 80; ++column) {
        const int height = plan.height[static_cast<std::size_t>(column)];
        push_uniform(pick(height - previous + 1, 3));
        previous = height;
        if (placed < 3) {
            const bool digit_here =
                placed < plan.digit_columns.size() && plan.digit_columns[placed] == column;
            push_uniform(digit_here ? 0.0 : 0.5);
            if (digit_here) ++placed;
        }
    }
}

// Falls from row 12 to row 17 over columns 1..5, drops back to 12 over 21..25 and to 9 over 31..33.
int valley_height(int column) {
    if (column <= 5) return 12 + column;
    if (column <= 20) return 17;
    if (column <= 25) return 17 - (column - 20);
    if (column <= 30) return 12;
    if (column <= 33) return 12 - (column - 30);
    return 9;
}

// Digit 1 at (10, 17), digit 2 at (30, 12), digit 3 at (40, 9).
TerrainPlan valley() {
    return plan_with_height(valley_height, {10, 30, 40});
}

class BomberTest : public ::testing::Test {
  protected:
    void SetUp() override {
        console_start_headless();
        state = make_started_state();
        state->current_question.hint = "the hint";
    }

    BomberTerrain draw(const TerrainPlan& plan) {
        script_terrain(plan);
        BomberTerrain terrain = draw_bomber_terrain();
        EXPECT_TRUE(console().scripted_uniforms.empty())
            << "the landscape took a different number of draws";
        return terrain;
    }

    // The time at which the step with the nose at column x of the first pass reads a key.
    std::uint64_t first_pass_key_time(int frame_delay_ms, int x) const {
        return start_ms + static_cast<std::uint64_t>(frame_delay_ms * (76 - x));
    }

    // Flies from the speed's start delay, stopping the run at limit_ms when it is given.
    RunResult fly(BomberFlight& flight, const BomberTerrain& terrain, std::uint64_t limit_ms = 0) {
        flight.frame_delay_ms = bomber_start_delay_ms(state->settings.game_speed);
        if (limit_ms != 0) console().virtual_time_limit_ms = limit_ms;
        return run_headless([&] { fly_bomber(*state, terrain, flight); });
    }

    std::unique_ptr<DrillState> state;
    std::uint64_t start_ms = 0;
};

std::vector<std::uint64_t> tone_off_times() {
    std::vector<std::uint64_t> times;
    for (const SoundEvent& event : console().sound_events)
        if (event.kind == SoundEventKind::tone_off) times.push_back(event.time_ms);
    return times;
}

TEST(BomberDelay, StartsFromTheSpeedAndGrowsUntil150) {
    EXPECT_EQ(bomber_start_delay_ms(0.0), 401);
    EXPECT_EQ(bomber_start_delay_ms(0.5), 26);
    EXPECT_EQ(bomber_start_delay_ms(0.8), 1);
    EXPECT_EQ(bomber_start_delay_ms(1.0), 1);
    std::vector<int> passes;
    int delay = 26;
    for (int pass = 0; pass < 12; ++pass) passes.push_back(delay = grown_bomber_delay_ms(delay));
    EXPECT_EQ(passes, (std::vector<int>{31, 37, 44, 53, 64, 77, 92, 110, 132, 158, 158, 158}));
    EXPECT_EQ(grown_bomber_delay_ms(1), 1);
    EXPECT_EQ(grown_bomber_delay_ms(2), 2);
    EXPECT_EQ(grown_bomber_delay_ms(149), 179);
    EXPECT_EQ(grown_bomber_delay_ms(150), 150);
    EXPECT_EQ(grown_bomber_delay_ms(401), 401);
}

TEST_F(BomberTest, PassesWithoutAHitSlowDown) {
    const BomberTerrain terrain = draw(valley());
    BomberFlight flight;
    // 74 steps a pass; the pass ends with tone_off.
    const std::vector<int> expected{31, 37, 44, 53, 64, 77, 92, 110, 132, 158, 158};
    std::uint64_t total = 0;
    for (int d : expected) total += static_cast<std::uint64_t>(74 * d);
    ASSERT_EQ(fly(flight, terrain, total + 1).end, RunEnd::time_limit);
    const std::vector<std::uint64_t> ends = tone_off_times();
    ASSERT_EQ(ends.size(), expected.size());
    std::uint64_t previous = start_ms;
    for (std::size_t pass = 0; pass < ends.size(); ++pass) {
        EXPECT_EQ(ends[pass] - previous, static_cast<std::uint64_t>(74 * expected[pass]))
            << "pass " << pass + 1;
        previous = ends[pass];
    }
    EXPECT_EQ(screen_row_trimmed(6), ""); // the plane is wiped from the left edge after each pass
}

TEST_F(BomberTest, AtTheSlowestAndTheFastestSpeedsThePassDelayNeverChanges) {
    for (const auto& [speed, delay] : {std::pair{0.0, 401}, std::pair{0.8, 1}, std::pair{1.0, 1}}) {
        SCOPED_TRACE(speed);
        console_start_headless();
        const BomberTerrain terrain = draw(valley());
        state->settings.game_speed = speed;
        BomberFlight flight;
        ASSERT_EQ(fly(flight, terrain, static_cast<std::uint64_t>(3 * 74 * delay) + 1).end,
                  RunEnd::time_limit);
        const std::vector<std::uint64_t> ends = tone_off_times();
        ASSERT_EQ(ends.size(), 3u);
        EXPECT_EQ(ends[2] - ends[1], static_cast<std::uint64_t>(74 * delay));
        EXPECT_EQ(ends[1] - ends[0], static_cast<std::uint64_t>(74 * delay));
    }
}

TEST_F(BomberTest, TheLandscapePutsEachDigitOnItsSurface) {
    const BomberTerrain terrain = draw(valley());
    const int expected_column[4] = {0, 10, 30, 40};
    const int expected_row[4] = {0, 17, 12, 9};
    for (std::size_t k = 1; k <= 3; ++k) {
        EXPECT_TRUE(terrain.digit_placed[k]);
        EXPECT_EQ(terrain.digit_column[k], expected_column[k]);
        EXPECT_EQ(terrain.digit_row[k], expected_row[k]);
        EXPECT_EQ(char_at(expected_column[k], expected_row[k]), '0' + k);
        EXPECT_EQ(char_at(expected_column[k], expected_row[k] - 1), ' ');
        EXPECT_EQ(char_at(expected_column[k], 22), 219);
    }
    EXPECT_EQ(terrain.digit_rows, (1u << 17) | (1u << 12) | (1u << 9));
    EXPECT_EQ(char_at(1, 13), 219);
    EXPECT_EQ(char_at(1, 12), ' ');
}

TEST_F(BomberTest, TheLandscapeShufflesTheDigitsAndKeepsThemOffTheEdgeAndTheTop) {
    // Swaps (1,3), (2,1), (3,3): the order becomes 2, 3, 1.
    push_uniform(pick(2, 3));
    push_uniform(pick(0, 3));
    push_uniform(pick(2, 3));
    int previous = 12;
    for (int column = 1; column <= 80; ++column) {
        // Climb to row 7 and stay there until column 12, then fall to row 10.
        const int height =
            column <= 5 ? 12 - column : (column <= 12 ? 7 : std::min(7 + (column - 12), 10));
        push_uniform(pick(height - previous + 1, 3));
        previous = height;
        push_uniform(0.0); // a digit wherever the rules allow one
    }
    const BomberTerrain terrain = draw_bomber_terrain();
    // Column 3 (row 9) is too near the edge and columns 4 to 13 (rows 8 and 7) too high; the
    // digits come at columns 14 (row 9), 15 and 16 (row 10).
    EXPECT_EQ(terrain.digit_column[2], 14);
    EXPECT_EQ(terrain.digit_row[2], 9);
    EXPECT_EQ(terrain.digit_column[3], 15);
    EXPECT_EQ(terrain.digit_column[1], 16);
    EXPECT_EQ(char_at(14, 9), '2');
    EXPECT_EQ(screen_row(10).substr(14, 2), "31");
}

TEST_F(BomberTest, AKeyReadWithTheNoseAtColumnPlusRowMinusSevenHitsTheDigit) {
    struct Case {
        int digit, column, row;
    };
    for (const Case& c : {Case{1, 10, 17}, Case{2, 30, 12}, Case{3, 40, 9}}) {
        SCOPED_TRACE(c.digit);
        console_start_headless();
        const BomberTerrain terrain = draw(valley());
        const int nose = c.column + c.row - 7;
        script_key('A', first_pass_key_time(31, nose));
        BomberFlight flight;
        ASSERT_EQ(fly(flight, terrain).end, RunEnd::returned);
        EXPECT_TRUE(flight.hit);
        EXPECT_FALSE(flight.interrupted);
        EXPECT_EQ(flight.hit_digit, c.digit);
        EXPECT_EQ(flight.hit_column, c.column);
        EXPECT_EQ(flight.hit_row, c.row);
        EXPECT_EQ(flight.frame_delay_ms, 31);
        EXPECT_EQ(char_at(c.column, c.row), 219); // the bomb is drawn over the digit
        EXPECT_EQ(char_at(c.column + 1, c.row - 1), ' ');
        // The pass was flown to the left edge before the hit was judged.
        EXPECT_EQ(console().virtual_now_ms, start_ms + 74u * 31u);
    }
}

TEST_F(BomberTest, OneStepEarlyOrLateTheBombCutsThroughTheLandscape) {
    for (int offset : {-1, 1}) {
        SCOPED_TRACE(offset);
        console_start_headless();
        const BomberTerrain terrain = draw(valley());
        const int nose = 30 + 12 - 7 + offset; // digit 2
        script_key('A', first_pass_key_time(31, nose));
        BomberFlight flight;
        ASSERT_EQ(fly(flight, terrain, start_ms + 74u * 31u + 1).end, RunEnd::time_limit);
        EXPECT_FALSE(flight.hit);
        EXPECT_EQ(char_at(30, 12), '2');
        // The bomb stopped on row 22 in the column it had reached; its trail is blanked.
        const int landed_column = nose - 15;
        EXPECT_EQ(char_at(landed_column, 22), 219);
        EXPECT_EQ(char_at(landed_column + 1, 21), ' ');
        EXPECT_EQ(char_at(landed_column + 2, 20), ' ');
    }
}

TEST_F(BomberTest, TheBombToneFallsAQuarterToneARowAndStopsOnTheHit) {
    state->settings.sound_on = true;
    const BomberTerrain terrain = draw(valley());
    push_uniform(pick(500, 2000)); // the first pass's pitch: 2000 Hz
    script_key('A', first_pass_key_time(31, 40 + 9 - 7));
    BomberFlight flight;
    ASSERT_EQ(fly(flight, terrain).end, RunEnd::returned);
    std::vector<int> tones;
    for (const SoundEvent& event : console().sound_events)
        if (event.kind == SoundEventKind::tone_on) tones.push_back(event.frequency_hz);
    EXPECT_EQ(tones, (std::vector<int>{2000, 1943})); // rows 8 and 9
    ASSERT_GE(console().sound_events.size(), 3u);
    EXPECT_EQ(console().sound_events[2].kind, SoundEventKind::tone_off);
    EXPECT_EQ(console().sound_events[2].time_ms, first_pass_key_time(31, 40));
}

TEST_F(BomberTest, WithTheSoundOffTheFallingBombIsSilent) {
    state->settings.sound_on = false;
    const BomberTerrain terrain = draw(valley());
    script_key('A', first_pass_key_time(31, 40 + 9 - 7));
    BomberFlight flight;
    ASSERT_EQ(fly(flight, terrain).end, RunEnd::returned);
    EXPECT_EQ(flight.hit_digit, 3);
    for (const SoundEvent& event : console().sound_events)
        EXPECT_NE(event.kind, SoundEventKind::tone_on) << "at " << event.time_ms;
}

// A command key later in the pass of a hit throws the hit away: the game is drawn anew.
TEST_F(BomberTest, ACommandKeyAfterAHitDiscardsTheHit) {
    const BomberTerrain terrain = draw(valley());
    script_key('A', first_pass_key_time(31, 40 + 9 - 7)); // hits digit 3 at (40, 9)
    script_key('h', first_pass_key_time(31, 20));
    script_key('x', first_pass_key_time(31, 20)); // for the hint's press-any-key
    BomberFlight flight;
    ASSERT_EQ(fly(flight, terrain).end, RunEnd::returned);
    EXPECT_TRUE(flight.interrupted);
    EXPECT_FALSE(flight.hit);
    EXPECT_EQ(flight.last_key, 'H');
}

TEST_F(BomberTest, AKeyAfterTheHitDropsTheBombOnFromTheRowOfTheHit) {
    const BomberTerrain terrain = draw(valley());
    script_key('A', first_pass_key_time(31, 40 + 9 - 7)); // hits digit 3 at (40, 9)
    script_key('A', first_pass_key_time(31, 30));         // falls on from row 9 at column 29
    BomberFlight flight;
    ASSERT_EQ(fly(flight, terrain).end, RunEnd::returned);
    EXPECT_EQ(flight.hit_digit, 3);
    // The second bomb runs from (29, 10) down to (17, 22), cutting the valley floor diagonally.
    EXPECT_EQ(char_at(20, 19), ' ');
    EXPECT_EQ(char_at(21, 18), ' ');
    EXPECT_EQ(char_at(19, 19), 219);
    EXPECT_EQ(char_at(17, 22), 219);
}

TEST_F(BomberTest, AKeyInTheLastStepOfAPassReleasesNothing) {
    const BomberTerrain terrain = draw(valley());
    script_key('A', first_pass_key_time(31, 2));
    BomberFlight flight;
    // Stop after the first step of the second pass: a released bomb would stand at (75, 8).
    ASSERT_EQ(fly(flight, terrain, start_ms + 74u * 31u + 37u + 1u).end, RunEnd::time_limit);
    EXPECT_EQ(char_at(75, 8), ' ');
}

TEST_F(BomberTest, CommandKeysStopTheBombToneAndEndTheFlight) {
    for (std::uint8_t key : {'#', 'q', 'S'}) {
        SCOPED_TRACE(key);
        console_start_headless();
        state->settings.sound_on = true;
        const BomberTerrain terrain = draw(valley());
        script_key('A', first_pass_key_time(31, 70));
        script_key(key, first_pass_key_time(31, 65));
        script_key('x', first_pass_key_time(31, 65)); // for the score's press-any-key
        BomberFlight flight;
        fly(flight, terrain);
        EXPECT_TRUE(flight.interrupted);
        EXPECT_EQ(flight.last_key, upper_case_key(key));
        EXPECT_EQ(console().tone_hz, 0);
        ASSERT_FALSE(console().sound_events.empty());
        EXPECT_EQ(console().sound_events.back().kind, SoundEventKind::tone_off);
    }
}

TEST_F(BomberTest, ALandscapeWithMissingDigitsStaysPlayable) {
    // First a full landscape with digit 3 at (40, 9), then one that placed only digits 1 and 2.
    draw(valley());
    const BomberTerrain sparse = draw(plan_with_height(valley_height, {10, 30}));
    EXPECT_FALSE(sparse.digit_placed[3]);
    EXPECT_EQ(char_at(40, 9), 219);
    BomberFlight flight;
    script_key('A', first_pass_key_time(31, 40 + 9 - 7));  // where digit 3 stood before
    script_key('A', first_pass_key_time(31, 10 + 17 - 7)); // digit 1, once that bomb has landed
    ASSERT_EQ(fly(flight, sparse).end, RunEnd::returned);
    EXPECT_EQ(flight.hit_digit, 1);
    EXPECT_EQ(char_at(40, 9), ' '); // the bomb fell through where digit 3 used to be
}

TEST_F(BomberTest, TheResultShowsTheHintAndTheResponseTime) {
    struct Case {
        double speed;
        int delay;
        const char* response;
    };
    for (const Case& c : {Case{0.5, 31, "3"}, Case{0.8, 1, "100"}, Case{0.0, 401, "0"}}) {
        SCOPED_TRACE(c.speed);
        console_start_headless();
        state->settings.game_speed = c.speed;
        state->choice_order = {0, 3, 1, 2}; // the right answer is at position 2
        const BomberTerrain terrain = draw(valley());
        script_key('A', first_pass_key_time(c.delay, 30 + 12 - 7));
        BomberFlight flight;
        ASSERT_EQ(fly(flight, terrain).end, RunEnd::returned);
        const std::uint64_t judged_at = console().virtual_now_ms;
        ASSERT_EQ(run_headless([&] { show_bomber_result(*state, flight); }).end, RunEnd::returned);
        EXPECT_TRUE(state->answer_was_right);
        EXPECT_EQ(state->correct_position, 2);
        EXPECT_EQ(console().virtual_now_ms - judged_at, 600u); // the explosion's two pauses
        EXPECT_EQ(screen_row_trimmed(10), "          the hint");
        EXPECT_EQ(screen_row_trimmed(11), "");
        EXPECT_EQ(screen_row_trimmed(12), std::string("Your response time was: ") + c.response);
        EXPECT_EQ(console().cursor_row, 14);
    }
}

TEST_F(BomberTest, AWrongDigitGetsNoExplosion) {
    state->choice_order = {0, 1, 2, 3};
    const BomberTerrain terrain = draw(valley());
    script_key('A', first_pass_key_time(31, 30 + 12 - 7)); // digit 2
    BomberFlight flight;
    ASSERT_EQ(fly(flight, terrain).end, RunEnd::returned);
    const std::uint64_t judged_at = console().virtual_now_ms;
    ASSERT_EQ(run_headless([&] { show_bomber_result(*state, flight); }).end, RunEnd::returned);
    EXPECT_FALSE(state->answer_was_right);
    EXPECT_EQ(console().virtual_now_ms, judged_at);
    EXPECT_EQ(screen_row_trimmed(12), "Your response time was: 3");
}

// The whole format on a small bank.
class BomberGameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        console_start_headless();
        state = make_started_state('B');
        directory = make_temporary_directory();
        write_test_bank(directory, simple_questions(3));
        load_test_bank(*state, directory);
    }
    std::unique_ptr<DrillState> state;
    std::string directory;
};

TEST_F(BomberGameTest, DrawsTheScreenAndLeavesOnHash) {
    script_key('#', 1000);
    ASSERT_EQ(run_headless([&] { play_bomber(*state); }).end, RunEnd::returned);
    EXPECT_EQ(screen_row_trimmed(1), "[H:hint S:Score #:Menu]   Question:");
    const Question& q = state->current_question;
    for (int i = 1; i <= 3; ++i) {
        const std::string line =
            std::to_string(i) + ": " +
            q.choices[static_cast<std::size_t>(state->choice_order[static_cast<std::size_t>(i)])];
        EXPECT_EQ(screen_row_trimmed(22 + i), line);
    }
    EXPECT_NE(screen_row_trimmed(6).find('\x11'), std::string::npos); // the plane is in flight
}

TEST(BomberDrawing, TheLegendQuestionAndPromptFollowTheQuestionsLength) {
    struct Case {
        const char* text;
        int too_long_screens;          // press-any-key screens shown before the game
        std::vector<std::string> rows; // rows 1 onwards
    };
    const std::vector<Case> cases = {
        {"oneZtwo",
         0,
         {"[H:hint S:Score #:Menu]   Question:", "one", "two", "",
          "Press any key to release bomb"}},
        {"oneZtwoZthreeZfour",
         2,
         {"[H:hint S:Score Q:Question #:Menu]", "", "Press any key to release bomb", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        console_start_headless();
        auto state = make_started_state('B');
        std::array<std::vector<Question>, 4> questions = simple_questions(2);
        for (auto& level : questions)
            for (Question& q : level) q.text = c.text;
        const std::string directory = make_temporary_directory();
        write_test_bank(directory, questions);
        load_test_bank(*state, directory);
        for (int i = 0; i < c.too_long_screens; ++i) script_key(' ', static_cast<std::uint64_t>(i));
        // Before the plane's first step reaches the prompt's row.
        script_key('#', static_cast<std::uint64_t>(c.too_long_screens) + 1);
        ASSERT_EQ(run_headless([&] { play_bomber(*state); }).end, RunEnd::returned)
            << screen_dump();
        EXPECT_EQ(state->question_too_long, c.too_long_screens > 0);
        for (std::size_t row = 1; row <= c.rows.size(); ++row)
            EXPECT_EQ(screen_row_trimmed(static_cast<int>(row)), c.rows[row - 1]) << "row " << row;
    }
}

TEST_F(BomberGameTest, QStartsANewDrawingFromTheSpeedsDelay) {
    // Q in the second pass (37 ms a step): the new drawing flies its first pass at 31 ms again.
    script_key('Q', 74 * 31 + 10 * 37);
    script_key('#', 74 * 31 + 10 * 37 + 74 * 31 + 5 * 37);
    ASSERT_EQ(run_headless([&] { play_bomber(*state); }).end, RunEnd::returned);
    const std::vector<std::uint64_t> ends = tone_off_times();
    ASSERT_EQ(ends.size(), 4u); // pass end, Q, pass end, #
    EXPECT_EQ(ends[1] - ends[0], 10u * 37u);
    EXPECT_EQ(ends[2] - ends[1], 74u * 31u);
    EXPECT_EQ(ends[3] - ends[2], 5u * 37u);
}

TEST(BomberLongChoices, AThirdChoiceFillingRow25ScrollsTheScreenBeforeTheLandscape) {
    console_start_headless();
    auto state = make_started_state('B');
    std::array<std::vector<Question>, 4> questions = simple_questions(2);
    for (auto& level : questions)
        for (Question& q : level)
            for (std::size_t i = 1; i <= 3; ++i)
                q.choices[i] = std::string(76, 'a') + static_cast<char>('0' + i);
    const std::string directory = make_temporary_directory();
    write_test_bank(directory, questions);
    load_test_bank(*state, directory);
    script_key('#', 100);
    ASSERT_EQ(run_headless([&] { play_bomber(*state); }).end, RunEnd::returned);
    // The legend has scrolled away; the choices stand on rows 22 to 24, and the landscape, drawn
    // after the scroll, covers the first of them on row 22.
    EXPECT_EQ(screen_row_trimmed(1), state->current_question.text);
    EXPECT_EQ(screen_row(24).substr(0, 3), "3: ");
    EXPECT_EQ(screen_row(24).size(), 80u);
    EXPECT_EQ(screen_row(24).substr(3),
              state->current_question.choices[static_cast<std::size_t>(state->choice_order[3])]);
    EXPECT_EQ(screen_row(23).substr(0, 3), "2: ");
    EXPECT_EQ(screen_row(22), std::string(80, '\xDB'));
    EXPECT_EQ(screen_row_trimmed(25), "");
}

} // namespace
