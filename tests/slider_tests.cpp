// The marker scale of the difficulty and speed screens: layout, keys, clamping, the mapping of
// columns to targets and speeds, and the level restart after a clear move.
#include "support/headless_run.h"

#include "settings/slider.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// Runs the difficulty and speed screens on a headless console with scripted keys, then compares
// the screen, the stored settings and the level with what the marker's column stands for. The
// scale runs from column 10 to 62 in 52 steps: speed grows evenly from 0 to 1, while the target
// falls from 1 to 0, mostly along a cube root. Helpers build the keys and start a new console for
// each run, but the caller's DrillState lives on, so a value stored by one run can be fed to the
// next.
std::string arrows(std::uint8_t scan_code, int count) {
    std::string keys;
    // An arrow is two characters, a zero and its scan code. The braces keep both, where a plain
    // literal would end at the zero.
    for (int i = 0; i < count; ++i) keys += std::string{'\0', static_cast<char>(scan_code)};
    return keys;
}

std::string moves(int columns) {
    // moves(-3) is three left arrows, and moves(0) is empty, so a test can leave at once with the
    // same expression.
    return columns < 0 ? arrows(scan_left, -columns) : arrows(scan_right, columns);
}

// The columns of row 12 that show something, as "column:code" pairs.
std::string marker_row() {
    std::string shown;
    const std::string row = screen_row(slider_row);
    for (int column = 1; column <= screen_columns; ++column) {
        // Screen columns count from 1 and the string from 0. The unsigned cast keeps codes above
        // 127 from printing as negative numbers.
        const auto code = static_cast<unsigned char>(row[static_cast<std::size_t>(column - 1)]);
        if (code != ' ') shown += std::to_string(column) + ":" + std::to_string(code) + " ";
    }
    return shown;
}

std::string marker_at(int column) {
    // Has the form of marker_row, trailing space included, so equal strings mean one marker and
    // nothing else on the row.
    return std::to_string(column) + ":24 ";
}

// How a screen ended and how many key characters it left unread; an arrow counts as two.
struct SliderRun {
    RunResult result;
    std::size_t keys_left = 0;
};

// The keys must include one that ends the selection if the run is to return; otherwise it stops
// when the script is exhausted.
SliderRun run_difficulty(DrillState& state, const std::string& keys) {
    console_start_headless();
    script_keys(keys);
    SliderRun run;
    run.result = run_headless([&] { select_difficulty(state); });
    run.keys_left = console().keys.size();
    return run;
}

// Only the settings are passed on, so this screen cannot touch the question level.
SliderRun run_speed(DrillState& state, const std::string& keys) {
    console_start_headless();
    script_keys(keys);
    SliderRun run;
    run.result = run_headless([&] { select_speed(state.settings); });
    run.keys_left = console().keys.size();
    return run;
}

// The target success rate a column of the difficulty scale stands for.
double target_of_column(int column) {
    // x is the share of the scale to the right of the column: 1 at column 10, 0 at column 62.
    const double x = 1.0 - (column - 10) / 52.0;
    // The change of rule leaves a gap between neighbours: column 56 has x = 0.1154 and target
    // 0.4868, while column 57 has x = 0.0962 and that same value as its target.
    return x > 0.1 ? std::exp(std::log(x) / 3.0) : x;
}

void expect_text_at(int column, int row, const std::string& text) {
    EXPECT_EQ(screen_row(row).substr(static_cast<std::size_t>(column - 1), text.size()), text)
        << "row " << row << "\n"
        << screen_dump();
}

