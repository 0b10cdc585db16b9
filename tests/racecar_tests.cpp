// RaceCar: steering, the three ways a race ends, the road's control codes, and the explosion.
#include "console/console.h"
#include "drill/drill_state.h"
#include "games/game_pieces.h"
#include "games/racecar.h"
#include "support/bank_fixture.h"
#include "support/headless_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Uniform values that make random_int(n) return value.
double pick(int value, int n) {
    return (value + 0.5) / n;
}

void push_uniform(double u) {
    console().scripted_uniforms.push_back(u);
}

// A frame whose only object is a carriage return: the road stays empty.
void script_quiet_frames(int count) {
    for (int i = 0; i < count; ++i) {
        push_uniform(pick(0, 80));
        push_uniform(pick(7, 8)); // the random-character branch
        push_uniform(pick(key_enter, 256));
        push_uniform(pick(255, 256)); // no further object
    }
}

// A frame whose one object is the character code at column.
void script_object_frame(int column, int code) {
    push_uniform(pick(column - 1, 80));
    push_uniform(pick(7, 8));
    push_uniform(pick(code, 256));
    push_uniform(pick(255, 256));
}

// A frame whose one object is road digit 1..3, drawn by the road-digit branch.
void script_road_digit_frame(int column, int digit) {
    push_uniform(pick(column - 1, 80));
    push_uniform(pick(0, 8));
    push_uniform(pick(digit - 1, 3));
    push_uniform(pick(255, 256));
}

// A frame that fills row 24 with "X": 18 frames later the car crashes wherever it is.
void script_wall_frame() {
    for (int column = 1; column <= 80; ++column) {
        push_uniform(pick(column - 1, 80));
        push_uniform(pick(7, 8));
        push_uniform(pick('X', 256));
        push_uniform(pick(column < 80 ? 0 : 255, 256)); // 0 keeps the objects coming
    }
}

class RaceCarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        console_start_headless();
        state = make_started_state();
        // At the fastest speed every frame lasts 1 ms for the first 69 frames, so frame k reads
        // the key that became available at start + k - 1.
        state->settings.game_speed = 1.0;
    }

    // Runs a race that crashes into a wall written in frame wall_frame (at frame wall_frame+18).
    RunResult race_into_wall(std::uint8_t start_key, int wall_frame) {
        script_quiet_frames(wall_frame - 1);
        script_wall_frame();
        script_quiet_frames(18);
        return run_headless([&] { run_race(*state, start_key); });
    }

    // The car's column at the crash, read from the centre of "BOOM!".
    static int boom_column() {
        const std::string row = screen_row(5);
        const auto at = row.find("BOOM!");
        return at == std::string::npos ? -1 : static_cast<int>(at) + 3;
    }

    std::unique_ptr<DrillState> state;
};

struct SteeringCase {
    const char* name;
    std::uint8_t start_key;
    std::vector<std::pair<std::uint8_t, int>> keys; // code, frame in which it is read
    int crash_column;
};

TEST_F(RaceCarTest, SteeringFollowsTheLastKeyInForce) {
    const std::vector<SteeringCase> cases = {
        {"a plain start key leaves the car straight", 'A', {}, 40},
        {"starting with K drives left from the first frame", 'K', {}, 21},
        {"starting with M drives right from the first frame", 'M', {}, 59},
        {"an arrow's 0 stops the car one frame, its 77 moves it on", 'A', {{0, 5}, {77, 6}}, 54},
        {"the left arrow's 75 moves left", 'A', {{0, 3}, {75, 4}}, 24},
        {"lower-case k only stops the car", 'K', {{'k', 10}}, 31},
        {"upper-case M typed in the race turns the car", 'K', {{'M', 5}}, 51},
        {"a second arrow reverses the drift", 'M', {{0, 8}, {75, 9}}, 36},
    };
    for (const SteeringCase& c : cases) {
        SCOPED_TRACE(c.name);
        console_start_headless();
        for (const auto& [code, frame] : c.keys)
            script_key(code, static_cast<std::uint64_t>(frame - 1));
        const RunResult result = race_into_wall(c.start_key, 1);
        ASSERT_EQ(result.end, RunEnd::returned);
        EXPECT_EQ(boom_column(), c.crash_column) << screen_dump();
        EXPECT_FALSE(state->answer_was_right);
    }
}

