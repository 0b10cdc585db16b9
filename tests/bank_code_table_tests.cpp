// Reading the code table: the number layout of "QIBCODER", the stored entries, and the files
// that are refused.

#include "bank/bank_format.h"
#include "bank/question_bank.h"
#include "shell/bank_checks.h"
#include "support/bank_fixture.h"
#include "support/headless_run.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

int inner_entries(const CodeTable& table) {
    int count = 0;
    for (int n = 1; n <= code_table_size; ++n)
        if (table.entries[static_cast<std::size_t>(n)] == inner_node) ++count;
    return count;
}

} // namespace

TEST(BankCodeTable, PairsSetTheirEntriesAndLeaveTheRestInner) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::pair<int, int>> leaves; // node, stored character
    };
    const std::vector<Case> cases = {
        {"plain", "7\n2\n8\n65\n9\n66\n", {{8, 'A'}, {9, 'B'}}},
        {"first line any number", "-123456\n1\n3000\n90\n", {{3000, 'Z'}}},
        {"blanks and empty lines before values", "\n  1\n\n\t 1\n\n  \n 1 \n 33\n", {{1, '!'}}},
        {"rest of line ignored", "0 the first\n1 pair\n10 node ten\n67 is C\n", {{10, 'C'}}},
        {"line ends CR LF", "0\r\n1\r\n12\r\n68\r\n", {{12, 'D'}}},
        {"low byte only", "0\n2\n20\n321\n21\n-191\n", {{20, 'A'}, {21, 'A'}}},
        {"later pair wins", "0\n3\n30\n70\n31\n71\n30\n72\n", {{30, 'H'}, {31, 'G'}}},
        {"signs", "0\n+1\n+40\n+75\n", {{40, 'K'}}},
    };
    for (const Case& c : cases) {
        const CodeTableText parsed = parse_code_table(c.text);
        ASSERT_EQ(parsed.error_number, 0) << c.name;
        ASSERT_EQ(parsed.bad_pair, 0) << c.name;
        for (const auto& [node, character] : c.leaves)
            EXPECT_EQ(parsed.table.entries[static_cast<std::size_t>(node)], character)
                << c.name << " node " << node;
        EXPECT_EQ(inner_entries(parsed.table), code_table_size - static_cast<int>(c.leaves.size()))
            << c.name;
    }
}

TEST(BankCodeTable, ZeroOrNegativePairCountReadsNothing) {
    for (const char* text : {"5\n0\n8\n65\n", "5\n-4\n8\n65\n", "", "9\n"}) {
        const CodeTableText parsed = parse_code_table(text);
        EXPECT_EQ(parsed.error_number, 0) << text;
        EXPECT_EQ(parsed.bad_pair, 0) << text;
        EXPECT_EQ(inner_entries(parsed.table), code_table_size) << text;
    }
}

TEST(BankCodeTable, CodeNinetySixMakesAnInnerNode) {
    const CodeTableText parsed = parse_code_table("0\n2\n8\n65\n8\n96\n");
    EXPECT_EQ(parsed.table.entries[8], inner_node);
    EXPECT_EQ(inner_entries(parsed.table), code_table_size);
}

// A node 0 written in the file and one read past its end are told apart, so that a cut-short
// file is not reported as naming a node it never names.
TEST(BankCodeTable, NodeOutsideTheTableIsFoundWithItsPair) {
    struct Case {
        std::string text;
        int bad_pair;
        std::int32_t bad_node;
        bool ends_before_pair;
    };
    for (const Case& c : std::vector<Case>{{"0\n2\n8\n65\n3001\n66\n", 2, 3001, false},
                                           {"0\n1\n0\n65\n", 1, 0, false},
                                           {"0\n2\n8\n65\n0\n", 2, 0, false}, // code missing
                                           {"0\n1\n-5\n65\n", 1, -5, false},
                                           {"0\n3\n8\n65\n9\n66\n", 3, 0, true},
                                           {"1\n60\n14\n", 2, 0, true}, // code of pair 1 missing
                                           {"0\n2\n8\n65\n  \n\n", 2, 0, true}}) {
        SCOPED_TRACE(c.text);
        const CodeTableText parsed = parse_code_table(c.text);
        EXPECT_EQ(parsed.error_number, 0);
        EXPECT_EQ(parsed.bad_pair, c.bad_pair);
        EXPECT_EQ(parsed.bad_node, c.bad_node);
        EXPECT_EQ(parsed.ends_before_pair, c.ends_before_pair);
    }
}

TEST(BankCodeTable, AValueThatIsNotAWholeNumberIsErrorOneOhSix) {
    struct Case {
        std::string text;
        int line;
    };
    for (const Case& c : std::vector<Case>{{"0\n1\n12abc\n65\n", 3},
                                           {"x\n1\n", 1},
                                           {"x\ny\n", 1},
                                           {"0\n1\n8x\n6y\n", 3},
                                           {"0\n1\n8\n-\n", 4},
                                           {"0\n\n\n1.5\n", 4},
                                           {"0\n1\n8\n99999999999\n", 4}}) {
        const CodeTableText parsed = parse_code_table(c.text);
        EXPECT_EQ(parsed.error_number, error_invalid_number) << c.text;
        EXPECT_EQ(parsed.bad_line, c.line) << c.text;
    }
}

TEST(BankCodeTable, StartUpRefusesABadTableWithAClearMessage) {
    struct Case {
        std::string text;
        int exit_code;
        std::string message_part;
    };
    const std::string directory = make_temporary_directory();
    write_test_bank(directory, simple_questions(1));
    for (const Case& c : std::vector<Case>{
             {"0\n2\n8\n65\n", bank_data_error_exit_code, "QIBCODER pair 2 of 2 names node 0"},
             {"0\n1\n4000\n65\n", bank_data_error_exit_code, "names node 4000, outside 1..3000"},
             {"0\n1\n8\n6five\n", error_invalid_number, "Runtime error 106 at "}}) {
        std::ofstream(directory + "/QIBCODER", std::ios::trunc) << c.text;
        console_start_headless();
        auto state = make_started_state();
        const RunResult result = run_headless([&] {
            ScopedWorkingDirectory in_bank(directory);
            open_question_pools(state->bank);
            read_code_table(state->bank);
        });
        ASSERT_EQ(result.end, RunEnd::program_ended) << c.text;
        EXPECT_EQ(result.exit_code, c.exit_code) << c.text;
        EXPECT_NE(result.message.find(c.message_part), std::string::npos) << result.message;
    }
}
