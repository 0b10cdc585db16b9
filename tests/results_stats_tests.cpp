// brindlefax-bank stats: reading results files (and skipping what is not a record), the share
// against the expected one, the suggested moves, questions never asked or changed, the moves
// written into the level files, and the command as a teacher runs it.
#include "support/bank_fixture.h"
#include "support/command_run.h"
#include "support/headless_run.h"

#include "bank/question_hash.h"
#include "shell/bank_checks.h"
#include "tools/bank_source.h"
#include "tools/bank_writer.h"
#include "tools/results_stats.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// A level file of count questions, each under an area comment, after a heading comment.
std::string level_text(int level, int count) {
    std::string text = "# Level " + std::to_string(level) + " questions.\n\n";
    for (int i = 1; i <= count; ++i) {
        const std::string id = std::to_string(level) + "." + std::to_string(i);
        text += "# area: processes\nQ: Question " + id + "?\nQ: Its second line.\nA: right " + id +
                "\nW: wrong " + id + " a\nW: wrong " + id + " b\nH: hint " + id + "\n";
        if (i < count) text += "\n";
    }
    return text;
}

std::array<SourceLevel, level_count>
parse_levels(const std::array<std::string, level_count>& texts) {
    std::array<SourceLevel, level_count> levels;
    std::vector<Diagnostic> diagnostics;
    for (int level = 1; level <= level_count; ++level)
        levels[static_cast<std::size_t>(level - 1)] =
            parse_level_source("level" + std::to_string(level) + ".txt", level,
                               texts[static_cast<std::size_t>(level - 1)], diagnostics);
    EXPECT_FALSE(has_errors(diagnostics));
    return levels;
}

std::uint64_t hash_of(const std::array<SourceLevel, level_count>& levels, int level, int record) {
    return question_hash(levels[static_cast<std::size_t>(level - 1)]
                             .questions[static_cast<std::size_t>(record - 1)]
                             .question);
}

// One answer of a results record.
std::string answer(int level, int record, std::uint64_t hash, const char* outcome,
                   double target = 0.83) {
    return "{\"level\":" + std::to_string(level) +
           ",\"pool\":\"QIB.hfE\",\"record\":" + std::to_string(record) + ",\"hash\":\"" +
           question_hash_text(hash) + "\",\"format\":\"Bomber\",\"outcome\":\"" + outcome +
           "\",\"target\":" + std::to_string(target) + "}";
}

std::string run_line(const std::vector<std::string>& answers) {
    std::string line = "{\"brindlefax_results\":1,\"start\":\"2026-12-20T13:00:00Z\",\"end\":"
                       "\"2026-12-20T13:10:00Z\",\"ended_by\":\"final report\",\"answers\":[";
    for (std::size_t i = 0; i < answers.size(); ++i) line += (i ? "," : "") + answers[i];
    return line + "],\"answered\":1,\"right\":1,\"score\":100}\n";
}

// right answers and wrong ones to one question, one run each.
std::string runs(int level, int record, std::uint64_t hash, int right, int wrong) {
    std::string text;
    for (int i = 0; i < right; ++i) text += run_line({answer(level, record, hash, "right")});
    for (int i = 0; i < wrong; ++i) text += run_line({answer(level, record, hash, "wrong")});
    return text;
}