TEST_F(RaceCarTest, EachFrameWritesRow24ScrollsThenMovesTheCarAndLeavesATrail) {
    script_object_frame(10, 'X');
    script_object_frame(20, 'Y');
    ASSERT_EQ(run_headless([&] {
                  Race race = start_race(*state, 'M');
                  run_race_frame(*state, race);
                  run_race_frame(*state, race);
              }).end,
              RunEnd::returned);
    // Each object went onto row 24 and moved up with every scroll after it.
    EXPECT_EQ(char_at(10, 22), 'X');
    EXPECT_EQ(char_at(20, 23), 'Y');
    EXPECT_EQ(screen_row_trimmed(24), "");
    // The car moved right once a frame; its earlier cells became dots that scroll upward.
    EXPECT_EQ(char_at(42, 5), 178);
    EXPECT_EQ(char_at(41, 4), '.');
    EXPECT_EQ(char_at(40, 3), '.');
    EXPECT_EQ(char_at(41, 5), ' ');
    EXPECT_EQ(char_at(40, 4), ' ');
}

TEST_F(RaceCarTest, TheCarStopsAtTheLeftEdgeAndTheBannerFallsBackToTheCursor) {
    // 62 frames of drifting left: the car reaches column 1 after 39 and keeps pushing there.
    ASSERT_EQ(race_into_wall('K', 45).end, RunEnd::returned);
    EXPECT_EQ(char_at(1, 4), '.'); // the trail of the frame before the crash
    // Both banner columns are off the screen, so the banners go where the cursor stands.
    EXPECT_EQ(screen_row(5).substr(0, 19), "BOOM!  YOU MISSED  ");
}

TEST_F(RaceCarTest, TheCarStopsAtTheRightEdge) {
    ASSERT_EQ(race_into_wall('M', 45).end, RunEnd::returned);
    EXPECT_EQ(char_at(80, 4), '.');
    EXPECT_EQ(screen_row(5).substr(77, 3), "BOO");
}

TEST_F(RaceCarTest, TheDigitOfTheRightAnswerWins) {
    state->choice_order = {0, 2, 3, 1}; // the right answer is at position 3
    script_road_digit_frame(40, 3);
    script_quiet_frames(18);
    ASSERT_EQ(run_headless([&] { run_race(*state, 'A'); }).end, RunEnd::returned);
    EXPECT_EQ(state->correct_position, 3);
    EXPECT_TRUE(state->answer_was_right);
    EXPECT_EQ(screen_row(5).substr(29, 20), "*** RIGHT ANSWER ***");
    EXPECT_EQ(char_at(50, 5), 178); // the car after the banner
}

TEST_F(RaceCarTest, AnotherRoadDigitIsAWrongAnswer) {
    state->choice_order = {0, 2, 3, 1};
    struct Case {
        const char* name;
        bool by_character_branch;
        int digit;
    };
    for (const Case& c : {Case{"road digit 2", false, 2}, Case{"road digit 1", false, 1},
                          Case{"digit 2 drawn as a random character", true, 2}}) {
        SCOPED_TRACE(c.name);
        console_start_headless();
        if (c.by_character_branch) {
            script_object_frame(40, '0' + c.digit);
        } else {
            script_road_digit_frame(40, c.digit);
        }
        script_quiet_frames(18);
        ASSERT_EQ(run_headless([&] { run_race(*state, 'A'); }).end, RunEnd::returned);
        EXPECT_FALSE(state->answer_was_right);
        EXPECT_EQ(screen_row(5).substr(29, 20), ">>> WRONG ANSWER <<<");
        EXPECT_EQ(char_at(1, 6), 178); // the banner's line end put the car at column 1 below
    }
}

