// Start-up order, start values and the main menu, run headless.
#include "support/headless_run.h"

#include "shell/start_up.h"

#include <gtest/gtest.h>

namespace {

TEST(StartUp, MissingPoolFileIsRuntimeError2WithOnlyTheBlankScreen) {
    console_start_headless();
    const std::string empty = make_temporary_directory();
    ScopedWorkingDirectory cd(empty);
    auto state = std::make_unique<DrillState>();
    const RunResult result = run_whole_program(*state);
    ASSERT_EQ(result.end, RunEnd::program_ended);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.message.rfind("Runtime error 002 at ", 0), 0u) << result.message;
    EXPECT_EQ(result.message.back(), '.');
}

// The menu redraws on every code outside its letters; an extended key's scan code is then taken
// as an ordinary character.
TEST(MainMenu, AcceptsItsLettersInEitherCaseAndScanCodesAsCharacters) {
    struct Case {
        std::string keys;
        char expected;
    };
    const Case cases[] = {
        {"m", 'M'}, {"X", 'X'}, {"s", 'S'}, {"u", 'U'}, {"\r 7qz e", 'E'},
        {std::string("\0H", 2), 'H'},  // up arrow
        {std::string("\0M", 2), 'M'},  // right arrow
        {std::string("\0R", 2), 'R'},  // Insert
        {std::string("\0S", 2), 'S'},  // Delete
        {std::string("\0A", 2), 'A'},  // F7
        {std::string("\0B", 2), 'B'},  // F8
        {std::string("\0C", 2), 'C'},  // F9
        {std::string("\0K\0Px", 5), 'X'}, // left and down arrows are rejected
    };
    for (const Case& c : cases) {
        console_start_headless();
        auto state = make_started_state();
        script_keys(c.keys);
        const RunResult result = run_headless([&] { main_menu(*state); });
        ASSERT_EQ(result.end, RunEnd::returned) << c.keys;
        EXPECT_EQ(state->menu_choice, c.expected) << c.keys;
        EXPECT_TRUE(console().sound_events.empty());
    }
}

TEST(MainMenu, DrawsItsRowsWithThePromptOnRow25) {
    console_start_headless();
    auto state = make_started_state();
    script_keys("M");
    run_headless([&] { main_menu(*state); });
    EXPECT_EQ(screen_row_trimmed(1), std::string(45, '*'));
    EXPECT_EQ(screen_row_trimmed(3), "*        ***     Brindlefax    ***          *");
    EXPECT_EQ(screen_row_trimmed(20), "R: RaceCar: Steer into the correct answer - don`t crash");
    EXPECT_EQ(screen_row_trimmed(23), "E: Expanded CONTROLS: blink, sound, difficulty & speed");
    EXPECT_EQ(screen_row_trimmed(25), "Please enter your choice: (C, H, M, A, B, R, X or E)");
}

} // namespace
