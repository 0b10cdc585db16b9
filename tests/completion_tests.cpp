// The completion screens: five screens of exercises, the sweeps of the first three, and the hand
// over to the final report; a bank's own exercises laid out as the screens hold them, and for a
// bank of another subject without them one line in place of the shipped list.
#include "support/headless_run.h"

#include "support/bank_fixture.h"

#include "shell/completion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The rows a completion screen shows, its prompt's row last (rows after it are empty).
struct ScreenRows {
    std::vector<std::string> rows;
};

const std::string prompt = "Please press any key to continue:";

const ScreenRows completion_screens[] = {
    {{
        " Congratulations. You got ALL the hardest ones!",
        " Since this program will no longer challenge you",
        " at your new skill level, it has ended.",
        "",
        " You could try some of these exercises:",
        "",
        " 1. Use the AWK language utility in a Unix operating system",
        "    to scaffold and test a small C program (e.g. a sort)",
        "    Note: AWK is available under MSDOS in the public domain",
        "",
        " 2. Use LEX on a Unix system to automatically produce the",
        "    C code implementation of a lexical scanner, where each",
        "    token is defined as a regular expression: i.e.",
        "    digit::=0+1+..+9; id::=letter(letter+digit)*  etc",
        "",
        " 3. Design a distributed aircraft control system having a",
        "    microprocessor in nose [fuel], wings [roll] and",
        "    tail [pitch]. Compare Ada rendezvous with monitors",
        "    and Wait/Signal operators for synchronization.",
        prompt,
    }},
    {{
        "",
        " 4. Compare Ada and Modula-II features for control system",
        "    design, especially features for reliability & robustness",
        "",
        " 5. Use the YACC utility on a Unix system to automatically",
        "    produce the LR(1) parse tables for a small grammar. YACC",
        "    will expect the grammar entered as productions.",
        "",
        " 6. Write a simple game simulation (e.g. tic-tac-toe) in which",
        "    each player is a process sequenced by P and V operations",
        "",
        " 7. Examine and discover the instructions included in, or",
        "    missing from, common computer languages needed to",
        "    implement multi-tasking [parallelism] in those languages.",
        "",
        " 8. Compare and contrast the space resusability vs. the",
        "    multiprogramming throughput relative advantages of using",
        "    Subroutines vs. Coroutines.",
        "",
        "",
        "",
        "",
        prompt,
    }},
    {{
        "  9. Applying Page Replacement Algorithms to file access.",
        "",
        " 10. Try to think of a hardware solution for synchronizing",
        "     parallel processors in a system.  You might look up",
        "     TAG FORWARDING and articles on the the IBM360/90",
        "",
        " 11. Simulate a microprogramming system and design a CPU",
        "",
        " 12. Design a parallel data-flow machine, at least in",
        "     so that multiprocessors in a system don`t",
        "     conflict",
        "",
        "",
        prompt,
    }},
    {{
        "",
        " 13. Use the YACC utility on a Unix system to automatically",
        "     produce the LR(1) parse tables for a small grammar.",
        "     Compare these software design tools with hardware design",
        "     methods for debugging ease, convenience and flexibility.",
        "     [remember generally software may often replace hardware]",
        "",
        " 14. Write a simple game simulation (e.g. tic-tac-toe) in which",
        "     each player is a concurrent process sequenced by P and V",
        "     operations and compare these  software methods  with",
        "     digital logic methods, e.g. Karnaugh maps/state diagrams.",
        "",
        "",
        "",
        "",
        "",
        "",
        prompt,
    }},
    {{
        " 15. Examine and discover the instructions included in,  or",
        "     missing from, common computer languages needed to simulate",
        "     or implement parallel process synchronization.",
        "",
        "",
        "",
        "",
        "",
        "",
        "",
        prompt,
    }},
};

// One key per screen, each available a second after the one before (longer than a sweep), so
// that every prompt reads its own key (a prompt drops the keys already waiting).
void script_screen_keys(int count) {
    for (int i = 1; i <= count; ++i) script_key(' ', static_cast<std::uint64_t>(i) * 1000);
}