TEST(ResultsRead, TornAndForeignLinesAreReportedWithTheirLineAndSkipped) {
    const std::string good = run_line({answer(2, 1, 0x1234, "right")});
    const std::string torn = good.substr(0, good.size() / 2) + "\n";
    struct Case {
        std::string line;
        const char* says;
    };
    const Case cases[] = {
        {torn, "not a complete results record"},
        {"{\"name\":\"another program\",\"answers\":[]}\n", "not a Brindlefax results record"},
        {"hello world\n", "not a complete results record"},
        {good.substr(0, good.size() - 1) + " trailing\n", "more after the record"},
        {run_line({answer(2, 1, 0x1234, "maybe")}), "unknown outcome"},
        {run_line({answer(5, 1, 0x1234, "right")}), "level outside 1..4"},
        {run_line({"{\"level\":2,\"record\":1,\"hash\":\"12zz\",\"outcome\":\"right\","
                   "\"target\":0.8}"}),
         "16 hexadecimal digits"},
        {run_line({"{\"level\":2,\"record\":1,\"outcome\":\"right\",\"target\":0.8}"}),
         "without its level, record, hash"},
        {"{\"brindlefax_results\":2,\"answers\":[]}\n", "unknown version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ResultsTally tally;
        std::vector<Diagnostic> skipped;
        read_results("class.jsonl", good + "\n" + c.line + good, tally, skipped);
        ASSERT_EQ(skipped.size(), 1u);
        EXPECT_EQ(skipped[0].file, "class.jsonl");
        EXPECT_EQ(skipped[0].line, 3) << "the empty line 2 is passed over";
        EXPECT_NE(skipped[0].message.find(c.says), std::string::npos) << skipped[0].message;
        EXPECT_EQ(tally.runs, 2);
        EXPECT_EQ(tally.answers, 2);
    }
}

// Wherever a crash cuts a line, what is left is skipped, never read as a shorter record.
TEST(ResultsRead, EveryCutOfARecordIsSkipped) {
    const std::string good =
        run_line({answer(2, 1, 0x1234, "right"), answer(3, 7, 0xFEDC, "too hard", 0.912)});
    for (std::size_t length = 1; length + 1 < good.size(); ++length) {
        SCOPED_TRACE(length);
        ResultsTally tally;
        std::vector<Diagnostic> skipped;
        read_results("r", good.substr(0, length), tally, skipped);
        EXPECT_EQ(skipped.size(), 1u);
        EXPECT_EQ(tally.runs, 0);
    }
}

TEST(ResultsRead, ValuesItDoesNotNeedMayBeAnyJson) {
    const std::string line =
        "{\"note\":{\"a\":[1,-2.5e3,true,false,null,\"x\\\"\\u00e9\"]},\"brindlefax_results\":1,"
        "\"answers\":[{\"extra\":[],\"level\":1,\"record\":3,\"hash\":\"00000000000000AB\","
        "\"outcome\":\"too hard\",\"target\":0.8}]}";
    ResultsTally tally;
    std::vector<Diagnostic> skipped;
    read_results("r", line, tally, skipped); // the last line may lack its line feed
    EXPECT_TRUE(skipped.empty()) << (skipped.empty() ? "" : skipped[0].message);
    ASSERT_EQ(tally.questions.size(), 1u);
    const AnswerTally& counts = tally.questions.begin()->second;
    EXPECT_EQ(tally.questions.begin()->first.hash, 0xABu);
    EXPECT_EQ(counts.too_hard, 1);
    EXPECT_EQ(counts.right + counts.wrong, 0);
}

class Stats : public ::testing::Test {
  protected:
    std::array<std::string, level_count> texts{level_text(1, 3), level_text(2, 5), level_text(3, 3),
                                               level_text(4, 3)};
    std::array<SourceLevel, level_count> levels = parse_levels(texts);

    StatsReport stats_of(const std::string& results) {
        ResultsTally tally;
        std::vector<Diagnostic> skipped;
        read_results("class.jsonl", results, tally, skipped);
        EXPECT_TRUE(skipped.empty());
        return question_stats(levels, tally);
    }
    std::string results_with_moves() {
        return runs(2, 1, hash_of(levels, 2, 1), 30, 0) +  // easier than level 2: down
               runs(2, 2, hash_of(levels, 2, 2), 15, 15) + // harder: up
               runs(2, 3, hash_of(levels, 2, 3), 3, 7) +   // far off, but too few answers
               runs(1, 1, hash_of(levels, 1, 1), 30, 0) +  // level 1 cannot go down
               runs(3, 2, hash_of(levels, 3, 2), 21, 4) +  // 84 %: where it should be
               runs(4, 1, 0xDEADBEEF, 2, 1);               // a question since changed
    }
};

TEST_F(Stats, QuestionsFarthestFromTheExpectedShareComeFirstAndEnoughAnswersMoveThem) {
    const StatsReport report = stats_of(results_with_moves());
    struct Row {
        int level, record;
        std::int64_t answers, right;
        std::optional<int> move_to;
    };
    const Row expected[] = {
        {2, 3, 10, 3, std::nullopt}, // 30 % against 83 %
        {2, 2, 30, 15, 3},           // 50 %
        {1, 1, 30, 30, std::nullopt},
        {2, 1, 30, 30, 1}, // 100 %, level order
        {3, 2, 25, 21, std::nullopt},
    };
    ASSERT_EQ(report.asked.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const QuestionStats& s = report.asked[i];
        EXPECT_EQ(s.level, expected[i].level);
        EXPECT_EQ(s.record, expected[i].record);
        EXPECT_EQ(s.answers, expected[i].answers);
        EXPECT_EQ(s.right, expected[i].right);
        EXPECT_EQ(s.move_to, expected[i].move_to);
        ASSERT_TRUE(s.expected);
        EXPECT_NEAR(*s.expected, 0.83, 1e-9);
        EXPECT_EQ(s.file, "level" + std::to_string(s.level) + ".txt");
        // The record number is the question's place in its file, the order pack writes.
        EXPECT_EQ(s.line, levels[static_cast<std::size_t>(s.level - 1)]
                              .questions[static_cast<std::size_t>(s.record - 1)]
                              .line);
        EXPECT_EQ(s.text,
                  "Question " + std::to_string(s.level) + "." + std::to_string(s.record) + "?");
    }
    EXPECT_EQ(report.never_asked.size(), 14u - 5u);
    ASSERT_EQ(report.changed.size(), 1u);
    EXPECT_EQ(report.changed[0].hash, 0xDEADBEEFu);
    EXPECT_EQ(report.changed[0].answers, 3);
    EXPECT_EQ(report.runs, 30 + 30 + 10 + 30 + 25 + 3);
}

TEST_F(Stats, TheMoveNeedsTwentyAnswersAndTwoStandardErrors) {
    struct Case {
        int right, wrong;
        bool moves;
    };
    // At 83 % the standard error with 20 answers is 0.084: 14 of 20 (70 %) stays, 13 (65 %) goes;
    // with 100 it is 0.038: 77 % stays, 75 % goes.
    const Case cases[] = {{0, 19, false}, {13, 7, true},  {14, 6, false}, {20, 0, true},
                          {19, 1, false}, {60, 40, true}, {75, 25, true}, {77, 23, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.right) + " of " + std::to_string(c.right + c.wrong));
        const StatsReport report = stats_of(runs(3, 1, hash_of(levels, 3, 1), c.right, c.wrong));
        ASSERT_EQ(report.asked.size(), 1u);
        EXPECT_EQ(report.asked[0].move_to.has_value(), c.moves);
    }
}

