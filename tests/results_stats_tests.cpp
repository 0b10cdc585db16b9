// brindlefax-bank stats: reading results files (and skipping what is not a record, counting an
// identical record once), the calibrated difficulties and the moves they support, what can and
// cannot be judged from too little, questions never asked or changed, the moves written into the
// level files, and the command as a teacher runs it. (A class playing the real drill is in
// simulated_class_tests.cpp.)
#include "support/bank_fixture.h"
#include "support/class_results.h"
#include "support/command_run.h"
#include "support/headless_run.h"

#include "bank/question_hash.h"
#include "shell/bank_checks.h"
#include "tools/pack/bank_writer.h"
#include "tools/results/results_stats.h"
#include "tools/source/bank_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>

namespace {

TEST(ResultsRead, TornAndForeignLinesAreReportedWithTheirLineAndSkipped) {
    const std::string good = run_line({answer(2, 1, 0x1234, "right")});
    // Half a record with a line feed after it, so the next record still starts on a line of its
    // own.
    const std::string torn = good.substr(0, good.size() / 2) + "\n";
    struct Case {
        std::string line;
        const char* says;
    };
    // The says text is looked for anywhere in the message, so a case pins down the reason for the
    // skip and not the full wording.
    const Case cases[] = {
        {torn, "not a complete results record (the line ends inside"},
        {"{\"name\":\"another program\",\"answers\":[]}\n", "not a Brindlefax results record"},
        {"[1,2,3]\n", "not a Brindlefax results record"},
        {"hello world\n", "not JSON"},
        {"brindlefax_results 1\n", "not JSON"},
        {good.substr(0, good.size() - 1) + " trailing\n", "(more after the record)"},
        {"{\"brindlefax_results\":1,\"answers\":[01]}\n", "(a bad number)"},
        {run_line({answer(2, 1, 0x1234, "maybe")}), "unknown outcome"},
        {run_line({answer(5, 1, 0x1234, "right")}), "level outside 1..4"},
        {run_line({"{\"level\":2,\"record\":1,\"hash\":\"12zz\",\"outcome\":\"right\","
                   "\"target\":0.8}"}),
         "16 hexadecimal digits"},
        {run_line({"{\"level\":2,\"record\":1,\"outcome\":\"right\",\"target\":0.8}"}),
         "without its level, record, hash"},
        {"{\"brindlefax_results\":2,\"answers\":[]}\n", "unknown version"},
        {"{\"brindlefax_results\":1,\"answers\":{}}\n", "the answers are not a list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The tally is new for each case; the two good records recur in every one and would
        // otherwise count as duplicates.
        ResultsTally tally;
        std::vector<Diagnostic> skipped;
        read_results("class.jsonl", good + "\n" + c.line + run_line({answer(3, 2, 0x99, "wrong")}),
                     tally, skipped);
        ASSERT_EQ(skipped.size(), 1u);
        EXPECT_EQ(skipped[0].file, "class.jsonl");
        EXPECT_EQ(skipped[0].line, 3) << "the empty line 2 is passed over";
        EXPECT_NE(skipped[0].message.find(c.says), std::string::npos) << skipped[0].message;
        EXPECT_EQ(tally.runs, 2);
        // One answer from each good record. A line skipped for a bad answer adds neither a run nor
        // an answer.
        EXPECT_EQ(tally.answers, 2);
    }
}

// Wherever a crash cuts a line, what is left is skipped, never read as a shorter record.
TEST(ResultsRead, EveryCutOfARecordIsSkipped) {
    const std::string good =
        run_line({answer(2, 1, 0x1234, "right"), answer(3, 7, 0xFEDC, "too hard", 0.912)});
    // The last length tried is size - 2, which lacks just the closing brace and the line feed.
    // Size - 1 is left out because a whole record without its line feed is valid, as the next test
    // shows.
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
    // An ASSERT, since begin() may not be dereferenced when nothing was tallied.
    ASSERT_EQ(tally.questions.size(), 1u);
    const AnswerTally& counts = tally.questions.begin()->second;
    EXPECT_EQ(tally.questions.begin()->first.hash, 0xABu);
    EXPECT_EQ(counts.too_hard, 1);
    // A too-hard press is neither right nor wrong, so it leaves both of those counts at zero.
    EXPECT_EQ(counts.right + counts.wrong, 0);
}

// A student who downloads the page's record after every lesson hands in files that overlap.
TEST(ResultsRead, AnIdenticalRecordIsCountedOnce) {
    const std::string first =
        run_line({answer(2, 1, 0x1234, "right"), answer(2, 2, 0x99, "wrong")});
    const std::string second = run_line({answer(1, 1, 0x77, "right")});
    ResultsTally tally;
    std::vector<Diagnostic> skipped;
    // Both files go into one tally, which is what lets a repeat be found across files. Monday adds
    // the first record; Tuesday repeats it twice around one new record, giving 2 runs, 2
    // duplicates and 2 + 1 = 3 answers.
    read_results("monday.jsonl", first, tally, skipped);
    read_results("tuesday.jsonl", first + second + first, tally, skipped);
    // A duplicate is left out quietly: it is counted but not reported as a skipped line.
    EXPECT_TRUE(skipped.empty());
    EXPECT_EQ(tally.runs, 2);
    EXPECT_EQ(tally.duplicates, 2);
    EXPECT_EQ(tally.answers, 3);
    // The key is the hash together with the level the answer was given at. The extra parentheses
    // keep the macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ((tally.questions[TallyKey{0x1234, 2}].right), 1);
}

TEST(StatsText, CountsAreSingularForOne) {
    struct Case {
        std::int64_t count;
        const char* text;
    };
    for (const Case& c : {Case{0, "0 runs"}, Case{1, "1 run"}, Case{2, "2 runs"}}) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(count_of(c.count, "run", "runs"), c.text);
    }
}

// A bank of 32 questions, eight a level, held both as text and as parsed levels. Hashes and
// reports are taken from the parsed levels, so a test that changes the texts must parse them again
// before it asks for new statistics.
class Stats : public ::testing::Test {
  protected:
    std::array<std::string, level_count> texts{level_text(1, 8), level_text(2, 8), level_text(3, 8),
                                               level_text(4, 8)};
    // Built from texts, so it must be declared after it: members are initialised in the order of
    // their declaration.
    std::array<SourceLevel, level_count> levels = parse_levels(texts);