TEST(DifficultyScreen, DrawsTitleLabelsMarkerAndClosingLinesInTheirColours) {
    auto state = make_started_state();
    state->settings.target_success_rate = 0.83;
    const SliderRun run = run_difficulty(*state, "x");
    ASSERT_EQ(run.result.end, RunEnd::returned);

    expect_text_at(8, 5, "Use LEFT or RIGHT ARROW keys to change question Difficulty");
    EXPECT_EQ(screen_row(5).substr(0, 7), std::string(7, ' '));
    EXPECT_EQ(attribute_at(8, 5), 0x09);
    EXPECT_EQ(attribute_at(25, 5), 0x09);
    EXPECT_EQ(attribute_at(26, 5), 0x0E); // "ARROW keys "
    EXPECT_EQ(attribute_at(36, 5), 0x0E);
    EXPECT_EQ(attribute_at(37, 5), 0x09);
    expect_text_at(12, 7, "After difficulty is selected, press ANY other key");
    EXPECT_EQ(attribute_at(12, 7), 0x09);

    EXPECT_EQ(screen_row_trimmed(10),
              "        Real_Easy Easy  Loaf Normal Hard Tough Sweat Impossible");
    // These columns lie at the edges of the labels. A label's colour covers its trailing spaces
    // too, so "Real_Easy " runs from 9 to 18.
    const std::pair<int, int> label_colours[] = {{9, 5},   {18, 5},  {19, 1}, {24, 1}, {25, 3},
                                                 {30, 6},  {36, 6},  {37, 2}, {42, 4}, {48, 12},
                                                 {53, 12}, {54, 14}, {63, 14}};
    for (const auto& [column, colour] : label_colours)
        EXPECT_EQ(attribute_at(column, 10), colour) << "column " << column;

    // 0.83 cubed is 0.5718, and 10 + 52 * (1 - 0.5718) = 32.27 is cut to 32.
    EXPECT_EQ(marker_row(), marker_at(32)); // 0.83 stands under "Normal "
    EXPECT_EQ(attribute_at(32, 12), 0x0E);

    expect_text_at(22, 19, "Game DIFFICULTY has been set");
    expect_text_at(21, 21, "Returning to the main Menu");
    EXPECT_EQ(screen_row(19).substr(0, 21), std::string(21, ' '));
    EXPECT_EQ(attribute_at(22, 19), 0x0E);
    EXPECT_EQ(attribute_at(21, 21), 0x0E);
}

TEST(SpeedScreen, DrawsItsOwnTextsAndLabelsWithTheMarkerUnderMedium) {
    auto state = make_started_state();
    const SliderRun run = run_speed(*state, "x");
    ASSERT_EQ(run.result.end, RunEnd::returned);

    expect_text_at(10, 5, "Please use LEFT or RIGHT ARROW keys to change speed");
    EXPECT_EQ(attribute_at(34, 5), 0x09);
    EXPECT_EQ(attribute_at(35, 5), 0x0E); // "ARROW keys "
    EXPECT_EQ(attribute_at(45, 5), 0x0E);
    EXPECT_EQ(attribute_at(46, 5), 0x09);
    expect_text_at(9, 7, "When the speed has been selected, press ANY other key");
    EXPECT_EQ(screen_row_trimmed(10),
              "         WORMSPEED POKEY SLOW MEDIUM TROT SWIFT FAST LIGHTNING");
    const std::pair<int, int> label_colours[] = {{10, 5}, {20, 1},  {26, 3},  {31, 6}, {38, 2},
                                                 {43, 4}, {49, 12}, {54, 14}, {62, 14}};
    for (const auto& [column, colour] : label_colours)
        EXPECT_EQ(attribute_at(column, 10), colour) << "column " << column;
    // The starting speed of 0.5 gives 10 + 0.5 * 52 = 36, the last letter of MEDIUM.
    EXPECT_EQ(marker_row(), marker_at(36));
    expect_text_at(22, 19, "YOUR SPEED HAS NOW BEEN SET");
    expect_text_at(21, 21, "NOW RETURNING TO MAIN PROGRAM");
    EXPECT_EQ(state->settings.game_speed, 0.5);
}

TEST(SliderScreens, PauseThenPutTheDisplayColoursBack) {
    auto state = make_started_state();
    state->settings.colour_scheme = 18; // green on black
    run_speed(*state, "x");
    // The key is ready at once, so the 700 ms on the virtual clock are the closing pause alone.
    EXPECT_EQ(console().virtual_now_ms, 700u);
    // Scheme 18 gives foreground 18 % 16 = 2 on black. Text already on the screen keeps the
    // attribute it was written with.
    EXPECT_EQ(console().attribute, 0x02);
    EXPECT_EQ(state->settings.foreground_colour, 2);
    EXPECT_EQ(attribute_at(22, 19), 0x0E) << "the closing lines are still yellow";
}

// Each column of the scale, reached from column 10, gives its target.
TEST(DifficultyScreen, MapsMarkerColumnsToTargets) {
    const std::pair<int, double> table[] = {
        {10, 1.0},    {18, 0.9458}, {25, 0.8928}, {32, 0.8325}, {36, 0.7937}, {42, 0.7272},
        {48, 0.6457}, {53, 0.5573}, {56, 0.4868}, {57, 0.0962}, {60, 0.0385}, {62, 0.0},
    };
    for (const auto& [column, target] : table) {
        auto state = make_started_state();
        // A target of 1.0 puts the marker on column 10, from where column - 10 right arrows reach
        // the wanted one.
        state->settings.target_success_rate = 1.0;
        const SliderRun run = run_difficulty(*state, moves(column - 10) + "x");
        ASSERT_EQ(run.result.end, RunEnd::returned) << column;
        EXPECT_NEAR(state->settings.target_success_rate, target, 0.00005) << column;
        EXPECT_EQ(marker_row(), marker_at(column)) << "the old marker is erased at every step";
    }
}