TEST_F(Stats, TooHardPressesAreCountedApartAndTheTargetOfEachAnswerSetsTheExpectedShare) {
    const std::uint64_t hash = hash_of(levels, 4, 2);
    const StatsReport report =
        stats_of(run_line({answer(4, 2, hash, "right", 0.7), answer(4, 2, hash, "wrong", 0.9),
                           answer(4, 2, hash, "too hard", 0.1)}) +
                 run_line({answer(4, 3, hash_of(levels, 4, 3), "too hard")}));
    ASSERT_EQ(report.asked.size(), 2u);
    const QuestionStats& s = report.asked[0];
    EXPECT_EQ(s.record, 2);
    EXPECT_EQ(s.answers, 2);
    EXPECT_EQ(s.too_hard, 1);
    EXPECT_NEAR(*s.share, 0.5, 1e-9);
    EXPECT_NEAR(*s.expected, 0.8, 1e-9) << "too-hard presses take no part";
    // Only too-hard presses: asked, but without a share.
    EXPECT_EQ(report.asked[1].record, 3);
    EXPECT_FALSE(report.asked[1].share);
}

TEST_F(Stats, AMovedQuestionKeepsItsAnswersAndTheFilesKeepTheirComments) {
    // Made once: the record numbers it names are those of the files before the move.
    const std::string results = results_with_moves();
    const StatsReport report = stats_of(results);
    std::vector<QuestionMove> moves;
    for (const QuestionStats& s : report.asked)
        if (s.move_to) moves.push_back({s.level, s.line, *s.move_to});
    ASSERT_EQ(moves.size(), 2u);
    const auto moved = apply_moves(texts, moves);

    EXPECT_EQ(moved[3], texts[3]);
    const std::string block_2_1 =
        "# area: processes\nQ: Question 2.1?\nQ: Its second line.\nA: right 2.1\nW: wrong 2.1 "
        "a\nW: wrong 2.1 b\nH: hint 2.1\n";
    EXPECT_EQ(moved[0], texts[0] + "\n" + block_2_1);
    EXPECT_EQ(moved[1].find("Question 2.1"), std::string::npos);
    EXPECT_EQ(moved[1].find("Question 2.2"), std::string::npos);
    EXPECT_TRUE(moved[1].starts_with("# Level 2 questions.\n\n# area: processes\nQ: Question 2.3?"))
        << moved[1];
    EXPECT_EQ(moved[1].find("\n\n\n"), std::string::npos) << "one blank line between questions";
    EXPECT_TRUE(moved[2].ends_with("H: hint 3.3\n\n# area: processes\nQ: Question 2.2?\nQ: Its "
                                   "second line.\nA: right 2.2\nW: wrong 2.2 a\nW: wrong 2.2 "
                                   "b\nH: hint 2.2\n"));

    levels = parse_levels(moved);
    EXPECT_EQ(levels[0].questions.size(), 4u);
    EXPECT_EQ(levels[1].questions.size(), 3u);
    EXPECT_EQ(levels[2].questions.size(), 4u);
    for (const SourceLevel& level : levels)
        for (const SourceQuestion& q : level.questions) EXPECT_EQ(q.area, "processes");

    // The old answers follow the question to its new level, and no longer ask for a move.
    const StatsReport after = stats_of(results);
    int moved_seen = 0;
    for (const QuestionStats& s : after.asked) {
        SCOPED_TRACE(s.text);
        if (s.text == "Question 2.1?" || s.text == "Question 2.2?") ++moved_seen;
        if (s.text == "Question 2.1?") {
            EXPECT_EQ(s.level, 1);
            EXPECT_EQ(s.answers, 30);
            EXPECT_FALSE(s.move_to);
        } else if (s.text == "Question 2.2?") {
            EXPECT_EQ(s.level, 3);
            EXPECT_EQ(s.answers, 30);
            EXPECT_FALSE(s.move_to) << "answers given at level 2 say nothing about level 3";
        }
    }
    EXPECT_EQ(moved_seen, 2);
    EXPECT_EQ(after.changed.size(), 1u);
}