struct Completion : ::testing::Test {
    void SetUp() override { console_start_headless(); }
    RunResult run() {
        return run_headless([&] { show_completion(*state); });
    }
    std::unique_ptr<DrillState> state = make_started_state();
};

TEST_F(Completion, FiveScreensShowAllFifteenExercises) {
    for (int screen = 1; screen <= 5; ++screen) {
        console_start_headless();
        state->drill_completed = false;
        script_screen_keys(screen - 1);
        ASSERT_EQ(run().end, RunEnd::script_exhausted) << "screen " << screen;
        EXPECT_TRUE(state->drill_completed);

        const std::vector<std::string>& rows = completion_screens[screen - 1].rows;
        for (int row = 1; row <= 25; ++row) {
            const std::string expected =
                row <= static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(row - 1)] : "";
            EXPECT_EQ(screen_row_trimmed(row), expected)
                << "screen " << screen << " row " << row << "\n"
                << screen_dump();
        }
    }
}

TEST_F(Completion, TheVerdictOnTheScreenIsClearedAndTheAnswerToneStopped) {
    write_line("Right! Excellent work");
    tone_on(220);
    run();
    EXPECT_EQ(console().tone_hz, 0);
    ASSERT_FALSE(console().sound_events.empty());
    EXPECT_EQ(console().sound_events.back().kind, SoundEventKind::tone_off);
    EXPECT_EQ(screen_dump().find("Right!"), std::string::npos);
}

TEST_F(Completion, AfterTheFifthScreenTheFinalReportShowsTheScoreAndTheWords) {
    state->right_count = 4;
    state->answered_count = 4;
    state->score_fraction = 1.0;
    state->settings.secret_word = "PAPAYA";
    script_screen_keys(5);
    ASSERT_EQ(run().end, RunEnd::script_exhausted);
    EXPECT_EQ(screen_row_trimmed(9), "            Your AVERAGE percentage SCORE was: 100");

    console_start_headless();
    script_screen_keys(5);
    script_key(' ', 6000);
    script_key(' ', 20000);
    const RunResult result = run();
    ASSERT_EQ(result.end, RunEnd::program_ended);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(screen_row_trimmed(1), "Secret Word: PAPAYA");
    EXPECT_EQ(screen_row_trimmed(2), "Open Secret Word: NONE GIVEN");
}

// evaluate_answer hands over before it recomputes the score, so the completing answer would be
// missing from the average: 4 right of 5 must show 80, not the 3 of 4 computed before it.
TEST_F(Completion, FinalScoreCountsTheCompletingAnswer) {
    state->right_count = 4;
    state->answered_count = 5;
    state->score_fraction = 0.75;
    script_screen_keys(5);
    run();
    EXPECT_EQ(screen_row_trimmed(9), "            Your AVERAGE percentage SCORE was: 80");
}