TEST_F(RaceCarTest, ADigitAsCharacterOfTheRightAnswerAlsoWins) {
    state->choice_order = {0, 1, 2, 3};
    script_object_frame(40, '1');
    script_quiet_frames(18);
    ASSERT_EQ(run_headless([&] { run_race(*state, 'A'); }).end, RunEnd::returned);
    EXPECT_TRUE(state->answer_was_right);
}

TEST_F(RaceCarTest, EveryOtherCharacterIsAnObstacle) {
    for (int code : {int{'0'}, int{'4'}, int{'9'}, int{'X'}, 0, 255}) {
        SCOPED_TRACE(code);
        console_start_headless();
        script_object_frame(40, code);
        script_quiet_frames(18);
        const std::uint64_t started = console().virtual_now_ms;
        ASSERT_EQ(run_headless([&] { run_race(*state, 'A'); }).end, RunEnd::returned);
        EXPECT_FALSE(state->answer_was_right);
        EXPECT_EQ(screen_row(5).substr(37, 5), "BOOM!");
        EXPECT_EQ(screen_row(6).substr(32, 14), "  YOU MISSED  ");
        // 19 frames of 1 ms and the second that the crash is shown for
        EXPECT_EQ(console().virtual_now_ms - started, 19u + 1000u);
    }
}

TEST_F(RaceCarTest, ControlCodesOnTheRoadLeaveNoObstacle) {
    for (int code : {7, 8, 10, 13}) {
        SCOPED_TRACE(code);
        console_start_headless();
        script_object_frame(40, code);
        script_wall_frame(); // reaches the car one frame after the control code would have
        script_quiet_frames(18);
        ASSERT_EQ(run_headless([&] { run_race(*state, 'A'); }).end, RunEnd::returned);
        EXPECT_EQ(char_at(10, 5), 'X') << "the car must have run on into the wall\n"
                                       << screen_dump();
        const bool rang = !console().sound_events.empty() &&
                          console().sound_events.front().kind == SoundEventKind::bell;
        EXPECT_EQ(rang, code == 7); // the bell rings even with the sound switched off
    }
}

TEST_F(RaceCarTest, TheRaceSlowsByOnePercentAFrame) {
    // At the slowest speed a frame starts at 401 ms; the crash comes in frame 19.
    state->settings.game_speed = 0.0;
    script_object_frame(40, 'X');
    script_quiet_frames(18);
    const std::uint64_t started = console().virtual_now_ms;
    ASSERT_EQ(run_headless([&] { run_race(*state, 'A'); }).end, RunEnd::returned);
    // 401 x 1.01^k truncated, for k = 0..18.
    const std::uint64_t frames_ms = 401 + 405 + 409 + 413 + 417 + 421 + 425 + 429 + 434 + 438 +
                                    442 + 447 + 451 + 456 + 460 + 465 + 470 + 474 + 479;
    EXPECT_EQ(console().virtual_now_ms - started, frames_ms + 1000);
}

TEST_F(RaceCarTest, TheObstacleDensityGrowsFivePercentAFrame) {
    // The chance of a further object is random_int(256) <= 256 x density; 256/60 = 4.27 at the
    // start, and 4.27 x 1.05^4 = 5.19 in frame 5. A draw of 5 thus stops frames 1 to 4 after one
    // object but lets frame 5 place a second one.
    for (int frame = 1; frame <= 5; ++frame) {
        push_uniform(pick(0, 80));
        push_uniform(pick(7, 8));
        push_uniform(pick(key_enter, 256));
        push_uniform(pick(5, 256));
    }
    // Frame 5's second object: an X at column 40, which the car meets in frame 23.
    script_object_frame(40, 'X');
    script_quiet_frames(18);
    const std::uint64_t started = console().virtual_now_ms;
    ASSERT_EQ(run_headless([&] { run_race(*state, 'A'); }).end, RunEnd::returned);
    EXPECT_EQ(boom_column(), 40);
    EXPECT_EQ(console().virtual_now_ms - started, 23u + 1000u);
}