// The drill hashes the question it decoded from the packed bank; the tool hashes the source.
TEST_F(Stats, TheToolsHashOfTheSourceIsTheDrillsHashOfThePackedQuestion) {
    std::array<std::vector<Question>, level_count> questions;
    for (std::size_t i = 0; i < level_count; ++i)
        for (const SourceQuestion& q : levels[i].questions) questions[i].push_back(q.question);
    const std::string directory = make_temporary_directory();
    write_bank_files(directory, encode_bank(questions));
    console_start_headless();
    auto state = make_started_state();
    load_test_bank(*state, directory);
    for (int level = 1; level <= level_count; ++level)
        for (int record = 1; record <= static_cast<int>(questions[level - 1].size()); ++record) {
            SCOPED_TRACE(std::to_string(level) + "." + std::to_string(record));
            EXPECT_EQ(question_hash(read_record(state->bank, level, record)),
                      hash_of(levels, level, record));
        }
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(Stats, TheCommandPrintsATableOrCsvAndApplyMovesThenChecks) {
    const std::string directory = make_temporary_directory();
    const std::string bank = directory + "/questions";
    std::filesystem::create_directory(bank);
    for (int level = 1; level <= level_count; ++level)
        std::ofstream(bank + "/level" + std::to_string(level) + ".txt")
            << texts[static_cast<std::size_t>(level - 1)];
    const std::string results = directory + "/class.jsonl";
    std::ofstream(results) << results_with_moves() << "{\"torn\": \n";

    const CommandRun table = run_bank_tool("stats " + results + " --bank " + bank);
    EXPECT_EQ(table.exit_code, 4) << table.output;
    EXPECT_NE(table.output.find(results + ":129: skipped: not a complete results record"),
              std::string::npos)
        << table.output;
    EXPECT_NE(table.output.find("lvl line answers right share exp. hard move  question\n"
                                "  2   20      10     3   30%  83%    0       Question 2.3?\n"
                                "  2   12      30    15   50%  83%    0 to 3  Question 2.2?\n"),
              std::string::npos)
        << table.output;
    EXPECT_NE(
        table.output.find("never asked: 9\n  lvl line  question\n    1   12  Question 1.2?\n"),
        std::string::npos)
        << table.output;
    EXPECT_NE(table.output.find("(changed or removed): 1\n  lvl record answers right hard  hash\n"
                                "    4      1       3     2    0  00000000deadbeef\n"),
              std::string::npos)
        << table.output;

    const CommandRun csv = run_bank_tool("stats " + results + " --bank " + bank + " --format csv");
    EXPECT_NE(csv.output.find("status,level,file,line,record,hash,answers,right,share,expected,"
                              "too_hard,suggested_level,question\n"),
              std::string::npos)
        << csv.output;
    EXPECT_NE(csv.output.find("asked,2,level2.txt,12,2," +
                              question_hash_text(hash_of(levels, 2, 2)) +
                              ",30,15,0.500,0.830,0,3,Question 2.2?\n"),
              std::string::npos)
        << csv.output;
    EXPECT_NE(csv.output.find("changed,4,,,1,00000000deadbeef,3,2,"), std::string::npos)
        << csv.output;
    EXPECT_EQ(file_text(bank + "/level2.txt"), texts[1]) << "nothing written without --apply";

    const CommandRun applied = run_bank_tool("stats " + results + " --bank " + bank + " --apply");
    EXPECT_EQ(applied.exit_code, 4) << applied.output;
    EXPECT_NE(applied.output.find("2 questions moved"), std::string::npos) << applied.output;
    EXPECT_NE(applied.output.find("14 questions, no errors"), std::string::npos) << applied.output;
    EXPECT_EQ(file_text(bank + "/level2.txt").find("Question 2.1?"), std::string::npos);
    EXPECT_NE(file_text(bank + "/level1.txt").find("Question 2.1?"), std::string::npos);
}

// A teacher reads the table in an 80-column terminal: with the shipped bank's long questions and
// a big class's counts every line still fits, each row keeping its counts and the start of its
// question, cut with "..." where the room ends.
TEST(StatsTable, EveryLineFitsEightyColumns) {
    std::array<SourceLevel, level_count> levels;
    std::vector<Diagnostic> diagnostics;
    for (int level = 1; level <= level_count; ++level) {
        const std::string path = std::string(BRINDLEFAX_SOURCE_DIR) + "/questions/level" +
                                 std::to_string(level) + ".txt";
        levels[static_cast<std::size_t>(level - 1)] =
            parse_level_source(path, level, file_text(path), diagnostics);
    }
    ASSERT_FALSE(has_errors(diagnostics));
    ResultsTally tally;
    for (int level = 1; level <= level_count; ++level) {
        const auto& questions = levels[static_cast<std::size_t>(level - 1)].questions;
        // The last question of each level is left unasked.
        for (std::size_t i = 0; i + 1 < questions.size(); ++i) {
            const std::int64_t right = 98765 - static_cast<std::int64_t>(i) * 97;
            const std::int64_t wrong = static_cast<std::int64_t>(i) * 131;
            tally.questions[TallyKey{question_hash(questions[i].question), level}] =
                AnswerTally{static_cast<int>(i) + 1, right, wrong, 12345,
                            0.83 * static_cast<double>(right + wrong)};
        }
    }
    tally.questions[TallyKey{0xDEADBEEF, 4}] = AnswerTally{300, 54321, 12345, 9999, 0.83 * 66666};
    const StatsReport report = question_stats(levels, tally);
    ASSERT_FALSE(report.asked.empty());
    ASSERT_EQ(report.never_asked.size(), 4u);
    ASSERT_EQ(report.changed.size(), 1u);
    const std::string table = stats_table(report);

    std::istringstream lines(table);
    std::string line;
    std::size_t cut = 0;
    while (std::getline(lines, line)) {
        SCOPED_TRACE(line);
        std::size_t columns = 0;
        for (const char c : line)
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;
        EXPECT_LE(columns, 80u);
        if (line.ends_with("...")) ++cut;
    }
    EXPECT_GT(cut, 0u) << "the shipped bank has questions longer than the room left";
    for (const QuestionStats& s : report.asked) {
        // Built with characters, not one-character literals: a false -Wrestrict of GCC 12 at -O3.
        std::string start(1, ' ');
        start += std::to_string(s.answers);
        start += ' ';
        start += std::to_string(s.right);
        start += ' ';
        EXPECT_NE(table.find(start), std::string::npos) << s.text;
        EXPECT_NE(table.find(s.text.substr(0, 20)), std::string::npos) << s.text;
    }
    EXPECT_NE(table.find("  4    300   66666 54321 9999  00000000deadbeef\n"), std::string::npos)
        << table;
}

} // namespace