// Exercises of five lines each: three fit below the congratulation, four on each screen after.
TEST_F(Completion, ABanksOwnExercisesFillAsManyScreensAsTheyNeed) {
    for (int i = 1; i <= 8; ++i)
        state->bank.exercises.push_back({std::to_string(i) + ". Exercise " + std::to_string(i),
                                         "   line 2", "   line 3", "   line 4", "   line 5"});
    state->bank.subject = "Computer networks";
    state->settings.sound_on = true;
    const auto exercise_rows = [](int first, int last) {
        std::vector<std::string> rows;
        for (int i = first; i <= last; ++i) {
            if (i > first) rows.push_back("");
            rows.push_back(" " + std::to_string(i) + ". Exercise " + std::to_string(i));
            for (int line = 2; line <= 5; ++line)
                rows.push_back("    line " + std::to_string(line));
        }
        rows.push_back(prompt);
        return rows;
    };
    std::vector<std::string> first = {" Congratulations. You got ALL the hardest ones!",
                                      " Since this program will no longer challenge you",
                                      " at your new skill level, it has ended.",
                                      "",
                                      " You could try some of these exercises:",
                                      ""};
    for (const std::string& row : exercise_rows(1, 3)) first.push_back(row);
    const std::vector<std::vector<std::string>> screens = {first, exercise_rows(4, 7),
                                                           exercise_rows(8, 8)};
    for (std::size_t screen = 0; screen < screens.size(); ++screen) {
        SCOPED_TRACE(screen + 1);
        console_start_headless();
        script_screen_keys(static_cast<int>(screen));
        ASSERT_EQ(run().end, RunEnd::script_exhausted);
        for (int row = 1; row <= 25; ++row) {
            const auto at = static_cast<std::size_t>(row - 1);
            EXPECT_EQ(screen_row_trimmed(row),
                      at < screens[screen].size() ? screens[screen][at] : "")
                << "row " << row << "\n"
                << screen_dump();
        }
    }
    console_start_headless();
    script_screen_keys(3);
    ASSERT_EQ(run().end, RunEnd::script_exhausted);
    EXPECT_EQ(screen_row_trimmed(9), "            Your AVERAGE percentage SCORE was: 0")
        << "the final report after the third screen";
    std::size_t sweeps = 0;
    for (const SoundEvent& event : console().sound_events)
        if (event.kind == SoundEventKind::tone_on && event.frequency_hz == 19) ++sweeps;
    EXPECT_EQ(sweeps, 3u);
}

// A bank of another subject has no use for the operating-systems exercises.
TEST_F(Completion, ABankOfAnotherSubjectWithoutExercisesShowsOneLineInTheirPlace) {
    state->bank.subject = "Computer networks";
    ASSERT_EQ(run().end, RunEnd::script_exhausted);
    const std::vector<std::string> rows = {
        " Congratulations. You got ALL the hardest ones!",
        " Since this program will no longer challenge you",
        " at your new skill level, it has ended.",
        "",
        " Ask your teacher what to explore next in Computer networks.",
        prompt};
    for (int row = 1; row <= 25; ++row) {
        const auto at = static_cast<std::size_t>(row - 1);
        EXPECT_EQ(screen_row_trimmed(row), at < rows.size() ? rows[at] : "") << screen_dump();
    }
    console_start_headless();
    script_screen_keys(1);
    ASSERT_EQ(run().end, RunEnd::script_exhausted);
    EXPECT_EQ(screen_row_trimmed(9), "            Your AVERAGE percentage SCORE was: 0")
        << "the final report after the one screen";
}

// Sweep starts (tone_on 19 Hz) at the virtual times of the screens they open.
std::vector<std::uint64_t> sweep_start_times() {
    std::vector<std::uint64_t> times;
    for (const SoundEvent& event : console().sound_events)
        if (event.kind == SoundEventKind::tone_on && event.frequency_hz == 19)
            times.push_back(event.time_ms);
    return times;
}

TEST_F(Completion, RisingSweepOpensOnlyTheFirstThreeScreensAndOnlyWithSound) {
    state->settings.sound_on = true;
    script_screen_keys(5);
    run();
    // Screen 1 at 0 ms, screens 2 and 3 after the keys at 1 and 2 s.
    EXPECT_EQ(sweep_start_times(), (std::vector<std::uint64_t>{0, 1000, 2000}));
    std::size_t tone_ons = 0;
    for (const SoundEvent& event : console().sound_events)
        if (event.kind == SoundEventKind::tone_on) ++tone_ons;
    EXPECT_EQ(tone_ons, 3u * (3000 - 19 + 1));
    EXPECT_EQ(console().tone_hz, 0);

    console_start_headless();
    state->settings.sound_on = false;
    script_screen_keys(5);
    run();
    for (const SoundEvent& event : console().sound_events)
        EXPECT_EQ(event.kind, SoundEventKind::tone_off) << event.time_ms;
}