TEST_F(RaceCarTest, HitBurstStaysWithinItsReachUntilTheGoodsAreScattered) {
    // Stop the run in the half second after the cloud, before the 400 scattered GOODs.
    console().virtual_time_limit_ms = console().virtual_now_ms + 499;
    ASSERT_EQ(run_headless([&] { hit_burst(*state, 40, 12); }).end, RunEnd::time_limit);
    int leftmost = 81, rightmost = 0, top = 26, bottom = 0;
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            if (char_at(column, row) == ' ') continue;
            leftmost = std::min(leftmost, column);
            rightmost = std::max(rightmost, column);
            top = std::min(top, row);
            bottom = std::max(bottom, row);
        }
    }
    EXPECT_EQ(leftmost, 35);
    EXPECT_LE(rightmost, 51 + 4); // a BLAM! written at the rightmost cell runs four further
    EXPECT_GE(rightmost, 51);
    EXPECT_EQ(top, 7);
    EXPECT_EQ(bottom, 17);
}

TEST_F(RaceCarTest, HitBurstWritesBlamInItsLastStepsAndSkipsCellsOffTheTopLeft) {
    // Every step lands 5 columns left of column 3, which is off the screen, except step 990.
    for (int i = 1; i <= 1000; ++i) {
        if (i % 2 == 1) push_uniform(pick(0, 52));
        push_uniform(pick(i == 990 ? 5 : 0, 17)); // column shift 0 at step 990, -5 elsewhere
        push_uniform(pick(5, 11));                // row shift 0
    }
    console().virtual_time_limit_ms = console().virtual_now_ms + 499;
    ASSERT_EQ(run_headless([&] { hit_burst(*state, 3, 12); }).end, RunEnd::time_limit);
    EXPECT_EQ(screen_row_trimmed(12), "  BLAM!");
    EXPECT_TRUE(console().sound_events.empty()); // sound is off
}

TEST_F(RaceCarTest, HitBurstDrawsPiecesBeforeStep980) {
    for (int i = 1; i <= 1000; ++i) {
        if (i % 2 == 1) push_uniform(pick(i == 979 ? 51 : 0, 52)); // piece 224 at step 979
        push_uniform(pick(i == 979 ? 6 : 0, 17));                  // step 979 at column shift +1
        push_uniform(pick(5, 11));
    }
    console().virtual_time_limit_ms = console().virtual_now_ms + 499;
    ASSERT_EQ(run_headless([&] { hit_burst(*state, 3, 12); }).end, RunEnd::time_limit);
    EXPECT_EQ(char_at(4, 12), 224);
    EXPECT_EQ(char_at(3, 12), 'G'); // nothing else landed on the screen
}

TEST_F(RaceCarTest, HitBurstPlaysTheResultCueAtEachBlamWithSoundOn) {
    // Steps 980..1000 land on the screen except step 985, which falls off the top.
    auto script_blam_steps = [] {
        for (int i = 1; i <= 1000; ++i) {
            if (i % 2 == 1) push_uniform(pick(0, 52));
            push_uniform(pick(5, 17));
            push_uniform(pick(i == 985 ? 0 : 5, 11)); // row shift -5 from row 3 is off the top
        }
    };
    state->settings.sound_on = true;
    struct Case {
        bool right;
        int frequency_hz; // the last tone of the right-answer sweep, or the wrong answer's click
    };
    for (const Case& c : {Case{false, 19}, Case{true, 3000}}) {
        SCOPED_TRACE(c.right);
        console_start_headless();
        state->answer_was_right = c.right;
        script_blam_steps();
        ASSERT_EQ(run_headless([&] { hit_burst(*state, 40, 3); }).end, RunEnd::returned);
        int cues = 0;
        for (const SoundEvent& event : console().sound_events)
            if (event.kind == SoundEventKind::tone_on && event.frequency_hz == c.frequency_hz)
                ++cues;
        EXPECT_EQ(cues, 20);
    }
}