TEST(SpeedScreen, GivesEveryColumnItsFractionOfTheScale) {
    const std::pair<int, double> table[] = {
        {10, 0.0}, {31, 0.4038}, {36, 0.5}, {49, 0.75}, {62, 1.0}};
    for (const auto& [column, speed] : table) {
        auto state = make_started_state();
        // The starting speed stands at column 36, so column 10 takes 26 left arrows and column 62
        // takes 26 right ones.
        run_speed(*state, moves(column - 36) + "x");
        EXPECT_NEAR(state->settings.game_speed, speed, 0.00005) << column;
        EXPECT_EQ(marker_row(), marker_at(column));
    }
}

// A value set on a column brings the marker back to that column, so leaving at once changes
// nothing, on either scale.
TEST(SliderScreens, LeavingAtOnceKeepsAValueThatLiesOnAColumn) {
    for (int column = 10; column <= 62; ++column) {
        auto state = make_started_state();
        state->settings.game_speed = (column - 10) / 52.0;
        run_speed(*state, "x");
        // Compared exactly, because the value has to survive the way to a column and back. A
        // position that comes out a hair below a whole number must not fall to the column before.
        EXPECT_EQ(state->settings.game_speed, (column - 10) / 52.0) << column;
        EXPECT_EQ(marker_row(), marker_at(column));

        state->settings.target_success_rate = 1.0;
        // This run only produces a target that lies on the column. It may restart the level, so
        // the level is set afterwards and the second run alone is judged.
        run_difficulty(*state, moves(column - 10) + "x");
        const double set_target = state->settings.target_success_rate;
        state->question_level = 2;
        run_difficulty(*state, "x");
        EXPECT_EQ(marker_row(), marker_at(column)) << column;
        EXPECT_EQ(state->settings.target_success_rate, set_target) << column;
        EXPECT_EQ(state->question_level, 2) << column;
    }
}

TEST(SliderScreens, ArrowsStopAtTheEndsOfTheScale) {
    auto state = make_started_state();
    state->settings.game_speed = 0.0;
    const SliderRun left = run_speed(*state, moves(-3) + "x");
    EXPECT_EQ(left.result.end, RunEnd::returned);
    EXPECT_EQ(marker_row(), marker_at(10));
    EXPECT_EQ(state->settings.game_speed, 0.0);

    // The difference may be off from 50 / 52 in its last bits and still has to give column 60. Two
    // of the five arrows reach 62; the other three change nothing.
    state->settings.game_speed = 60 / 52.0 - 10 / 52.0; // column 60
    run_speed(*state, moves(5) + "x");
    EXPECT_EQ(marker_row(), marker_at(62));
    EXPECT_EQ(state->settings.game_speed, 1.0);

    // Starts from 62. Steps beyond the end are not stored up, so a single left arrow leads
    // straight to 61.
    run_speed(*state, moves(2) + moves(-1) + "x");
    EXPECT_EQ(marker_row(), marker_at(61));
}

// An ordinary key counts twice, so K (75) and M (77) are not arrows; every key but the two
// arrows ends the selection and is the last key read.
TEST(SliderScreens, EveryKeyButTheTwoArrowsEndsTheSelection) {
    const std::string enders[] = {
        "K",
        "M",
        "x",
        "\r",
        " ",
        "\x1b",
        std::string{'\0', static_cast<char>(scan_up)},
        std::string{'\0', static_cast<char>(scan_down)},
        std::string{'\0', static_cast<char>(scan_home)},
        std::string{'\0', static_cast<char>(scan_delete)},
    };
    for (const std::string& ender : enders) {
        auto state = make_started_state();
        const SliderRun run = run_speed(*state, ender + moves(1));
        ASSERT_EQ(run.result.end, RunEnd::returned);
        // An ending key of two characters has to be read whole; if its second one stayed behind,
        // this would be 3.
        EXPECT_EQ(run.keys_left, 2u) << "the arrow after the ending key stays unread";
        EXPECT_EQ(state->settings.game_speed, 0.5);
        EXPECT_EQ(marker_row(), marker_at(36));
    }
}

