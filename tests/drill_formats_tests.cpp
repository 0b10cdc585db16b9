// The table of drill formats: the main loop plays each row with the row's own format active, and
// a row added to the table is offered by the menu and played with nothing else changed.
#include "support/bank_fixture.h"
#include "support/headless_run.h"

#include "drill/evaluation.h"
#include "drill/selection.h"
#include "shell/drill_formats.h"
#include "shell/start_up.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the stub game saw when the main loop played it.
int stub_plays = 0;
DrillFormat stub_saw{};

// A format that answers its first question right at once and goes back to the menu.
DrillOutcome play_stub(RunState& run) {
    ++stub_plays;
    DrillState& drill = run.drill;
    stub_saw = drill.active_format;
    if (!select_next_question(drill) || !load_next_question(drill))
        return DrillOutcome::bank_failed;
    drill.answer_was_right = true;
    if (evaluate_answer(drill) == DrillOutcome::drill_completed)
        return DrillOutcome::drill_completed;
    return DrillOutcome::back_to_menu;
}

class FormatTable : public ::testing::Test {
  protected:
    void SetUp() override {
        directory = make_temporary_directory();
        write_test_bank(directory, simple_questions(2));
        console_start_headless();
        console().virtual_time_limit_ms = 60'000; // the games animate until a key or the limit
        // One key for each opening screen, each after the one before has been taken.
        script_key(' ', 0);
        script_key(' ', 10);
        script_key(' ', 20);
    }

    RunResult run_program(std::span<const FormatRow> formats) {
        ScopedWorkingDirectory in_bank(directory);
        return run_headless([&] {
            start_up(*run);
            main_loop(*run, formats);
        });
    }

    std::string directory;
    std::unique_ptr<RunState> run = std::make_unique<RunState>();
};

TEST_F(FormatTable, EachRowIsPlayedWithItsOwnFormatActive) {
    struct Case {
        char key;
        const char* name;
        int line_limit;
        bool numbered_choices;
    };
    const Case cases[] = {
        {'m', "multiple choice", 18, true},
        {'a', "Dezide Ziz Izaz", 2, false},
        {'B', "Bomber", 3, true},
        {'r', "RaceCar", 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        SetUp();
        run = std::make_unique<RunState>();
        script_key(static_cast<std::uint8_t>(c.key), 30);
        const RunResult result = run_program(drill_formats);
        EXPECT_NE(result.end, RunEnd::program_ended) << result.message;
        const DrillFormat& active = run->drill.active_format;
        EXPECT_EQ(active.name, c.name);
        EXPECT_EQ(active.line_limit, c.line_limit);
        EXPECT_EQ(active.numbered_choices, c.numbered_choices);
    }
}

TEST_F(FormatTable, ARowAddedToTheTableIsOfferedAndPlayed) {
    std::vector<FormatRow> formats(drill_formats.begin(), drill_formats.end());
    formats.push_back(
        {'T', "T: Test format; answers at once", {"test format", 7, true}, play_stub});
    stub_plays = 0;
    run->drill.results.enabled = true;
    script_key('t', 30);
    script_key('x', 40); // the review prompt after the answer
    ASSERT_EQ(run_program(formats).end, RunEnd::script_exhausted) << screen_dump();

    // Back at the menu, which lists the new format below the others and offers its letter.
    EXPECT_EQ(screen_row_trimmed(19), "R: RaceCar: Steer into the correct answer - don`t crash");
    EXPECT_EQ(screen_row_trimmed(20), "T: Test format; answers at once");
    EXPECT_EQ(screen_row_trimmed(25), "Please enter your choice: (C, H, M, A, B, R, T, X or E)");

    EXPECT_EQ(stub_plays, 1);
    EXPECT_EQ(stub_saw.name, "test format");
    EXPECT_EQ(stub_saw.line_limit, 7);
    ASSERT_EQ(run->drill.results.answers.size(), 1u);
    EXPECT_EQ(run->drill.results.answers.front().format, "test format");
    EXPECT_EQ(run->drill.results.answers.front().outcome, AnswerOutcome::right);
    EXPECT_NE(answer_json(run->drill, run->drill.results.answers.front())
                  .find("\"format\":\"test format\""),
              std::string::npos);
    EXPECT_EQ(run->drill.right_count, 1);
}

} // namespace
