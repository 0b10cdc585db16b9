// The brindlefax-bank tool as its users run it: exit codes, error and warning messages with
// file:line, what pack writes and what it leaves alone, and unpack back to source.

#include "bank/bank_format.h"
#include "bank/question_hash.h"
#include "shell/bank_checks.h"
#include "support/bank_fixture.h"
#include "support/command_run.h"
#include "support/file_text.h"
#include "support/headless_run.h"
#include "tools/source/bank_source.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/wait.h>

namespace {

using ToolRun = CommandRun;

ToolRun run_tool(const std::string& arguments) {
    return run_bank_tool(arguments);
}

std::string question_block(int level, int n) {
    const std::string id = std::to_string(level) + "." + std::to_string(n);
    return "Q: Question " + id + "\nA: right " + id + "\nW: wrong " + id + " a\nW: wrong " + id +
           " b\nH: hint " + id + "\n\n";
}

// A source folder with count plain questions a level; level 1 gets `first` in front.
std::string make_source(int count, const std::string& first = "") {
    const std::string directory = make_temporary_directory();
    for (int level = 1; level <= 4; ++level) {
        std::string text = level == 1 ? first : "";
        for (int n = 1; n <= count; ++n) text += question_block(level, n);
        write_file(directory + "/level" + std::to_string(level) + ".txt", text);
    }
    return directory;
}

std::vector<Question> read_level(const std::string& bank, int level) {
    console_start_headless();
    auto state = make_started_state();
    std::vector<Question> out;
    const RunResult result = run_headless([&] {
        load_test_bank(*state, bank);
        for (int n = 1; n <= state->bank.pools[level].question_count; ++n)
            out.push_back(read_record(state->bank, level, n));
    });
    EXPECT_EQ(result.end, RunEnd::returned) << result.message;
    return out;
}

} // namespace

TEST(BankTool, PackWritesABankTheDrillReads) {
    const std::string first =
        "# area: file-systems\nQ: Caf\xC3\xA9 menu:\nQ:     1. one\nQ: 2. two\n"
        "A: \xC2\xBD of it\nW: none\nW: all\nH: Think\nH:   again.\n\n";
    const std::string source = make_source(3, first);
    const std::string bank = make_temporary_directory() + "/bank";
    const ToolRun run = run_tool("pack " + source + " " + bank);
    ASSERT_EQ(run.exit_code, 0) << run.output;
    // After the warning, one line says where the bank went and what it holds.
    const std::string written =
        "\n" + bank +
        ": bank written with 4, 3, 3 and 3 questions at levels 1 to 4; subject: operating "
        "systems (no subject line)\n";
    ASSERT_GE(run.output.size(), written.size()) << run.output;
    EXPECT_EQ(run.output.substr(run.output.size() - written.size()), written) << run.output;
    const auto level1 = read_level(bank, 1);
    ASSERT_EQ(level1.size(), 4u);
    EXPECT_EQ(level1[0].text, "Caf\x82 menu:Z21. oneZ02. two");
    EXPECT_EQ(level1[0].choices[1], "\xAB of it");
    EXPECT_EQ(level1[0].hint, "ThinkZ1again.");
    EXPECT_EQ(lines_of_marked_text(level1[0].text),
              (std::vector<std::string>{"Caf\x82 menu:", "    1. one", "2. two"}));
    const auto level4 = read_level(bank, 4);
    ASSERT_EQ(level4.size(), 3u);
    EXPECT_EQ(level4[2].text, "Question 4.3");
    EXPECT_EQ(level4[2].choices[3], "wrong 4.3 b");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(bank))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names,
              (std::set<std::string>{"QIBCODER", "QIB.hfT", "QIB.hfE", "QIB.hfM", "QIB.hfH"}));
}

TEST(BankTool, UnpackThenPackDecodesToTheSameQuestions) {
    const std::string first = "Q: Indented:\nQ:       six\nQ:\nQ: 3 after an empty line\n"
                              "A: \xE2\x89\xA5 two\nW: w1\nW: w2\nH: one\nH: two\n\n";
    const std::string source = make_source(4, first);
    const std::string bank = make_temporary_directory();
    ASSERT_EQ(run_tool("pack " + source + " " + bank).exit_code, 0);
    const std::string unpacked = make_temporary_directory();
    ToolRun run = run_tool("unpack " + bank + " " + unpacked);
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const std::string again = make_temporary_directory();
    run = run_tool("pack " + unpacked + " " + again);
    ASSERT_EQ(run.exit_code, 0) << run.output;
    for (int level = 1; level <= 4; ++level) {
        const auto before = read_level(bank, level);
        const auto after = read_level(again, level);
        ASSERT_EQ(before.size(), after.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(lines_of_marked_text(after[i].text), lines_of_marked_text(before[i].text));
            EXPECT_EQ(after[i].choices, before[i].choices);
            EXPECT_EQ(lines_of_marked_text(after[i].hint), lines_of_marked_text(before[i].hint));
        }
    }
    EXPECT_NE(read_file(unpacked + "/level1.txt").find("A: \xE2\x89\xA5 two\n"), std::string::npos)
        << "written back as UTF-8";
    EXPECT_NE(read_file(unpacked + "/level1.txt").find("holds no areas"), std::string::npos)
        << "says the areas are the source's own";
}