TEST(DifficultyScreen, LeavingAtOnceRoundsTheStartTargetToItsColumnAndKeepsTheLevel) {
    auto state = make_started_state();
    state->settings.target_success_rate = 0.83;
    state->question_level = 3;
    // Differs from question_level so that the copy can be seen. The target moves by only 0.0025,
    // too little to restart the level.
    state->current_level = 1;
    run_difficulty(*state, "x");
    EXPECT_NEAR(state->settings.target_success_rate, 0.8325, 0.00005);
    EXPECT_EQ(state->question_level, 3);
    EXPECT_EQ(state->current_level, 3) << "current_level follows question_level in every case";
}

// Moving the target by more than 0.01 restarts the level: at 1 when it rose, at 4 when it fell.
TEST(DifficultyScreen, AClearMoveRestartsTheLevel) {
    struct Case {
        int start_column;
        int move;
        int expected_level;
    };
    // The cases lie close to the limit: 34 to 35 changes the target by 0.0098 and keeps level 2,
    // while 35 to 36 lowers it by 0.01005 and gives level 4.
    const Case cases[] = {
        {32, -1, 2}, {32, 1, 2},  {32, -2, 1}, {32, 2, 4},  {34, 1, 2},
        {35, 1, 4},  {36, -1, 1}, {56, 1, 4},  {57, -1, 1}, {40, 0, 2},
    };
    for (const Case& c : cases) {
        auto state = make_started_state();
        state->settings.target_success_rate = target_of_column(c.start_column);
        state->question_level = 2;
        // 3 is none of the expected levels, so current_level can pass only by being written.
        state->current_level = 3;
        run_difficulty(*state, moves(c.move) + "x");
        EXPECT_EQ(marker_row(), marker_at(c.start_column + c.move));
        EXPECT_EQ(state->question_level, c.expected_level) << c.start_column << " moved " << c.move;
        EXPECT_EQ(state->current_level, c.expected_level);
    }
}

TEST(DifficultyScreen, LowTargetsAreTakenAsTheyAreWithoutTheCube) {
    // 0.0962 is at most 0.1, so it is its own cube: 1 - 0.0962 gives column 57.
    auto state = make_started_state();
    // Cubing 0.0962 would give about 0.0009 and put the marker near the right end instead.
    state->settings.target_success_rate = target_of_column(57);
    run_difficulty(*state, "x");
    EXPECT_EQ(marker_row(), marker_at(57));

    state->settings.target_success_rate = 0.0;
    state->question_level = 2;
    run_difficulty(*state, "x");
    EXPECT_EQ(marker_row(), marker_at(62));
    EXPECT_EQ(state->settings.target_success_rate, 0.0);
    EXPECT_EQ(state->question_level, 2);
}

// The start-up draw allows targets up to 1.13, whose column lies left of the scale.
TEST(DifficultyScreen, AStartTargetAboveOneComesOntoTheScaleAtTheFirstKey) {
    // 1.13 gives column -13: go_to ignores it and the marker lands where the labels ended.
    auto state = make_started_state();
    // 1.13 cubed is 1.4429, and 10 + 52 * (1 - 1.4429) = -13.03 is cut to -13.
    state->settings.target_success_rate = 1.13;
    state->question_level = 2;
    state->current_level = 2;
    const SliderRun at_once = run_difficulty(*state, "x");
    ASSERT_EQ(at_once.result.end, RunEnd::returned);
    // The last label ends at column 63 of row 10, so the cursor is at 64 when the marker is
    // written.
    EXPECT_EQ(char_at(64, 10), 24);
    EXPECT_EQ(marker_row(), "");
    EXPECT_EQ(state->settings.target_success_rate, 1.0);
    // Leaving brings the target down to 1.0. That fall of 0.13 restarts the level although no
    // arrow was pressed.
    EXPECT_EQ(state->question_level, 4);
    EXPECT_EQ(state->current_level, 4);

    for (const std::uint8_t scan_code : {scan_left, scan_right}) {
        // Set again for each arrow, because the run before stored 1.0. A step either way from -13
        // is still left of the scale and is brought to column 10.
        state->settings.target_success_rate = 1.13;
        run_difficulty(*state, arrows(scan_code, 1) + "x");
        EXPECT_EQ(marker_row(), marker_at(10));
        EXPECT_EQ(state->settings.target_success_rate, 1.0);
    }

    // 1.05 gives column 1, on the screen: the marker is drawn there and erased by the first move.
    state->settings.target_success_rate = 1.05;
    // With no keys the run stops at its first read, so the marker is seen where it was first
    // drawn: 1.05 cubed is 1.1576, which gives 1.8, cut to 1.
    run_difficulty(*state, "");
    EXPECT_EQ(marker_row(), marker_at(1));
    run_difficulty(*state, moves(1) + "x");
    EXPECT_EQ(marker_row(), marker_at(10));
}

} // namespace
