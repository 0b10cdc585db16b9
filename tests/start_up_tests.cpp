// Start-up order, start values and the main menu, run headless.
#include "support/headless_run.h"

#include "support/bank_fixture.h"

#include "drill/sound_cues.h"
#include "games/bomber.h"
#include "settings/expanded_controls.h"
#include "shell/drill_formats.h"
#include "shell/start_up.h"

#include <cmath>
#include <filesystem>
#include <fstream>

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

// The code table is read before the opening screens and the pool counts after them, so a missing
// code table stops the run before the title shows, and a pool too short for its count only after
// the two title screens, with the instructions on the screen and their prompt not yet written.
TEST(StartUp, ReadsTheCodeTableBeforeTheOpeningScreensAndThePoolCountsAfterThem) {
    const std::string directory = make_temporary_directory();
    write_test_bank(directory, simple_questions(1));
    ScopedWorkingDirectory cd(directory);

    std::filesystem::rename("QIBCODER", "QIBCODER.away");
    console_start_headless();
    script_key(' ', 0);
    auto state = std::make_unique<DrillState>();
    RunResult result = run_whole_program(*state);
    ASSERT_EQ(result.end, RunEnd::program_ended);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.message.rfind("Runtime error 002 at ", 0), 0u) << result.message;
    EXPECT_EQ(screen_dump().find("Brindlefax"), std::string::npos) << screen_dump();
    EXPECT_EQ(console().keys.size(), 1u);
    std::filesystem::rename("QIBCODER.away", "QIBCODER");

    std::ofstream("QIB.hfH", std::ios::binary | std::ios::trunc) << 'x';
    console_start_headless();
    state = std::make_unique<DrillState>();
    result = run_whole_program(*state);
    ASSERT_EQ(result.end, RunEnd::script_exhausted) << "waiting at the title screen";
    EXPECT_NE(screen_dump().find("VARIABLE DIFFICULTY"), std::string::npos) << screen_dump();

    console_start_headless();
    script_key(' ', 0);
    script_key(' ', 10);
    script_key(' ', 20);
    state = std::make_unique<DrillState>();
    result = run_whole_program(*state);
    ASSERT_EQ(result.end, RunEnd::program_ended) << screen_dump();
    EXPECT_EQ(result.exit_code, 100);
    // The two title screens took their keys; the prompt below the instructions never came.
    ASSERT_EQ(console().keys.size(), 1u);
    EXPECT_EQ(console().keys.front().available_at_ms, 20u);
    // Written below the instructions, which are still on the screen.
    EXPECT_NE(screen_dump().find("Good Luck! and have fun."), std::string::npos) << screen_dump();
}