TEST(BankTool, ErrorsNameFileAndLineAndLeaveTheBankAlone) {
    const std::string bank = make_temporary_directory();
    ASSERT_EQ(run_tool("pack " + make_source(2) + " " + bank).exit_code, 0);
    const std::string before = read_file(bank + "/QIB.hfT");

    const std::string source = make_source(2, "Q: What is ZFS?\nA: a\nW: b\nW: c\nH: d\n\n");
    write_file(source + "/level3.txt", question_block(3, 1) + "Q: x\nA: y\nW: z\nH: h\n");
    for (const std::string& command : {"pack " + source + " " + bank, "check " + source}) {
        const ToolRun run = run_tool(command);
        EXPECT_EQ(run.exit_code, 1) << command;
        EXPECT_NE(run.output.find(source + "/level1.txt:1: error: an upper-case Z"),
                  std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find(source + "/level3.txt:7: error: the question needs two W: lines"),
                  std::string::npos)
            << run.output;
    }
    EXPECT_EQ(read_file(bank + "/QIB.hfT"), before);
    for (const auto& entry : std::filesystem::directory_iterator(bank))
        EXPECT_EQ(entry.path().string().find(".partial"), std::string::npos) << entry.path();
}

TEST(BankTool, PackLeavesTheOldBankWholeWhenAFileCannotBeReplaced) {
    const std::string bank = make_temporary_directory();
    ASSERT_EQ(run_tool("pack " + make_source(2) + " " + bank).exit_code, 0);
    const std::string before = read_file(bank + "/QIB.hfT");
    std::filesystem::remove(bank + "/QIB.hfH");
    std::filesystem::create_directory(bank + "/QIB.hfH");

    const ToolRun run = run_tool("pack " + make_source(3) + " " + bank);
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_NE(run.output.find("QIB.hfH: it is a folder, not a regular file; nothing was changed"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(read_file(bank + "/QIB.hfT"), before);
    for (const auto& entry : std::filesystem::directory_iterator(bank))
        EXPECT_EQ(entry.path().string().find(".partial"), std::string::npos) << entry.path();
}

TEST(BankTool, WarningsDoNotStopPackButStrictMakesThemErrors) {
    const std::string source =
        make_source(2, "Q: one\nQ: two\nQ: three\nA: a\nW: b\nW: c\nH: d\n\n");
    const std::string bank = make_temporary_directory();
    ToolRun run = run_tool("pack " + source + " " + bank);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("level1.txt:1: warning: the question text has 2 line breaks"),
              std::string::npos)
        << run.output;
    run = run_tool("check --strict " + source);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.output.find("level1.txt:1: error: the question text has 2 line breaks"),
              std::string::npos)
        << run.output;
    EXPECT_NE(
        run.output.find("level2.txt:12: error: level 2 has 2 questions; the bank wants 75 to 300"),
        std::string::npos)
        << run.output;
}

