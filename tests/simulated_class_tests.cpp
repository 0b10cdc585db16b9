// A small simulated class plays the real drill (start-up, the menu, multiple choice, the final
// report) on a bank of known difficulties, and brindlefax-bank stats judges its results records:
// the one question placed far off is moved towards its level, and no well-placed one is moved.
#include "support/file_text.h"
#include "support/headless_run.h"
#include "support/simulated_class.h"

#include "bank/question_hash.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

std::array<SourceLevel, level_count> ten_a_level() {
    std::array<SourceLevel, level_count> levels;
    std::vector<Diagnostic> diagnostics;
    for (int level = 1; level <= level_count; ++level) {
        std::string text;
        for (int i = 1; i <= 10; ++i) {
            const std::string id = std::to_string(level) + "." + std::to_string(i);
            text += "Q: Question " + id + "?\nA: right " + id + "\nW: wrong " + id +
                    " a\nW: wrong " + id + " b\nH: hint " + id + "\n\n";
        }
        levels[static_cast<std::size_t>(level - 1)] =
            parse_level_source("level" + std::to_string(level) + ".txt", level, text, diagnostics);
    }
    EXPECT_FALSE(has_errors(diagnostics));
    return levels;
}

TEST(SimulatedClass, TheFarMisplacedQuestionMovesAndNoWellPlacedOneDoes) {
    ModelBankPlan plan;
    plan.misplaced_share = 0.0;
    plan.seed = 7;
    ModelBank bank = model_bank(ten_a_level(), plan);
    // Question 2.4 is as hard as level 4's questions.
    const std::uint64_t far_off = question_hash(bank.levels[1].questions[3].question);
    bank.difficulty[far_off] = plan.level_difficulty[3];
    bank.misplaced[far_off] = true;

    ClassPlan class_plan;
    class_plan.runs = 60;
    class_plan.answers_per_run = 60;
    class_plan.seed = 20261220;
    const std::string results = make_temporary_directory() + "/class.jsonl";
    const ClassPlayed played = play_class(bank, class_plan, results);
    ASSERT_EQ(played.runs, 60) << "every run reached the final report";
    EXPECT_GE(played.answers, 3000);

    ResultsTally tally;
    std::vector<Diagnostic> skipped;
    read_results(results, read_file(results), tally, skipped);
    EXPECT_TRUE(skipped.empty());
    EXPECT_EQ(tally.runs, 60);
    EXPECT_EQ(tally.answers, played.answers + played.too_hard)
        << "the drill recorded every answer given";

    const StatsReport report = question_stats(bank.levels, tally);
    EXPECT_TRUE(report.limits.empty()) << report.limits.front();
    std::optional<int> far_off_move;
    for (const QuestionStats& s : report.asked) {
        SCOPED_TRACE(s.text);
        if (s.hash == far_off)
            far_off_move = s.move_to;
        else
            EXPECT_FALSE(s.move_to) << "difficulty " << s.difficulty.value_or(99);
    }
    EXPECT_EQ(far_off_move, 3);
    const MoveScore score = score_moves(bank, report);
    EXPECT_EQ(score.false_moves, 0);
    EXPECT_EQ(score.right_moves, 1);
    EXPECT_EQ(score.misplaced_not_found, 0);
}

// simulated_class_bench keeps a class's results file under the name it is given, which a user
// types relative to the folder they work in, although the runs play in the bank's own folder.
TEST(SimulatedClass, ARelativeResultsFileIsWrittenWhereTheCallerWorks) {
    const ModelBank bank = model_bank(ten_a_level(), ModelBankPlan{});
    const std::string folder = make_temporary_directory();
    ClassPlan class_plan;
    class_plan.runs = 2;
    class_plan.answers_per_run = 5;
    ClassPlayed played;
    {
        ScopedWorkingDirectory in_folder(folder);
        played = play_class(bank, class_plan, "class.jsonl");
    }
    ASSERT_EQ(played.runs, 2);
    const std::string written = read_file(folder + "/class.jsonl");
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 2) << "a record a run";
    EXPECT_TRUE(read_file(bank.directory + "/class.jsonl").empty())
        << "nothing left in the bank's folder";
}

} // namespace