    // Judges the results against the levels as they stand at the call. The tally is new each time,
    // so the same results can be judged again after a move without all of them counting as
    // duplicates.
    StatsReport stats_of(const std::string& results) {
        ResultsTally tally;
        std::vector<Diagnostic> skipped;
        read_results("class.jsonl", results, tally, skipped);
        EXPECT_TRUE(skipped.empty());
        return question_stats(levels, tally);
    }
    // 400 runs of 20 answers: some 250 answers a question.
    std::string fixture_class() { return model_class(levels, fixture_difficulty, 400, 20); }
    // Names a question by where it stands in the judged levels. This matches the id in its text
    // just as long as nothing has moved.
    static std::string name(const QuestionStats& s) {
        return std::to_string(s.level) + "." + std::to_string(s.record);
    }
};

TEST_F(Stats, TheMisplacedQuestionsAndNoOthersMoveAndTheyComeFirst) {
    const StatsReport report = stats_of(fixture_class());
    EXPECT_EQ(report.runs, 400);
    EXPECT_EQ(report.answers, 8000);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(report.limits.empty()) << report.limits.front();
    ASSERT_EQ(report.asked.size(), 32u);
    EXPECT_TRUE(report.never_asked.empty());
    ASSERT_GE(report.asked.size(), 2u);
    // The two moves may come in either order. If some other question took one of the first two
    // places, the joined names below differ from "2.3 3.2" and show which it was.
    const bool up_first = name(report.asked[0]) == "2.3";
    const QuestionStats& up = report.asked[up_first ? 0 : 1];
    const QuestionStats& down = report.asked[up_first ? 1 : 0];
    EXPECT_EQ(name(up) + " " + name(down), "2.3 3.2");
    EXPECT_EQ(up.move_to, 3);
    EXPECT_EQ(down.move_to, 2);
    double centre = 0.0;
    for (const QuestionStats& s : report.asked) {
        SCOPED_TRACE(name(s));
        // Must stop the test when a value is absent, since the lines below and the next loop
        // dereference these optionals.
        ASSERT_TRUE(s.difficulty && s.standard_error && s.share);
        // Reported difficulties have 0 at the mean question, while the model's own mean is a
        // little off 0: 0.02 from the formula and 0.12 / 32 from the two exceptions, about 0.024
        // in all.
        centre += fixture_difficulty(s.level, s.record) / 32.0;
        // An answer tells most about a difficulty when its chance is one half. With 250 such
        // answers the error is 1 / sqrt(250 * 0.25), about 0.13; less even chances make it larger.
        // An error of 0.1 would take 400 such answers.
        EXPECT_LT(*s.standard_error, 0.25);
        EXPECT_GT(*s.standard_error, 0.1);
        if (name(s) != "2.3" && name(s) != "3.2") {
            EXPECT_FALSE(s.move_to);
        }
        EXPECT_EQ(s.file, "level" + std::to_string(s.level) + ".txt");
        EXPECT_EQ(s.line, levels[static_cast<std::size_t>(s.level - 1)]
                              .questions[static_cast<std::size_t>(s.record - 1)]
                              .line);
        // The report shows the first line of the question's text; its second line is not part of
        // it.
        EXPECT_EQ(s.text, "Question " + name(s) + "?");
    }
    // On the truth's scale (centred on the mean question), within three standard errors.
    for (const QuestionStats& s : report.asked) {
        SCOPED_TRACE(name(s));
        EXPECT_NEAR(*s.difficulty, fixture_difficulty(s.level, s.record) - centre,
                    3.0 * *s.standard_error);
    }
    // The boundaries lie midway between the levels, -1.2, 0 and 1.2 less the centre.
    for (std::size_t l = 0; l + 1 < level_count; ++l) {
        SCOPED_TRACE(l);
        ASSERT_TRUE(report.boundaries[l]);
        EXPECT_NEAR(*report.boundaries[l], -1.2 + 1.2 * static_cast<double>(l) - centre, 0.2);
    }
}

TEST_F(Stats, TooHardPressesAreCountedApart) {
    const std::uint64_t hash = hash_of(levels, 4, 2);
    const StatsReport report =
        stats_of(run_line({answer(4, 2, hash, "right", 0.7), answer(4, 2, hash, "wrong", 0.9),
                           answer(4, 2, hash, "too hard", 0.1)}) +
                 run_line({answer(4, 3, hash_of(levels, 4, 3), "too hard")}));
    ASSERT_EQ(report.asked.size(), 2u);
    const QuestionStats& s = report.asked[0].record == 2 ? report.asked[0] : report.asked[1];
    EXPECT_EQ(s.answers, 2);
    EXPECT_EQ(s.too_hard, 1);
    EXPECT_NEAR(*s.share, 0.5, 1e-9);
    // Only too-hard presses: asked, but without a share.
    const QuestionStats& other = report.asked[0].record == 2 ? report.asked[1] : report.asked[0];
    EXPECT_EQ(other.record, 3);
    EXPECT_FALSE(other.share);
    // The header counts as the columns do: the answers column adds up to its answers.
    EXPECT_EQ(report.answers, 2);
    EXPECT_EQ(report.too_hard, 2);
    EXPECT_TRUE(stats_table(report).starts_with(
        "2 runs: 2 answers right or wrong, and 2 too-hard presses\n"))
        << stats_table(report);
}

// From too little, never a move: a clear line says why.
TEST_F(Stats, TooLittleToJudgeSaysWhyAndMovesNothing) {
    const std::function<double(int, int)> misplaced = fixture_difficulty;
    std::string one_level;
    std::mt19937_64 random(5);
    for (int r = 0; r < 100; ++r) {
        std::vector<std::string> answers;
        for (int a = 0; a < 20; ++a) {
            const int record = 1 + static_cast<int>(uniform(random) * 8);
            answers.push_back(answer(2, record, hash_of(levels, 2, record),
                                     uniform(random) < 0.6 ? "right" : "wrong"));
        }
        one_level += run_line(answers);
    }
    std::string elsewhere;
    for (int r = 0; r < 50; ++r)
        elsewhere += run_line({answer(1, 1, 0xA000u + static_cast<unsigned>(r), "right"),
                               answer(1, 2, 0xB000, r % 2 == 0 ? "right" : "wrong")});
    // Runs right and wrong, but each question answered once: no question has a difficulty.
    std::string answered_once;
    for (int r = 1; r <= 3; ++r)
        answered_once += run_line({answer(1, r, hash_of(levels, 1, r), "right"),
                                   answer(2, r, hash_of(levels, 2, r), "wrong")});
    struct Case {
        const char* name;
        std::string results;
        const char* says;
    };
    const Case cases[] = {
        {"no runs", "", "no move can be judged: the results hold no judged answers"},
        {"one run", model_class(levels, misplaced, 1, 60),
         "no move can be judged: 1 run has both right and wrong answers"},
        {"one level", one_level, "no move can be judged: every answer was given at level 2"},
        {"each question answered once", answered_once,
         "no move can be judged: 0 runs have both right and wrong answers to questions with a "
         "difficulty"},
        {"another bank", elsewhere, "no answer matched a question of this bank"},
        {"a lesson of 30 runs", model_class(levels, misplaced, 30, 10),
         "no move can be judged: no boundary between levels can be placed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StatsReport report = stats_of(c.results);
        ASSERT_FALSE(report.limits.empty());
        EXPECT_TRUE(report.limits.front().starts_with(c.says)) << report.limits.front();
        for (const QuestionStats& s : report.asked) EXPECT_FALSE(s.move_to) << name(s);
        // Built from a character, not a one-character literal: a false -Wrestrict of GCC 12 at -O3.
        std::string line_start(1, '\n');
        line_start += report.limits.front().substr(0, 60);
        EXPECT_NE(stats_table(report).find(line_start), std::string::npos)
            << "the table says it too";
    }
    EXPECT_TRUE(stats_table(stats_of(cases[1].results))
                    .starts_with("1 run: 60 answers right or wrong, and 0 too-hard presses\n"));
}

TEST_F(Stats, AMovedQuestionKeepsItsAnswersShownApartAndTheFilesKeepTheirComments) {
    // Made once: the record numbers it names are those of the files before the move.
    const std::string results = fixture_class();
    const StatsReport report = stats_of(results);
    // A move names a question by its level and its line in that level's source, so the moves fit
    // only the texts the report was made from. They are applied in one call, since taking a
    // question out shifts the lines after it.
    std::vector<QuestionMove> moves;
    for (const QuestionStats& s : report.asked)
        if (s.move_to) moves.push_back({s.level, s.line, *s.move_to});
    ASSERT_EQ(moves.size(), 2u);
    const auto moved = apply_moves(texts, moves);

    EXPECT_EQ(moved[0], texts[0]);
    EXPECT_EQ(moved[3], texts[3]);
    // The block travels whole: its area comment, both question lines, the answers and the hint.
    const std::string block_2_3 =
        "# area: processes\nQ: Question 2.3?\nQ: Its second line.\nA: right 2.3\nW: wrong 2.3 "
        "a\nW: wrong 2.3 b\nH: hint 2.3\n";
    EXPECT_TRUE(moved[2].ends_with("H: hint 3.8\n\n" + block_2_3)) << moved[2];
    EXPECT_EQ(moved[1].find("Question 2.3"), std::string::npos);
    EXPECT_EQ(moved[2].find("Question 3.2"), std::string::npos);
    EXPECT_TRUE(moved[1].ends_with("H: hint 2.8\n\n# area: processes\nQ: Question 3.2?\nQ: Its "
                                   "second line.\nA: right 3.2\nW: wrong 3.2 a\nW: wrong 3.2 "
                                   "b\nH: hint 3.2\n"));
    // Taking a question from the middle of a file must take one of the blank lines around it too,
    // or two would be left together.
    EXPECT_EQ(moved[1].find("\n\n\n"), std::string::npos) << "one blank line between questions";
    // Replaces the fixture's levels so that the next report judges the moved files. Each changed
    // level lost one question and gained one, so all still hold eight.
    levels = parse_levels(moved);
    for (const SourceLevel& level : levels) {
        EXPECT_EQ(level.questions.size(), 8u);
        for (const SourceQuestion& q : level.questions) EXPECT_EQ(q.area, "processes");
    }

    // The old answers follow the question to its new level, shown apart, and its difficulty now
    // lies within the new level: no second move.
    const StatsReport after = stats_of(results);
    int moved_seen = 0;
    for (const QuestionStats& s : after.asked) {
        SCOPED_TRACE(s.text);
        EXPECT_FALSE(s.move_to);
        if (s.text == "Question 2.3?" || s.text == "Question 3.2?") {
            ++moved_seen;
            EXPECT_EQ(s.level, s.text == "Question 2.3?" ? 3 : 2);
            // The 8000 answers over 32 questions make about 250 each; 200 leaves room for the
            // draw.
            EXPECT_GT(s.answers, 200);
            EXPECT_EQ(s.answers_elsewhere, s.answers);
            EXPECT_EQ(s.right_elsewhere, s.right);
        } else {
            // This also covers questions whose record number changed. The old 2.4 is now the third
            // of level 2, yet its answers still find it and still belong to its own level.
            EXPECT_EQ(s.answers_elsewhere, 0);
        }
    }
    EXPECT_EQ(moved_seen, 2);
    const std::string table = stats_table(after);
    EXPECT_NE(table.find("of those, answers given at another level (before a move): 2 questions\n"
                         "  lvl line answers right  question\n"),
              std::string::npos)
        << table;
}

// The drill hashes the question it decoded from the packed bank; the tool hashes the source.
TEST_F(Stats, TheToolsHashOfTheSourceIsTheDrillsHashOfThePackedQuestion) {
    std::array<std::vector<Question>, level_count> questions;
    // Takes the parsed questions through the packed form and back: encoded, written to files,
    // loaded and read record by record. A difference made anywhere on that way would change a
    // hash, and real answers would no longer find their question.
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

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string, not an error.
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
    const std::string class_text = fixture_class();
    std::ofstream(results) << class_text << "{\"torn\": \n";
    // The same file again: every record a duplicate.
    const std::string again = directory + "/again.jsonl";
    std::ofstream(again) << class_text;

    const CommandRun table = run_bank_tool("stats " + results + " " + again + " --bank " + bank);
    EXPECT_EQ(table.exit_code, 4) << table.output;
    EXPECT_NE(table.output.find(results + ":401: skipped: not a complete results record"),
              std::string::npos)
        << table.output;
    EXPECT_NE(table.output.find("400 runs: 8000 answers right or wrong, and 0 too-hard presses\n"
                                "400 duplicate records left out (results files that overlap)\n"
                                "level boundaries:  1|2 -1."),
              std::string::npos)
        << table.output;
    EXPECT_NE(table.output.find("\n2 moves suggested, "), std::string::npos) << table.output;
    // Built from a character, not a one-character literal: a false -Wrestrict of GCC 12 at -O3.
    std::string legend_above(1, '\n');
    legend_above += stats_legend();
    legend_above += "\nlvl line";
    EXPECT_NE(table.output.find(legend_above), std::string::npos)
        << "the legend stands above the table";
    EXPECT_NE(table.output.find("\nlvl line answers right share diff. s.e. hard move  question\n"),
              std::string::npos)
        << table.output;
    const auto row_of = [&](const std::string& output, const std::string& question) {
        const std::size_t end = output.find(question + "\n");
        if (end == std::string::npos) return std::string();
        const std::size_t start = output.rfind('\n', end) + 1;
        return output.substr(start, end + question.size() - start);
    };
    const std::string row = row_of(table.output, "Question 2.3?");
    EXPECT_TRUE(row.starts_with("  2   ")) << row;
    EXPECT_TRUE(row.ends_with("    0 to 3  Question 2.3?")) << row;
    EXPECT_NE(table.output.find("never asked: 0\n"), std::string::npos) << table.output;

    const CommandRun csv = run_bank_tool("stats " + results + " --bank " + bank + " --format csv");
    EXPECT_NE(csv.output.find("status,level,file,line,record,hash,answers,right,share,difficulty,"
                              "standard_error,discrimination,too_hard,suggested_level,"
                              "answers_at_other_levels,right_at_other_levels,question\n"),
              std::string::npos)
        << csv.output;
    const std::string csv_row = row_of(csv.output, "Question 2.3?");
    EXPECT_TRUE(csv_row.starts_with("asked,2,level2.txt," +
                                    std::to_string(levels[1].questions[2].line) + ",3," +
                                    question_hash_text(hash_of(levels, 2, 3)) + ","))
        << csv_row;
    EXPECT_TRUE(csv_row.ends_with(",0,3,0,0,Question 2.3?")) << csv_row;
    EXPECT_EQ(file_text(bank + "/level2.txt"), texts[1]) << "nothing written without --apply";

    const CommandRun applied = run_bank_tool("stats " + results + " --bank " + bank + " --apply");
    EXPECT_EQ(applied.exit_code, 4) << applied.output;
    EXPECT_NE(applied.output.find(bank + ": 2 questions moved\n"), std::string::npos)
        << applied.output;
    EXPECT_NE(applied.output.find("32 questions, no errors"), std::string::npos) << applied.output;
    EXPECT_EQ(file_text(bank + "/level2.txt").find("Question 2.3?"), std::string::npos);
    EXPECT_NE(file_text(bank + "/level3.txt").find("Question 2.3?"), std::string::npos);
    const CommandRun twice = run_bank_tool("stats " + again + " --bank " + bank + " --apply");
    EXPECT_EQ(twice.exit_code, 0) << twice.output;
    EXPECT_NE(twice.output.find(bank + ": 0 questions moved\n"), std::string::npos) << twice.output;
}

// The move rule on difficulties laid out by hand: levels centred on -1.8, -0.6, 0.6 and 1.8 with
// boundaries midway, each level's own questions' estimates at the quantiles of a normal spread
// (so that the layout is the same on every run): their true difficulties' spread and the
// standard error, which they all share, together.
class MoveRule : public ::testing::Test {
  protected:
    std::array<std::vector<QuestionStats>, level_count> bank;
    std::array<std::optional<double>, level_count> medians{-1.8, -0.6, 0.6, 1.8};
    std::array<std::optional<double>, level_count - 1> boundaries{-1.2, 0.0, 1.2};
    StatsReport report;

    static double normal_quantile(double p) {
        double low = -10.0, high = 10.0;
        for (int step = 0; step < 80; ++step) {
            const double mid = 0.5 * (low + high);
            (0.5 * std::erfc(-mid / std::sqrt(2.0)) < p ? low : high) = mid;
        }
        return 0.5 * (low + high);
    }
    static double total(double spread, double standard_error) {
        return std::sqrt(spread * spread + standard_error * standard_error);
    }
    void lay_out(double spread, double standard_error, int per_level) {
        for (int level = 1; level <= level_count; ++level)
            for (int i = 0; i < per_level; ++i)
                add(level,
                    *medians[static_cast<std::size_t>(level - 1)] +
                        total(spread, standard_error) * normal_quantile((i + 0.5) / per_level),
                    standard_error);
    }
    // Adds a question; returns its record number.
    int add(int level, double difficulty, double standard_error, std::int64_t answers = 100) {
        std::vector<QuestionStats>& at = bank[static_cast<std::size_t>(level - 1)];
        QuestionStats s;
        s.level = level;
        s.record = static_cast<int>(at.size()) + 1;
        s.difficulty = difficulty;
        s.standard_error = standard_error;
        s.answers = answers;
        at.push_back(s);
        return s.record;
    }
    const QuestionStats& at(int level, int record) const {
        return bank[static_cast<std::size_t>(level - 1)][static_cast<std::size_t>(record - 1)];
    }
    std::vector<std::string> moved() const {
        std::vector<std::string> names;
        for (const auto& level : bank)
            for (const QuestionStats& s : level)
                if (s.move_to)
                    names.push_back(std::to_string(s.level) + "." + std::to_string(s.record) +
                                    " to " + std::to_string(*s.move_to));
        return names;
    }
};

// The same question, 1.8 standard errors beyond the boundary, moves where the levels' own
// questions lie close to their medians, and does not where they spread so wide that some of
// them lie as far out by chance; two standard errors (a fixed rule) would move those too. The
// questions far beyond a boundary move either way.
TEST_F(MoveRule, TheThresholdFollowsHowWideTheLevelsOwnQuestionsSpread) {
    struct Case {
        double spread;
        bool near_one_moves;
    };
    for (const Case& c : {Case{0.1, true}, Case{0.35, false}}) {
        SCOPED_TRACE(c.spread);
        bank = {};
        report = {};
        lay_out(c.spread, 0.15, 100);
        const int near = add(2, 1.8 * 0.15, 0.15);
        std::vector<std::string> expected;
        for (int i = 0; i < 4; ++i) {
            expected.push_back("2." + std::to_string(add(2, 1.2, 0.15)) + " to 3");
            expected.push_back("3." + std::to_string(add(3, -1.2, 0.15)) + " to 2");
        }
        int own_beyond_two = 0;
        for (const auto& level : bank)
            for (const QuestionStats& s : level)
                if (s.record <= 100 &&
                    std::fabs(*s.difficulty - *medians[static_cast<std::size_t>(s.level - 1)]) >
                        0.6 + 2.0 * 0.15)
                    ++own_beyond_two;
        EXPECT_EQ(own_beyond_two > 0, !c.near_one_moves) << "the layout shows the difference";

        suggest_moves(bank, medians, boundaries, report);
        if (c.near_one_moves) expected.push_back("2." + std::to_string(near) + " to 3");
        std::sort(expected.begin(), expected.end());
        std::vector<std::string> got = moved();
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected);
        ASSERT_TRUE(report.false_move_share && report.move_threshold && report.level_spread);
        EXPECT_LE(*report.false_move_share, false_moves_allowed);
        EXPECT_GE(*report.move_threshold, least_standard_errors_for_a_move);
        EXPECT_NEAR(*report.level_spread, c.spread, 0.03);
    }
}

// A level's own spread and the share of questions placed a level off are told apart: the
// misplaced ones, far out, widen neither the estimated spread nor go unnoticed.
TEST_F(MoveRule, TheSpreadAndTheShareBelongingElsewhereAreEstimated) {
    struct Case {
        int misplaced_per_side; // of 100 at each level, towards each neighbour there is
        double share;           // of all the questions weighed
    };
    for (const Case& c : {Case{0, 0.0}, Case{5, 30.0 / 430.0}, Case{10, 60.0 / 460.0}}) {
        SCOPED_TRACE(c.misplaced_per_side);
        bank = {};
        report = {};
        lay_out(0.25, 0.2, 100);
        for (int level = 1; level <= level_count; ++level)
            for (int i = 0; i < c.misplaced_per_side; ++i) {
                const double own = *medians[static_cast<std::size_t>(level - 1)];
                const double off =
                    total(0.25, 0.2) * normal_quantile((i + 0.5) / c.misplaced_per_side);
                if (level < level_count) add(level, own + 1.2 + off, 0.2);
                if (level > 1) add(level, own - 1.2 + off, 0.2);
            }
        suggest_moves(bank, medians, boundaries, report);
        ASSERT_TRUE(report.level_spread && report.belonging_elsewhere);
        EXPECT_NEAR(*report.level_spread, 0.25, 0.03);
        EXPECT_NEAR(*report.belonging_elsewhere, c.share, 0.025);
    }
}

// However sure the rest of the bank makes it, no question moves on fewer than 20 answers or
// from less than the floor beyond its boundary; without a boundary nothing moves.
TEST_F(MoveRule, NeverOnFewAnswersBelowTheFloorOrWithoutABoundary) {
    struct Case {
        const char* name;
        double beyond; // standard errors beyond the boundary between levels 2 and 3
        std::int64_t answers;
        bool boundary;
        bool moves;
    };
    for (const Case& c : {Case{"far, enough answers", 6.0, answers_for_a_move, true, true},
                          Case{"far, one answer short", 6.0, answers_for_a_move - 1, true, false},
                          Case{"just above the floor", 1.7, 100, true, true},
                          Case{"just below the floor", 1.6, 100, true, false},
                          Case{"no boundary there", 6.0, 100, false, false}}) {
        SCOPED_TRACE(c.name);
        bank = {};
        report = {};
        lay_out(0.05, 0.1, 60);
        const int question = add(2, c.beyond * 0.1, 0.1, c.answers);
        std::array<std::optional<double>, level_count - 1> placed = boundaries;
        if (!c.boundary) placed = {};
        suggest_moves(bank, medians, placed, report);
        EXPECT_EQ(at(2, question).move_to, c.moves ? std::optional(3) : std::nullopt);
        EXPECT_EQ(moved().size(), c.moves ? 1u : 0u);
        EXPECT_EQ(report.false_move_share.has_value(), c.moves);
    }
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
    // Every question but the last of each level, some from a moved question's old level.
    std::string results;
    std::mt19937_64 random(3);
    for (int r = 0; r < 300; ++r) {
        std::vector<std::string> answers;
        for (int a = 0; a < 40; ++a) {
            const int level = 1 + static_cast<int>(uniform(random) * level_count);
            const auto count =
                static_cast<int>(levels[static_cast<std::size_t>(level - 1)].questions.size());
            // With count - 1 the draw stops one short of the last record: for 50 questions it
            // gives 1 to 49. The four questions left out are the four never-asked ones expected
            // below.
            const int record = 1 + static_cast<int>(uniform(random) * (count - 1));
            // The first question of levels 2 to 4 is recorded one level lower, which fills the
            // table's list of answers given at another level.
            const int asked_at = record == 1 && level > 1 ? level - 1 : level;
            // The chance of a right answer falls by 0.2 a level, from 1.0 at level 1 to 0.4 at
            // level 4.
            answers.push_back(answer(asked_at, record, hash_of(levels, level, record),
                                     uniform(random) < 1.2 - 0.2 * level ? "right" : "wrong"));
        }
        results += run_line(answers);
    }
    // This hash stands for a question that is no longer in the bank, so the report lists it as
    // changed. Its single press becomes 1 + 12345 = 12346 in the loop below, the number in the
    // last check.
    results += run_line({answer(4, 300, 0xDEADBEEF, "too hard")});
    ResultsTally tally;
    std::vector<Diagnostic> skipped;
    read_results("class.jsonl", results, tally, skipped);
    ASSERT_TRUE(skipped.empty());
    // A far bigger class's counts (the calibration is done on the runs above).
    for (auto& [key, counts] : tally.questions) {
        counts.right *= 997;
        counts.wrong *= 1009;
        counts.too_hard += 12345;
    }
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
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are passed over, so an
        // accented letter of two bytes counts as one column.
        for (const char c : line)
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;
        EXPECT_LE(columns, 80u);
        if (line.ends_with("...")) ++cut;
    }
    EXPECT_GT(cut, 0u) << "the shipped bank has questions longer than the room left";
    // Each row: level, line, answers and right, then the rest, with the question's start.
    std::map<std::string, std::string> rows; // "level line" -> the whole row
    std::istringstream all(table);
    for (std::string row; std::getline(all, row);) {
        std::istringstream cells(row);
        std::string level, line_number;
        // emplace keeps the first row found for a level and line, so a later row for the same
        // question, as in the list of answers given at another level, does not replace it.
        if (cells >> level >> line_number) rows.emplace(level + " " + line_number, row);
    }
    for (const QuestionStats& s : report.asked) {
        SCOPED_TRACE(s.text);
        const auto row = rows.find(std::to_string(s.level) + " " + std::to_string(s.line));
        ASSERT_NE(row, rows.end());
        std::istringstream cells(row->second);
        std::string level, line_number, answers, right;
        // The cells are split at spaces, so a wide count that ran into its neighbour would shift
        // the columns and fail the comparison.
        cells >> level >> line_number >> answers >> right;
        EXPECT_EQ(answers + " " + right, std::to_string(s.answers) + " " + std::to_string(s.right));
        EXPECT_NE(row->second.find(s.text.substr(0, 20)), std::string::npos) << row->second;
    }
    EXPECT_NE(table.find("answers given at another level"), std::string::npos);
    EXPECT_NE(table.find("  4    300       0     0 12346  00000000deadbeef\n"), std::string::npos)
        << table;
}

} // namespace