// The whole program on a bank of one question per level, the student always answering right.
// The run is deterministic in virtual time, so it is replayed from the start with one more key
// each time: the key that the screen it stopped at asks for (the right answer's digit on a
// question screen, M at the main menu, a space at any other prompt).
struct DrillReplay {
    std::vector<ScriptedKey> keys;
    std::vector<std::string> question_texts; // the question screen at each answer
    std::vector<std::string> stops;          // the screen at every stop, in order
    RunResult result;
    std::unique_ptr<DrillState> state;

    void run_once(const std::string& bank) {
        console_start_headless();
        for (const ScriptedKey& key : keys) script_key(key.code, key.available_at_ms);
        state = std::make_unique<DrillState>();
        ScopedWorkingDirectory in_bank(bank);
        result = run_whole_program(*state);
    }

    // The key for the screen the run stopped at; 0 when the screen is not understood.
    std::uint8_t next_key() const {
        const std::string screen = screen_dump();
        if (screen.find("Please enter choice 1, 2 or 3") != std::string::npos) {
            for (int row = 1; row <= 25; ++row) {
                const std::string text = screen_row_trimmed(row);
                if (text.size() > 3 && text.substr(1, 2) == ": " && text.substr(3, 6) == "right ")
                    return static_cast<std::uint8_t>(text[0]);
            }
            return 0;
        }
        if (screen.find("Please enter your choice:") != std::string::npos) return 'M';
        return ' ';
    }
};

TEST(FullDrill, AlwaysRightOnOneQuestionPerLevelCompletesAndShowsTheWords) {
    const std::string bank = make_temporary_directory();
    write_test_bank(bank, simple_questions(1));

    DrillReplay replay;
    for (int attempt = 0; attempt < 300; ++attempt) {
        replay.run_once(bank);
        if (replay.result.end != RunEnd::script_exhausted) break;
        replay.stops.push_back(screen_dump());
        const std::uint8_t key = replay.next_key();
        ASSERT_NE(key, 0) << screen_dump();
        if (key >= '1' && key <= '3') replay.question_texts.push_back(screen_dump());
        const std::uint64_t last = replay.keys.empty() ? 0 : replay.keys.back().available_at_ms;
        replay.keys.push_back({key, std::max(last, console_now_ms()) + 10000});
    }

    ASSERT_EQ(replay.result.end, RunEnd::program_ended) << screen_dump();
    EXPECT_EQ(replay.result.exit_code, 0);
    const DrillState& state = *replay.state;
    EXPECT_TRUE(state.drill_completed);
    EXPECT_EQ(state.right_count, state.answered_count);
    EXPECT_EQ(static_cast<std::size_t>(state.answered_count), replay.question_texts.size());
    // The last answer was the level 4 question.
    ASSERT_FALSE(replay.question_texts.empty());
    EXPECT_NE(replay.question_texts.back().find("Level 4 question 1"), std::string::npos)
        << replay.question_texts.back();

    // The completion screens came after the last answer, then the report with a full score.
    const auto stop_showing = [&](const std::string& text) {
        return std::find_if(
            replay.stops.begin(), replay.stops.end(),
            [&](const std::string& screen) { return screen.find(text) != std::string::npos; });
    };
    const auto congratulations = stop_showing(" Congratulations. You got ALL the hardest ones!");
    const auto exercise_15 =
        stop_showing(" 15. Examine and discover the instructions included in,  or");
    const auto score = stop_showing("            Your AVERAGE percentage SCORE was: 100\n");
    ASSERT_NE(congratulations, replay.stops.end());
    ASSERT_NE(exercise_15, replay.stops.end());
    ASSERT_NE(score, replay.stops.end());
    EXPECT_LT(congratulations, exercise_15);
    EXPECT_LT(exercise_15, score);

    EXPECT_EQ(screen_row_trimmed(1), "Secret Word: NO SECRET WORD HAS BEEN GIVEN");
    EXPECT_EQ(screen_row_trimmed(2), "Open Secret Word: NONE GIVEN");
    for (int row = 3; row <= 25; ++row) EXPECT_EQ(screen_row_trimmed(row), "") << row;
}

} // namespace