TEST(BankTool, CheckSummaryCountsTheWarnings) {
    const struct {
        int tall_questions;
        std::string summary;
    } cases[] = {
        {0, ": 8 questions, no errors; subject: operating systems (no subject line)\n"},
        {1, ": 9 questions, no errors, 1 warning; subject: operating systems (no subject line)\n"},
        {2,
         ": 10 questions, no errors, 2 warnings; subject: operating systems (no subject line)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tall_questions);
        std::string first;
        for (int n = 0; n < c.tall_questions; ++n) // three lines: too tall for one game
            first +=
                "Q: Tall " + std::to_string(n) + "\nQ: two\nQ: three\nA: a\nW: b\nW: c\nH: d\n\n";
        const std::string source = make_source(2, first);
        const ToolRun run = run_tool("check " + source);
        EXPECT_EQ(run.exit_code, 0);
        // The summary is the last line, after the warnings themselves.
        const std::size_t last = run.output.rfind('\n', run.output.size() - 2);
        EXPECT_EQ(run.output.substr(last == std::string::npos ? 0 : last + 1), source + c.summary)
            << run.output;
    }
}

TEST(BankTool, GiveAwaysStayWarningsUnderStrict) {
    const std::string source = make_source(
        2, "Q: What is seek time?\nA: Time to move the head\nW: Time to rotate\nW: Time to "
           "transfer\nH: The arm's movement.\n\n# giveaway: ok\nQ: What is latency?\nA: "
           "Time to rotate\nW: Time to move\nW: Time to seek\nH: It rotates.\n\n");
    const ToolRun run = run_tool("check --strict " + source);
    EXPECT_NE(run.output.find("level1.txt:5: warning: give-away: the hint says \"movement\""),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("level1.txt:12:"), std::string::npos) << run.output;
    EXPECT_EQ(run_tool("check " + source).output.find("give-away"), std::string::npos);
}

TEST(BankTool, ExitCodesForUsageFilesAndDamagedBanks) {
    EXPECT_EQ(run_tool("").exit_code, 2);
    EXPECT_EQ(run_tool("frobnicate").exit_code, 2);
    EXPECT_EQ(run_tool("pack only-one-folder").exit_code, 2);

    const std::string source = make_source(1);
    std::filesystem::remove(source + "/level4.txt");
    ToolRun run = run_tool("check " + source);
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_NE(run.output.find("level4.txt"), std::string::npos) << run.output;

    const std::string bank = make_temporary_directory();
    ASSERT_EQ(run_tool("pack " + make_source(2) + " " + bank).exit_code, 0);
    std::string pool = read_file(bank + "/QIB.hfM");
    pool.resize(pool.size() - 3);
    write_file(bank + "/QIB.hfM", pool);
    run = run_tool("unpack " + bank + " " + make_temporary_directory());
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_NE(run.output.find("QIB.hfM record 2: cannot be decoded"), std::string::npos)
        << run.output;
}

// A code table cut short is reported as ending early, not as naming the node 0 it never names;
// a node 0 that is written there keeps its own message.
TEST(BankTool, UnpackTellsACutShortCodeTableFromABadNode) {
    struct Case {
        std::string coder;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {"1\n60\n14\n", "brindlefax-bank: QIBCODER: the file ends before pair 2 of the 60 "
                             "it counts: it is cut short or damaged\n"},
             {"0\n1\n0\n65\n",
              "brindlefax-bank: QIBCODER: pair 1 names node 0, outside 1..3000\n"}}) {
        SCOPED_TRACE(c.coder);
        const std::string bank = make_temporary_directory();
        ASSERT_EQ(run_tool("pack " + make_source(2) + " " + bank).exit_code, 0);
        write_file(bank + "/QIBCODER", c.coder);
        const std::string out = make_temporary_directory() + "/out";
        const ToolRun run = run_tool("unpack " + bank + " " + out);
        EXPECT_EQ(run.exit_code, 3);
        EXPECT_EQ(run.output, c.message);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// A teacher with a platform's interaction id, or a results record's pool and record, gets the
// question back from the bank or its source, checked by its hash.
TEST(BankTool, QuestionTurnsAnInteractionIdIntoItsQuestion) {
    const std::string source = make_source(3);
    const std::string bank = make_temporary_directory();
    ASSERT_EQ(run_tool("pack " + source + " " + bank).exit_code, 0);
    const Question asked{"Question 2.2", {"", "right 2.2", "wrong 2.2 a", "wrong 2.2 b"}, ""};
    const std::string hash = question_hash_text(question_hash(asked));
    const std::vector<std::string> printed = {"QIB.hfE record 2, level 2, hash " + hash + "\n",
                                              "Question: Question 2.2\n",
                                              "  a (right): right 2.2\n",
                                              "  b (wrong): wrong 2.2 a\n",
                                              "  c (wrong): wrong 2.2 b\n",
                                              "Hint: hint 2.2\n"};

    struct Case {
        std::string arguments;
        int exit_code;
        bool prints_it;      // the question 2.2 is printed
        std::string message; // a part of what it says besides, if anything
    };
    const std::vector<Case> cases = {
        {bank + " QIB_hfE-2-" + hash, 0, true, ""},
        {source + " QIB_hfE-2-" + hash, 0, true, ""},
        {bank + " QIB.hfE 2", 0, true, ""},
        {source + " 2 2 " + hash, 0, true, ""},
        // Moved since the answer (stats --apply moves questions): found by its hash.
        {bank + " QIB_hfH-1-" + hash, 0, true,
         "answered as QIB.hfH record 1 is now QIB.hfE record 2"},
        // Changed since: the record's question, with a warning.
        {bank + " QIB_hfE-2-0123456789abcdef", 1, true,
         "warning: QIB.hfE record 2 now holds another"},
        {bank + " QIB_hfE-9-0123456789abcdef", 1, false, "QIB.hfE has 3 questions, no record 9"},
        {bank + " nonsense", 2, false, "is not an interaction id"},
        {bank + " QIB.hfX 2", 2, false, "'QIB.hfX' is not a pool"},
        {bank + " QIB.hfE two", 2, false, "'two' is not a record number"},
        {bank + " QIB.hfE 0", 2, false, "'0' is not a record number"},
        {bank + " QIB.hfE 2 xyz", 2, false, "'xyz' is not a hash"},
        {bank + " QIB.hfE 2 " + hash + " more", 2, false, "takes an id"},
        {make_temporary_directory() + " QIB_hfE-2-" + hash, 3, false, "level1.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ToolRun run = run_tool("question " + c.arguments);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
        for (const std::string& line : printed)
            EXPECT_EQ(run.output.find(line) != std::string::npos, c.prints_it)
                << line << run.output;
        if (!c.message.empty()) {
            EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        }
    }
}

TEST(BankTool, UnpackRefusesABankWhoseQuestionsHoldControlCharacters) {
    struct Case {
        int field; // 0 text, 1..3 a choice, 4 hint
        std::string message_part;
    };
    for (const Case& c : std::vector<Case>{{0, "QIB.hfT record 2: its question text"},
                                           {2, "QIB.hfT record 2: its first wrong answer"},
                                           {4, "QIB.hfT record 2: its hint"}}) {
        auto levels = simple_questions(3);
        Question& q = levels[0][1];
        std::string& field = c.field == 0 ? q.text : c.field == 4 ? q.hint : q.choices[c.field];
        field += "\a!";
        const std::string bank = make_temporary_directory();
        write_test_bank(bank, levels);
        const std::string out = make_temporary_directory() + "/out";
        const ToolRun run = run_tool("unpack " + bank + " " + out);
        EXPECT_EQ(run.exit_code, 3) << run.output;
        EXPECT_NE(run.output.find(c.message_part + " holds the control character 0x07"),
                  std::string::npos)
            << run.output;
        EXPECT_FALSE(std::filesystem::exists(out + "/level1.txt"));
    }
}

TEST(BankTool, HelpSaysTheFormatLimitsAndExitCodes) {
    ToolRun run = run_tool("--help");
    EXPECT_EQ(run.exit_code, 0);
    for (const char* part : {"Q: a line of the question text", "251", "247", "77", "Exit codes",
                             "65", "pack", "unpack", "check"})
        EXPECT_NE(flattened(run.output).find(part), std::string::npos) << part;
    for (const char* command : {"pack", "unpack", "check"}) {
        run = run_tool(std::string(command) + " --help");
        EXPECT_EQ(run.exit_code, 0) << command;
        EXPECT_NE(flattened(run.output).find("Exit 0"), std::string::npos) << command << run.output;
    }
    run = run_tool("unpack --help");
    for (const char* part : {"\"# area:\" comments", "control characters"})
        EXPECT_NE(flattened(run.output).find(part), std::string::npos) << part << run.output;
    run = run_tool("check --help");
    for (const char* part :
         {"--strict", "all of the above", "booting-and-shell", "40 %", "# giveaway: ok"})
        EXPECT_NE(flattened(run.output).find(part), std::string::npos) << part;
}

// The tool's help and every subcommand's (the ones its overview lists) fit 80 columns.
TEST(BankTool, EveryHelpLineFitsEightyColumns) {
    const ToolRun overview = run_tool("--help");
    ASSERT_EQ(overview.exit_code, 0);
    std::vector<std::string> commands{""};
    std::istringstream lines(overview.output.substr(overview.output.find("Subcommands:")));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ')
            commands.push_back(line.substr(2, line.find(' ', 2) - 2));
    EXPECT_GE(commands.size(), 7u) << overview.output; // pack unpack check import export stats
    for (const std::string& command : commands) {
        SCOPED_TRACE(command.empty() ? "brindlefax-bank" : command);
        const ToolRun run = run_tool(command + " --help");
        EXPECT_EQ(run.exit_code, 0);
        std::istringstream help(run.output);
        for (std::string line; std::getline(help, line);) EXPECT_LE(line.size(), 80u) << line;
    }
}