// The whole format on a small bank.
class RaceCarGameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        console_start_headless();
        state = make_started_state('R');
    }
    void load(const std::array<std::vector<Question>, 4>& questions) {
        const std::string directory = make_temporary_directory();
        write_test_bank(directory, questions);
        load_test_bank(*state, directory);
    }
    std::string choice_line(int i) const {
        return std::to_string(i) + ": " +
               state->current_question.choices[static_cast<std::size_t>(
                   state->choice_order[static_cast<std::size_t>(i)])];
    }
    std::unique_ptr<DrillState> state;
};

TEST_F(RaceCarGameTest, TheInstructionScreenAndItsKeys) {
    load(simple_questions(3));
    struct Case {
        const char* keys; // then "#", which leaves from the redrawn screen
    };
    for (const Case& c : {Case{""}, Case{"hx"}, Case{"Sx"}, Case{"q"}}) {
        SCOPED_TRACE(c.keys);
        console_start_headless();
        script_keys(c.keys);
        script_key('#', 1); // a press-any-key drops the keys already waiting
        ASSERT_EQ(run_headless([&] { play_racecar(*state); }).end, RunEnd::returned)
            << screen_dump();
        EXPECT_FALSE(key_pressed());
        const std::vector<std::string> expected = {
            ">> Press the following keys for special controls: <<",
            "H: for a hint",
            "S: for your current Score - note: system adjusts difficulty!",
            "#: to change the game format: MultCh, Sub, Bomber, RaceCar",
            "",
            "Here is your current Question:",
            "",
            state->current_question.text,
            "",
            "The following are your three choices.  Please remember",
            "    the digit corresponding to your choice.  your  job",
            "    is to steer your vehicle around obstacles and  any",
            "    incorrect digits you encounter and ram into a digit",
            "    which corresponds to the correct answer, using the.",
            "    right and left arrow keys to steer.",
            "",
            "Press any key to begin.  (Use the arrow keys to steer)",
            "",
            "",
            choice_line(1),
            "",
            choice_line(2),
            "",
            choice_line(3),
            "",
        };
        for (int row = 1; row <= 25; ++row)
            EXPECT_EQ(screen_row_trimmed(row), expected[static_cast<std::size_t>(row - 1)])
                << "row " << row;
    }
}

TEST_F(RaceCarGameTest, ATooLongQuestionIsLeftOffTheInstructionScreen) {
    std::array<std::vector<Question>, 4> questions = simple_questions(2);
    for (auto& level : questions)
        for (Question& q : level) q.text = "oneZtwoZthreeZfourZfiveZsix"; // five line marks
    load(questions);
    // The two too-long screens, then leave; each press-any-key drops the keys already waiting.
    script_key(' ', 0);
    script_key(' ', 1);
    script_key('#', 2);
    ASSERT_EQ(run_headless([&] { play_racecar(*state); }).end, RunEnd::returned) << screen_dump();
    EXPECT_TRUE(state->question_too_long);
    EXPECT_EQ(screen_row_trimmed(4), "Q: to see the Question again");
    EXPECT_EQ(screen_row_trimmed(5), "#: to change the game format: MultCh, Sub, Bomber, RaceCar");
    EXPECT_EQ(screen_row_trimmed(6), "");
    EXPECT_EQ(screen_row_trimmed(7), "");
    EXPECT_EQ(screen_row_trimmed(8), "The following are your three choices.  Please remember");
}

TEST_F(RaceCarGameTest, AfterTheCrashTheHintAndTheVerdictAreShown) {
    load(simple_questions(3));
    script_key(' ');
    script_key('x', 600000); // after the race: the review prompt's key
    console().virtual_time_limit_ms = 599999;
    ASSERT_EQ(run_headless([&] { play_racecar(*state); }).end, RunEnd::time_limit) << screen_dump();
    EXPECT_EQ(screen_row_trimmed(10), "          " + state->current_question.hint);
    const std::string verdict = screen_row_trimmed(11);
    EXPECT_TRUE(verdict == "Very Nice job. You got it right!" ||
                verdict == "You missed this question.")
        << screen_dump();
    EXPECT_EQ(state->answered_count, 1);
}

} // namespace