// Start-up gives every field its start value whatever it held, and draws the starting target rate
// from twelve uniforms after the title screens' draws.
TEST(StartUp, SetsEveryStartValueAndDrawsTheTargetRateFromTwelveUniforms) {
    console_start_headless();
    const std::string directory = make_temporary_directory();
    write_test_bank(directory, simple_questions(2));
    ScopedWorkingDirectory cd(directory);

    auto run = std::make_unique<RunState>();
    DrillState* state = &run->drill;
    state->first_question_pending = false;
    state->active_format = find_format(drill_formats, 'A')->format;
    Settings& settings = state->settings;
    settings.blink_attribute = 0;
    settings.game_speed = 0.9;
    settings.colour_scheme = 4;
    run->arctic_sub.wave_phase = 7;
    settings.chirp_on = settings.sound_on = true;
    settings.secret_word = settings.open_secret_word = "OLD";
    state->drill_completed = true;
    run->access_code.entries = 3;
    run->menu_choice = 'B';
    state->score_fraction = 0.5;
    for (int level = 1; level <= 4; ++level)
        state->right_at_level[level] = state->wrong_at_level[level] = 9;
    state->right_count = state->answered_count = 9;
    state->current_level = state->question_level = 3;
    state->weighted_right = state->weighted_answered = 0.7;
    state->answered_right[1][1] = state->answered_wrong[4][2] = true;

    // Every draw returns 0.75: twelve of them sum to exactly 9, fewer or more would not.
    for (int i = 0; i < 100; ++i) script_uniforms({0.75});
    // One key ends each sparkle, one closes the instructions; the menu then finds none.
    script_key(' ', 0);
    script_key(' ', 1);
    script_key(' ', 2);
    const RunResult result = run_whole_program(*run);
    ASSERT_EQ(result.end, RunEnd::script_exhausted) << screen_dump();
    EXPECT_EQ(screen_row_trimmed(25), "Please enter your choice: (C, H, M, A, B, R, X or E)");

    EXPECT_DOUBLE_EQ(settings.target_success_rate, 0.83 + 0.05 * (12 * 0.75 - 6.0));
    EXPECT_TRUE(state->first_question_pending);
    EXPECT_EQ(state->active_format.name, "multiple choice");
    EXPECT_EQ(state->active_format.line_limit, 18);
    EXPECT_EQ(settings.blink_attribute, 128);
    EXPECT_EQ(settings.game_speed, 0.5);
    EXPECT_EQ(settings.colour_scheme, 31);
    EXPECT_EQ(run->arctic_sub.wave_phase, 0);
    EXPECT_FALSE(settings.chirp_on);
    EXPECT_FALSE(settings.sound_on);
    EXPECT_DOUBLE_EQ(bomb_pitch_ratio, std::pow(2.0, 1.0 / 24.0));
    EXPECT_DOUBLE_EQ(semitone_down_ratio, std::pow(2.0, -1.0 / 12.0));
    EXPECT_EQ(settings.secret_word, "NO SECRET WORD HAS BEEN GIVEN");
    EXPECT_EQ(settings.open_secret_word, "NONE GIVEN");
    EXPECT_FALSE(state->drill_completed);
    EXPECT_EQ(run->access_code.entries, 0);
    EXPECT_EQ(run->menu_choice, ' ');
    EXPECT_EQ(state->score_fraction, 0.0);
    for (int level = 1; level <= 4; ++level) {
        EXPECT_EQ(state->right_at_level[level], 0);
        EXPECT_EQ(state->wrong_at_level[level], 0);
    }
    EXPECT_EQ(state->right_count, 0);
    EXPECT_EQ(state->answered_count, 0);
    EXPECT_EQ(state->current_level, 1);
    EXPECT_EQ(state->question_level, 1);
    EXPECT_EQ(state->weighted_right, 0.0);
    EXPECT_EQ(state->weighted_answered, 0.0);
    EXPECT_FALSE(state->answered_right[1][1]);
    EXPECT_FALSE(state->answered_wrong[4][2]);
}

// An entry point that asks for no blinking (the browser page, for a user who prefers less motion)
// gets opening screens whose prompts stay still (only the title's "PRESS THE RETURN KEY" keeps
// colour 130, which blinks by itself), and the blink switch turns blinking on again.
TEST(StartUp, BlinkingOffAtStartLeavesTheOpeningPromptsStillAndTheSwitchTurnsItOn) {
    const std::string directory = make_temporary_directory();
    write_test_bank(directory, simple_questions(2));
    ScopedWorkingDirectory cd(directory);
    for (const bool blink : {true, false}) {
        SCOPED_TRACE(blink ? "blinking on" : "blinking off");
        std::unique_ptr<DrillState> state;
        int blinking_prompt_cells = 0;
        // The title, the second title and the instructions, each where the run waits for a key.
        for (int screen = 0; screen < 3; ++screen) {
            console_start_headless();
            for (int key = 0; key < screen; ++key) script_key(' ', key);
            state = std::make_unique<DrillState>();
            state->settings.blink_at_start = blink;
            ASSERT_EQ(run_whole_program(*state).end, RunEnd::script_exhausted);
            for (const Cell& cell : console().cells)
                if (blinking(cell.attribute) && cell.code != ' ' && cell.attribute != 0x82)
                    ++blinking_prompt_cells;
        }
        EXPECT_EQ(blinking_prompt_cells > 0, blink) << blinking_prompt_cells;
        EXPECT_EQ(state->settings.blink_attribute, blink ? 128 : 0);
        EXPECT_EQ(state->settings.blink_at_start, blink);
        if (!blink) {
            script_keys(" ");
            run_headless([&] { toggle_blink(state->settings); });
            EXPECT_EQ(state->settings.blink_attribute, 128);
        }
    }
}

// The menu redraws on every code outside its letters; an extended key's scan code is then taken
// as an ordinary character.
TEST(MainMenu, AcceptsItsLettersInEitherCaseAndScanCodesAsCharacters) {
    struct Case {
        std::string keys;
        char expected;
    };
    const Case cases[] = {
        {"m", 'M'},
        {"X", 'X'},
        {"s", 'S'},
        {"u", 'U'},
        {"\r 7qz e", 'E'},
        {std::string("\0H", 2), 'H'},     // up arrow
        {std::string("\0M", 2), 'M'},     // right arrow
        {std::string("\0R", 2), 'R'},     // Insert
        {std::string("\0S", 2), 'S'},     // Delete
        {std::string("\0A", 2), 'A'},     // F7
        {std::string("\0B", 2), 'B'},     // F8
        {std::string("\0C", 2), 'C'},     // F9
        {std::string("\0K\0Px", 5), 'X'}, // left and down arrows are rejected
    };
    for (const Case& c : cases) {
        console_start_headless();
        auto run = make_started_run();
        script_keys(c.keys);
        const RunResult result = run_headless([&] { main_menu(*run); });
        ASSERT_EQ(result.end, RunEnd::returned) << c.keys;
        EXPECT_EQ(run->menu_choice, c.expected) << c.keys;
        EXPECT_TRUE(console().sound_events.empty());
    }
}

// With sounds on, only an accepted letter plays the rising sweep, and the menu returns right
// after it.
TEST(MainMenu, WithSoundOnOnlyAnAcceptedLetterPlaysTheSweep) {
    console_start_headless();
    auto run = make_started_run();
    run->drill.settings.sound_on = true;
    script_keys("q7 \r");
    run_headless([&] { main_menu(*run); });
    EXPECT_TRUE(console().sound_events.empty());

    script_keys("b");
    const RunResult result = run_headless([&] { main_menu(*run); });
    ASSERT_EQ(result.end, RunEnd::returned);
    EXPECT_EQ(run->menu_choice, 'B');
    ASSERT_FALSE(console().sound_events.empty());
    EXPECT_EQ(console().sound_events.back().kind, SoundEventKind::tone_off);
    EXPECT_EQ(console().tone_hz, 0);
    EXPECT_EQ(screen_row_trimmed(25), "Please enter your choice: (C, H, M, A, B, R, X or E)");
}

// Each letter, in either case, runs its own screen; the screen is told by a line it draws first.
TEST(MainLoop, EachLetterRunsItsScreen) {
    struct Case {
        char letter;
        int row;
        std::string starts_with;
    };
    const Case cases[] = {
        {'m', 1, "[H:hint S:Score #:Exit to Menu]"},
        {'B', 1, "[H:hint S:Score #:Menu]"},
        {'a', 1, "Press a key to fire torpedo:"},
        {'R', 1, ">> Press the following keys for special controls: <<"},
        {'u', 1, "Please enter the parent/teacher secret access code:"},
        {'H', 1, "Please enter your personal SECRET WORD, which will be"},
        {'c', 1, "Please Choose a display color by first letter:"},
        {'S', 5, "         Please use LEFT or RIGHT ARROW keys to change speed"},
        {'e', 1, "Please choose one of the following:"},
        {'x', 9, "            Your AVERAGE percentage SCORE was: 0"},
    };
    const std::string directory = make_temporary_directory();
    write_test_bank(directory, simple_questions(2));
    ScopedWorkingDirectory cd(directory);
    for (const Case& c : cases) {
        console_start_headless();
        console().virtual_time_limit_ms = 60'000; // the games animate until a key or the limit
        // One key for each opening screen, each after the one before has been taken.
        script_key(' ', 0);
        script_key(' ', 10);
        script_key(' ', 20);
        script_key(static_cast<std::uint8_t>(c.letter), 30);
        auto state = std::make_unique<DrillState>();
        const RunResult result = run_whole_program(*state);
        EXPECT_NE(result.end, RunEnd::program_ended) << c.letter << ": " << result.message;
        EXPECT_EQ(screen_row_trimmed(c.row).rfind(c.starts_with, 0), 0u) << c.letter << "\n"
                                                                         << screen_dump();
    }
}

TEST(MainMenu, DrawsItsRowsWithThePromptOnRow25) {
    console_start_headless();
    auto run = make_started_run();
    script_keys("M");
    run_headless([&] { main_menu(*run); });
    EXPECT_EQ(screen_row_trimmed(1), std::string(45, '*'));
    EXPECT_EQ(screen_row_trimmed(3), "*        ***     Brindlefax    ***          *");
    EXPECT_EQ(screen_row_trimmed(20), "R: RaceCar: Steer into the correct answer - don`t crash");
    EXPECT_EQ(screen_row_trimmed(23), "E: Expanded CONTROLS: blink, sound, difficulty & speed");
    EXPECT_EQ(screen_row_trimmed(25), "Please enter your choice: (C, H, M, A, B, R, X or E)");
}

} // namespace
