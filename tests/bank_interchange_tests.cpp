// Question interchange: GIFT and Aiken read into questions, what is skipped and why, the level
// files after an import, GIFT written back and read again, and the import and export commands
// of brindlefax-bank with their exit codes.

#include "support/command_run.h"
#include "support/file_text.h"
#include "support/headless_run.h"
#include "tools/interchange/interchange.h"
#include "tools/source/bank_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/wait.h>

namespace {

const std::string fixtures = std::string(BRINDLEFAX_SOURCE_DIR) + "/tests/fixtures/interchange";
const std::string shipped = std::string(BRINDLEFAX_SOURCE_DIR) + "/questions";

using ToolRun = CommandRun;

ToolRun run_tool(const std::string& arguments) {
    return run_bank_tool(arguments);
}

using Lines = std::vector<std::string>;

// The four level files of a folder, parsed; errors fail the test.
std::array<SourceLevel, level_count> parse_folder(const std::string& directory) {
    std::array<SourceLevel, level_count> levels;
    std::vector<Diagnostic> diagnostics;
    for (int level = 1; level <= level_count; ++level) {
        const std::string path = directory + "/level" + std::to_string(level) + ".txt";
        levels[static_cast<std::size_t>(level - 1)] =
            parse_level_source(path, level, read_file(path), diagnostics);
    }
    for (const Diagnostic& d : diagnostics) EXPECT_FALSE(d.error) << diagnostic_text(d);
    return levels;
}

// What an import into an empty folder gives, parsed back from the planned level files.
std::array<SourceLevel, level_count> imported_levels(const ImportPlan& plan) {
    std::array<SourceLevel, level_count> levels;
    std::vector<Diagnostic> diagnostics;
    for (int level = 1; level <= level_count; ++level) {
        const std::string text = plan.level_texts[static_cast<std::size_t>(level)].value_or("");
        levels[static_cast<std::size_t>(level - 1)] =
            parse_level_source("level" + std::to_string(level), level, text, diagnostics);
    }
    for (const Diagnostic& d : diagnostics) EXPECT_FALSE(d.error) << diagnostic_text(d);
    return levels;
}

void expect_same_levels(const std::array<SourceLevel, level_count>& expected,
                        const std::array<SourceLevel, level_count>& actual) {
    for (std::size_t level = 0; level < level_count; ++level) {
        const auto& want = expected[level].questions;
        const auto& got = actual[level].questions;
        ASSERT_EQ(got.size(), want.size()) << "level " << level + 1;
        for (std::size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE("level " + std::to_string(level + 1) + " question " +
                         std::to_string(i + 1) + " (line " + std::to_string(want[i].line) + ")");
            EXPECT_EQ(got[i].question.text, want[i].question.text);
            EXPECT_EQ(got[i].question.choices, want[i].question.choices);
            EXPECT_EQ(got[i].question.hint, want[i].question.hint);
            EXPECT_EQ(got[i].text_lines, want[i].text_lines);
            EXPECT_EQ(got[i].hint_lines, want[i].hint_lines);
            EXPECT_EQ(got[i].area, want[i].area);
            EXPECT_EQ(got[i].giveaway_ok, want[i].giveaway_ok);
        }
    }
}

// One question as the tests expect it to be read.
struct Expected {
    int line;
    int level;
    Lines text;
    std::string right, wrong1, wrong2;
    Lines hint;
    std::string area;
};

void expect_questions(const std::vector<InterchangeQuestion>& got,
                      const std::vector<Expected>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("question at line " + std::to_string(want[i].line));
        EXPECT_EQ(got[i].line, want[i].line);
        EXPECT_EQ(got[i].level, want[i].level);
        EXPECT_EQ(got[i].text_lines, want[i].text);
        EXPECT_EQ(got[i].right, want[i].right);
        EXPECT_EQ(got[i].wrongs, (std::array<std::string, 2>{want[i].wrong1, want[i].wrong2}));
        EXPECT_EQ(got[i].hint_lines, want[i].hint);
        EXPECT_EQ(got[i].area, want[i].area);
    }
}

struct ExpectedSkip {
    int line;
    std::string reason; // the start of the reason
};

void expect_skipped(const std::vector<Diagnostic>& got, const std::vector<ExpectedSkip>& want,
                    const std::string& file) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].file, file);
        EXPECT_EQ(got[i].line, want[i].line) << got[i].message;
        EXPECT_EQ(got[i].message.substr(0, want[i].reason.size()), want[i].reason)
            << "line " << want[i].line;
    }
}

const std::string gift_fixture = fixtures + "/mixed.gift";
const std::string aiken_fixture = fixtures + "/three_styles.aiken";

InterchangeRead read_gift_fixture(const ImportSettings& settings) {
    return read_gift(gift_fixture, read_file(gift_fixture), settings);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// GIFT
// ---------------------------------------------------------------------------------------------

// The questions read whole but not fitting the bank (lines 50 to 62) are dropped later, by
// plan_import; only these first eight are taken.
TEST(GiftImport, TakesEveryConstructOfTheFixture) {
    const InterchangeRead read = read_gift_fixture({1, "Think it over."});
    ASSERT_EQ(read.questions.size(), 13u);
    expect_questions({read.questions.begin(), read.questions.begin() + 8},
                     {
                         {4,
                          1,
                          {"Which call creates a new process?"},
                          "fork()",
                          "exec()",
                          "wait()",
                          {"The child is a copy of its parent."},
                          ""},
                         // escapes everywhere; answers on lines of their own; the right answer's
                         // feedback would give the answer away, so --hint is the hint
                         {9,
                          3,
                          {"In C:: what does a=b { mean } or \\?", "    on two lines?"},
                          "assignment ~ not # comparison",
                          "comparison",
                          "a block",
                          {"Think it over."},
                          "memory-and-paging"},
                         // general feedback wins over the right answer's
                         {17,
                          2,
                          {"What does a page table map?"},
                          "virtual pages to frames",
                          "files to blocks",
                          "users to groups",
                          {"Each process has its own."},
                          ""},
                         {19,
                          2,
                          {"What does TLB stand for?"},
                          "Translation lookaside buffer",
                          "Table lookup bus",
                          "Timed load barrier",
                          {"Think it over."},
                          ""},
                         {21,
                          2,
                          {"Which scheduler runs the shortest job & never preempts?", "Pick one."},
                          "SJF",
                          "Round robin <RR>",
                          "Lottery",
                          {"Shortest job", "first."},
                          ""},
                         {23,
                          2,
                          {"Which signal cannot be caught?"},
                          "SIGKILL",
                          "SIGTERM",
                          "SIGINT",
                          {"See signal(7)."},
                          ""},
                         {25,
                          2,
                          {"The _____ runs in privileged mode."},
                          "kernel",
                          "shell",
                          "loader",
                          {"Think it over."},
                          ""},
                         // a category without a level word falls back to --level
                         {29,
                          1,
                          {"Which lock spins?"},
                          "a spinlock",
                          "a mutex",
                          "a semaphore",
                          {"It busy-waits."},
                          ""},
                     });
}

TEST(GiftImport, SkipsWhatTheDrillCannotPutWithLineAndReason) {
    const InterchangeRead read = read_gift_fixture({1, "Think it over."});
    const ImportPlan plan = plan_import(read, {});
    expect_skipped(plan.skipped,
                   {
                       {34, "a true/false question"},
                       {36, "a short-answer question"},
                       {38, "a matching question"},
                       {40, "a numerical question"},
                       {42, "an essay question"},
                       {44, "a description (no answer block)"},
                       {46, "1 wrong answer; the drill needs two wrong answers"},
                       {48, "0 right answers; the drill needs one right answer"},
                       {50, "an upper-case Z in the question text"},
                       {52, "\"@\" cannot be used"},
                       {54, "character U+2192 is not in code page 437"},
                       {56, "the right answer is 84 characters; the limit is 77"},
                       {58, "the right answer has a line break"},
                       {60, "the answer block ({) is not closed"},
                       {62, "the same question text as line 17"},
                   },
                   gift_fixture);
    EXPECT_EQ(plan.imported, (std::array<int, level_count + 1>{0, 2, 5, 1, 0}));
    EXPECT_FALSE(plan.level_texts[4].has_value()) << "no file for a level without questions";
}

// Two questions without a blank line between them read as one block; the reason names the likely
// cause and the line where the second starts. Answer blocks embedded in one question's text are
// another matter.
TEST(GiftImport, AMissingBlankLineBetweenQuestionsIsNamedAsTheCause) {
    const struct {
        const char* gift;
        const char* reason;
    } cases[] = {
        {"One? {=a ~b ~c ####h}\nTwo? {=a ~b ~c ####h}\n",
         "another question starts at line 2 without a blank line before it: questions must be "
         "separated by a blank line"},
        {"::Q1:: One? {\n=a\n~b\n~c\n####h\n}\n::Q2:: Two?\n{=a ~b ~c ####h}\n",
         "another question starts at line 7 without a blank line before it"},
        {"The {=kernel ~shell ~loader} runs in {=user ~privileged ~no} mode.\n",
         "more than one answer block (embedded answers are not taken)"},
        {"The {=kernel ~shell ~loader} runs\nin {=user ~privileged ~no} mode.\n",
         "more than one answer block (embedded answers are not taken)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gift);
        const InterchangeRead read = read_gift("f.gift", c.gift, {1, "x"});
        EXPECT_TRUE(read.questions.empty());
        expect_skipped(read.skipped, {{1, c.reason}}, "f.gift");
    }
}

TEST(GiftImport, WithoutLevelOrHintTheQuestionsNeedingThemAreSkipped) {
    const InterchangeRead read = read_gift_fixture({});
    std::vector<Diagnostic> first_five(read.skipped.begin(), read.skipped.begin() + 5);
    expect_skipped(first_five,
                   {
                       {4, "no level: no $CATEGORY: names one and --level was not given"},
                       {9, "no hint: no general feedback (####) and no --hint"},
                       {19, "no hint"},
                       {25, "no hint"},
                       {29, "no level: category \"top/Unsorted\" names none"},
                   },
                   gift_fixture);
    ASSERT_EQ(read.questions.size(), 3u + 5u);
    EXPECT_EQ(read.questions[0].line, 17);
    EXPECT_EQ(read.questions[2].line, 23);
}

TEST(GiftImport, CategoriesSetTheLevelByTheirLastPart) {
    const struct {
        std::string path;
        int level; // 0: none, so --level (here absent) is wanted
    } cases[] = {
        {"level1", 1},   {"$course$/top/LEVEL4", 4}, {"trivial", 1},
        {"top/Easy", 2}, {"a/b/medium ", 3},         {"HARD", 4},
        {"level5", 0},   {"hard/other", 0},          {"top/level2x", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        const std::string text = "$CATEGORY: " + c.path + "\n\nQ? {=a ~b ~c ####h}\n";
        const InterchangeRead read = read_gift("f.gift", text, {});
        if (c.level == 0) {
            EXPECT_TRUE(read.questions.empty()) << c.path;
            ASSERT_EQ(read.skipped.size(), 1u) << c.path;
            EXPECT_EQ(read.skipped[0].line, 3);
            EXPECT_EQ(read.skipped[0].message.substr(0, 9), "no level:") << c.path;
        } else {
            ASSERT_EQ(read.questions.size(), 1u) << c.path;
            EXPECT_EQ(read.questions[0].level, c.level) << c.path;
        }
    }
}

TEST(GiftImport, ArrowsPercentsAndEscapesInsideMultipleChoice) {
    // "->" is a matching pair only without "~"; "%" only weighs when a number sits between two.
    const InterchangeRead read = read_gift(
        "f.gift", "Pick. {=a -> b ~%x% ~100% sure ####h\\\\n\\n2}\n\nT or F? {=T#h ~F ~x#y}\n",
        {2, "given"});
    expect_questions(read.questions,
                     {
                         {1, 2, {"Pick."}, "a -> b", "%x%", "100% sure", {"h\\n", "2"}, ""},
                         {3, 2, {"T or F?"}, "T", "F", "x", {"given"}, ""},
                     });
}

// The hint is shown before the student answers; an answer's own feedback would give the answer
// away, so it goes nowhere: the hint is --hint, or the question is skipped.
TEST(GiftImport, AnAnswersOwnFeedbackNeverBecomesTheHint) {
    const std::string gift = "::t:: Q? {~b#not this ~c =a#Right: a is the one ####   }\n\n"
                             "R? {=a#Right: a again ~b ~c}\n";
    const InterchangeRead with_hint = read_gift("f.gift", gift, {1, "x"});
    ASSERT_EQ(with_hint.questions.size(), 2u);
    for (const InterchangeQuestion& q : with_hint.questions) {
        EXPECT_EQ(q.right, "a");
        EXPECT_EQ(q.wrongs, (std::array<std::string, 2>{"b", "c"}));
        EXPECT_EQ(q.hint_lines, Lines{"x"});
        EXPECT_EQ(source_block(q).find("Right:"), std::string::npos) << source_block(q);
    }

    const InterchangeRead without_hint = read_gift("f.gift", gift, {1, std::nullopt});
    EXPECT_TRUE(without_hint.questions.empty());
    expect_skipped(without_hint.skipped,
                   {{1, "no hint: no general feedback (####) and no --hint"}, {3, "no hint"}},
                   "f.gift");
    EXPECT_NE(without_hint.skipped[0].message.find("an answer's own feedback is not used"),
              std::string::npos)
        << without_hint.skipped[0].message;
}

TEST(GiftImport, ByteOrderMarkLineEndsTitlesAndPlainMarkers) {
    const InterchangeRead read =
        read_gift("f.gift",
                  "\xEF\xBB\xBF::a\\:\\:b:: [moodle]Plain *stays* <b>? {=a ~b ~c ####h}\r\n\r\n"
                  "::t::[PLAIN] \\[html\\] two\r\n{=a ~b\r\n~c ####h}\r\n",
                  {4, std::nullopt});
    expect_questions(read.questions, {
                                         {1, 4, {"Plain *stays* <b>?"}, "a", "b", "c", {"h"}, ""},
                                         {3, 4, {"\\[html\\] two"}, "a", "b", "c", {"h"}, ""},
                                     });
    EXPECT_TRUE(read.skipped.empty());
}

// ---------------------------------------------------------------------------------------------
// Aiken
// ---------------------------------------------------------------------------------------------

TEST(AikenImport, TakesBothChoiceStylesAndSkipsOtherChoiceCounts) {
    const InterchangeRead read =
        read_aiken(aiken_fixture, read_file(aiken_fixture), {2, "Recall the lecture."});
    expect_questions(read.questions,
                     {
                         {1,
                          2,
                          {"What does the kernel run in?"},
                          "Privileged mode",
                          "User mode",
                          "Real mode",
                          {"Recall the lecture."},
                          ""},
                         {7,
                          2,
                          {"Which scheduling policy never preempts", "a running process?"},
                          "First-come, first-served",
                          "Round robin",
                          "Shortest remaining time first",
                          {"Recall the lecture."},
                          ""},
                         // four choices: the first two wrong ones are kept
                         {14,
                          2,
                          {"Which of these is a file system?"},
                          "ext4",
                          "TCP",
                          "BIOS",
                          {"Recall the lecture."},
                          ""},
                         {37,
                          2,
                          {"Which call waits for a child?"},
                          "wait()",
                          "fork()",
                          "exit()",
                          {"Recall the lecture."},
                          ""},
                     });
    expect_skipped(read.skipped,
                   {
                       {21, "2 choices; the drill needs three (one right, two wrong)"},
                       {26, "ANSWER: D names none of the choices"},
                       {32, "the question ends without an ANSWER: line"},
                   },
                   aiken_fixture);
    ASSERT_EQ(read.questions[2].dropped.size(), 1u);
    EXPECT_EQ(read.questions[2].dropped[0].line, 18);
    EXPECT_EQ(read.questions[2].dropped[0].text, "ELF");
}

// A learning platform's question has four options or more: two wrong ones are kept, the first
// two in the file unless weights rank them (then the least penalised), and each dropped one is
// listed at its own line. An answer of partial credit is not wrong, so never a wrong choice; too
// few wrong answers still skip the question with the reason.
TEST(GiftImport, MoreThanTwoWrongAnswersKeepTwoAndListEachOneDropped) {
    struct Dropped {
        int line;
        std::string text;
        std::string why;
    };
    struct Case {
        const char* what;
        std::string gift;
        std::array<std::string, 2> kept;
        std::vector<Dropped> dropped;
        std::string skipped; // the start of the reason, when skipped
    };
    const std::string first = "the two kept are the first two in the file";
    const std::string weights = "the two kept are the least penalised by their weights";
    const std::string partial = "it has partial credit, so it is no wrong choice";
    const Case cases[] = {
        {"four options", "Four? {=a ~b ~c ~d ####h}", {"b", "c"}, {{1, "d", first}}, ""},
        {"answers on lines of their own",
         "::t:: Five?\n{\n=a\n~b\n~c\n~d\n~e\n####h\n}",
         {"b", "c"},
         {{6, "d", first}, {7, "e", first}},
         ""},
        {"weights rank them",
         "Ranked? {=a ~%-100%b ~%-25%c ~%-50%d ~%-25%e ####h}",
         {"c", "e"},
         {{1, "b", weights}, {1, "d", weights}},
         ""},
        {"equal weights keep the file's order",
         "Even? {=a ~%-33.3%b ~%-33.3%c ~%-33.3%d ####h}",
         {"b", "c"},
         {{1, "d", first}},
         ""},
        {"partial credit",
         "Partly? {=%100%a ~%50%b ~c ~d ####h}",
         {"c", "d"},
         {{1, "b", partial}},
         ""},
        {"too few wrong ones",
         "Few? {=a ~%50%b ~c ####h}",
         {},
         {},
         "1 wrong answer (and 1 of partial credit, which is not wrong); the drill needs two"},
        {"a right answer of partial credit",
         "Half? {=%50%a ~b ~c ####h}",
         {},
         {},
         "a right answer of partial credit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const InterchangeRead read = read_gift("f.gift", c.gift, {2, std::nullopt});
        if (!c.skipped.empty()) {
            EXPECT_TRUE(read.questions.empty());
            expect_skipped(read.skipped, {{1, c.skipped}}, "f.gift");
            continue;
        }
        ASSERT_EQ(read.questions.size(), 1u);
        EXPECT_TRUE(read.skipped.empty());
        const InterchangeQuestion& q = read.questions.front();
        EXPECT_EQ(q.right, "a");
        EXPECT_EQ(q.wrongs, c.kept);
        ASSERT_EQ(q.dropped.size(), c.dropped.size());
        for (std::size_t i = 0; i < c.dropped.size(); ++i) {
            EXPECT_EQ(q.dropped[i].line, c.dropped[i].line);
            EXPECT_EQ(q.dropped[i].text, c.dropped[i].text);
            EXPECT_EQ(q.dropped[i].why, c.dropped[i].why);
        }
    }

    const InterchangeRead aiken = read_aiken(
        "f.txt", "Five?\nA. a\nB. b\nC. c\nD. d\nE. e\nANSWER: D\n", {3, std::string("h")});
    ASSERT_EQ(aiken.questions.size(), 1u);
    EXPECT_EQ(aiken.questions[0].right, "d");
    EXPECT_EQ(aiken.questions[0].wrongs, (std::array<std::string, 2>{"a", "b"}));
    ASSERT_EQ(aiken.questions[0].dropped.size(), 2u);
    EXPECT_EQ(aiken.questions[0].dropped[0].line, 4);
    EXPECT_EQ(aiken.questions[0].dropped[1].line, 6);
}

// The note on a dropped answer names the line where its question now starts in the level file,
// so the teacher can put the answer there in place of a kept one.
TEST(ImportPlan, ADroppedAnswerNamesWhereItsQuestionNowStands) {
    const std::string existing = "# Networks, level 2\n\nQ: Old one?\nA: a\nW: b\nW: c\nH: h\n";
    const InterchangeRead read =
        read_gift("f.gift",
                  "$CATEGORY: level2\n\n// area: routing\nFirst? {=a ~b ~c ~d ####h}\n\n"
                  "Second? {=x ~y ~z ~w ~v ####h}\n",
                  {});
    std::array<std::optional<std::string>, level_count + 1> files{};
    files[2] = existing;
    const ImportPlan plan = plan_import(read, files);
    ASSERT_TRUE(plan.level_texts[2]);
    std::vector<Diagnostic> diagnostics;
    const SourceLevel level =
        parse_level_source("level2.txt", 2, *plan.level_texts[2], diagnostics);
    ASSERT_EQ(level.questions.size(), 3u);
    ASSERT_EQ(plan.dropped.size(), 3u);
    const struct {
        int line;
        std::string answer;
        int question;
    } expected[] = {{4, "d", 1}, {6, "w", 2}, {6, "v", 2}};
    for (std::size_t i = 0; i < plan.dropped.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(plan.dropped[i].line, expected[i].line);
        EXPECT_EQ(plan.dropped[i].message,
                  "the wrong answer \"" + expected[i].answer +
                      "\" of the question now at level2.txt:" +
                      std::to_string(
                          level.questions[static_cast<std::size_t>(expected[i].question)].line) +
                      " (the two kept are the first two in the file; put it on a W: line there to "
                      "use it)");
    }
    EXPECT_EQ(dropped_text(plan.dropped[0]).rfind("f.gift:4: dropped: the wrong answer \"d\"", 0),
              0u);
}

TEST(AikenImport, AStrayLineAmongTheChoicesSkipsTheQuestion) {
    const InterchangeRead read =
        read_aiken("f.txt",
                   "Q?\nA. a\nnot a choice\nB. b\nC. c\nANSWER: B\n\nR?\nA) x\nB) "
                   "y\nC) z\nANSWER: C\n",
                   {3, "h"});
    ASSERT_EQ(read.questions.size(), 1u);
    EXPECT_EQ(read.questions[0].right, "z");
    ASSERT_EQ(read.skipped.size(), 1u);
    EXPECT_EQ(read.skipped[0].line, 1);
    EXPECT_EQ(read.skipped[0].message,
              "line 3 among the choices is neither a choice (A. or A)) nor ANSWER:");
}

// ---------------------------------------------------------------------------------------------
// The level files after an import
// ---------------------------------------------------------------------------------------------

TEST(ImportPlan, AppendsAfterExistingContentWithABlankLineBetweenBlocks) {
    const InterchangeRead read =
        read_gift("f.gift",
                  "$CATEGORY: level1\n\nOld? {=a ~b ~c ####h}\n\nNew? {=a ~b ~c ####h}\n\n"
                  "$CATEGORY: level2\n\nTwo? {=a ~b ~c ####h}\n\n"
                  "$CATEGORY: level3\n\nThree? {=a ~b ~c ####h}\n",
                  {});
    std::array<std::optional<std::string>, level_count + 1> existing;
    existing[1] = "Q: Old?\nA: x\nW: y\nW: z\nH: w"; // no line end at the end
    existing[2] = "# comment\n\n\n";
    const ImportPlan plan = plan_import(read, existing);
    ASSERT_EQ(plan.skipped.size(), 1u);
    EXPECT_EQ(plan.skipped[0].line, 3);
    EXPECT_EQ(plan.skipped[0].message, "level 1 already has this question text (line 1 of its "
                                       "file)");
    const std::string block = "A: a\nW: b\nW: c\nH: h\n";
    EXPECT_EQ(plan.level_texts[1], "Q: Old?\nA: x\nW: y\nW: z\nH: w\n\nQ: New?\n" + block);
    EXPECT_EQ(plan.level_texts[2], "# comment\n\n\nQ: Two?\n" + block);
    EXPECT_EQ(plan.level_texts[3], "# Question bank, level 3 (imported).\n\nQ: Three?\n" + block);
    EXPECT_FALSE(plan.level_texts[4].has_value());
}

// ---------------------------------------------------------------------------------------------
// GIFT written back
// ---------------------------------------------------------------------------------------------

TEST(GiftExport, EscapesEverySpecialCharacter) {
    EXPECT_EQ(gift_escaped("a\\b~c=d#e{f}g:h\ni"), "a\\\\b\\~c\\=d\\#e\\{f\\}g\\:h\\ni");
    EXPECT_EQ(gift_escaped("plain [text] 50% -> //"), "plain [text] 50% -> //");
}

TEST(GiftExport, WritesOneCategoryALevelAndOneLineAQuestion) {
    std::vector<Diagnostic> diagnostics;
    std::array<SourceLevel, level_count> levels;
    for (int level = 1; level <= level_count; ++level)
        levels[static_cast<std::size_t>(level - 1)] = parse_level_source(
            "l", level,
            level == 2 ? "# area: processes\nQ: One:\nQ:   two\nA: x{y}\nW: 1\nW: 2\nH: h#\n"
                       : "Q: q" + std::to_string(level) + "\nA: a\nW: b\nW: c\nH: h\n",
            diagnostics);
    ASSERT_FALSE(has_errors(diagnostics));
    const std::string gift = gift_of_bank(levels);
    EXPECT_NE(gift.find("\n$CATEGORY: level1\n\n::Q1:: q1 {=a ~b ~c ####h}\n"), std::string::npos)
        << gift;
    EXPECT_NE(gift.find("\n$CATEGORY: level2\n\n// area: processes\n"
                        "::Q2:: One\\:\\n  two {=x\\{y\\} ~1 ~2 ####h\\#}\n"),
              std::string::npos)
        << gift;
    EXPECT_NE(gift.find("\n$CATEGORY: level4\n\n::Q4:: q4 {"), std::string::npos) << gift;
}

TEST(GiftExport, ImportingTheShippedQuestionsAgainGivesTheSameBank) {
    const std::array<SourceLevel, level_count> original = parse_folder(shipped);
    const std::string gift = gift_of_bank(original);
    const ImportPlan plan = plan_import(read_gift("bank.gift", gift, {}), {});
    for (const Diagnostic& d : plan.skipped) ADD_FAILURE() << skipped_text(d);
    expect_same_levels(original, imported_levels(plan));
}

namespace {

// A question made to stress the writer: every GIFT special character, indentation, empty lines,
// code page 437 letters, texts that open like GIFT constructs.
std::string generated_level_text(int level, std::mt19937& random) {
    static const std::vector<std::string> pieces = {"a",        "b",           "k",
                                                    "x",        "Q",           "Y",
                                                    "7",        " ",           " ",
                                                    "\\",       "~",           "=",
                                                    "#",        "{",           "}",
                                                    ":",        "::",          "[",
                                                    "]",        "//",          "$",
                                                    "%",        "->",          "_",
                                                    "*",        "<",           ">",
                                                    "&amp;",    "\\n",         "####",
                                                    "\xC3\xA9", "\xC2\xBD",    "\xE2\x89\xA5",
                                                    "\xCE\xA9", "\xE2\x96\x91"};
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    // Ends never blank: the source format drops trailing blanks and GIFT trims a text's start.
    const auto words = [&](int most) {
        std::string text;
        const int count = pick(1, most);
        for (int i = 0; i < count; ++i)
            text += pieces[static_cast<std::size_t>(pick(0, static_cast<int>(pieces.size()) - 1))];
        while (!text.empty() && text.back() == ' ') text.pop_back();
        while (!text.empty() && text.front() == ' ') text.erase(0, 1);
        return text.empty() ? std::string("w") : text;
    };
    const auto lines = [&](const char* tag) {
        std::string out;
        const int count = pick(1, 4);
        for (int i = 0; i < count; ++i) {
            std::string line =
                i == 0 ? words(8)
                       : std::string(static_cast<std::size_t>(pick(0, 5)), ' ') + words(8);
            if (i > 0 && pick(0, 5) == 0) line.clear();
            out += std::string(tag) + (line.empty() ? "" : " " + line) + "\n";
        }
        return out;
    };
    std::string text;
    for (int n = 0; n < 40; ++n) {
        if (n % 7 == 3) text += "# giveaway: ok, reviewed\n";
        if (pick(0, 2) == 0) text += "# area: deadlock\n";
        text += lines("Q:");
        // A choice that opens with "%" and a number would read as a weight.
        for (const char* tag : {"A:", "W:", "W:"}) {
            // Characters, not one-character literals: a false -Wrestrict of GCC 12 at -O3.
            std::string choice = words(6);
            if (pick(0, 3) == 0) choice += 'Z';
            if (choice.front() == '%') choice.insert(0, 1, 'p');
            text += std::string(tag) + " " + choice + "\n";
        }
        text += lines("H:") + "\n";
    }
    // Hand-made cases on top of the random ones.
    text += "Q: [html] is not a format here\nA: =x\nW: ~y\nW: #z\nH: [markdown]\n\n";
    text += "Q: \\:: not a title ::\nQ:\nQ: $CATEGORY: level4\nQ: // not a comment\nA: T\nW: F\n"
            "W: TRUE\nH:\nH: ends empty\nH:\n\n";
    text += "Q:\nQ: 9 starts empty\nA: {}\nW: {#8}\nW: a -> b\nH: C:\\new\\n\n\n";
    text += "Q: level" + std::to_string(level) + " ends with \\\nA: \\\nW: \\\\\nW: \\n\nH: \\\n";
    return text;
}

} // namespace

TEST(GiftExport, ImportingAGeneratedBankAgainGivesTheSameBank) {
    std::mt19937 random(11);
    std::array<SourceLevel, level_count> original;
    std::vector<Diagnostic> diagnostics;
    for (int level = 1; level <= level_count; ++level)
        original[static_cast<std::size_t>(level - 1)] = parse_level_source(
            "generated", level, generated_level_text(level, random), diagnostics);
    for (const Diagnostic& d : diagnostics)
        ASSERT_FALSE(d.error) << diagnostic_text(d) << " (the generator must make valid source)";
    const std::string gift = gift_of_bank(original);
    const ImportPlan plan = plan_import(read_gift("generated.gift", gift, {}), {});
    for (const Diagnostic& d : plan.skipped) ADD_FAILURE() << skipped_text(d);
    expect_same_levels(original, imported_levels(plan));
}

// ---------------------------------------------------------------------------------------------
// The import and export commands
// ---------------------------------------------------------------------------------------------

TEST(BankInterchangeTool, ExportThenImportThroughTheToolGivesTheShippedBank) {
    const std::string gift = make_temporary_directory() + "/bank.gift";
    ToolRun run = run_tool("export --to gift " + shipped + " " + gift);
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const std::string folder = make_temporary_directory() + "/new";
    run = run_tool("import --from gift " + gift + " --into " + folder);
    ASSERT_EQ(run.exit_code, 0) << run.output;
    expect_same_levels(parse_folder(shipped), parse_folder(folder));
    EXPECT_EQ(run_tool("check --strict " + folder).exit_code, 0);

    // The same file again: every question is already there.
    run = run_tool("import --from gift " + gift + " --into " + folder);
    EXPECT_EQ(run.exit_code, 4);
    EXPECT_NE(run.output.find(gift + ":6: skipped: level 1 already has this question text"),
              std::string::npos)
        << run.output.substr(0, 400);
}

// A file of the other format is one line that says so and names the right --from (and no folder
// made for it), not a reason for every question; a file of the right format whose questions are all
// skipped keeps its reasons.
TEST(BankInterchangeTool, AFileOfTheOtherFormatIsSaidToBeOne) {
    const std::string temporary = make_temporary_directory();
    const struct {
        std::string from, file;
        std::string said;
    } cases[] = {
        {"gift", aiken_fixture,
         aiken_fixture + ": does not look like GIFT: none of its 7 questions has an answer block "
                         "in braces ({=right ~wrong}); for an Aiken file use --from aiken"},
        {"aiken", gift_fixture, gift_fixture + ": does not look like Aiken: none of its"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        const ToolRun run = run_tool("import --from " + c.from + " " + c.file + " --into " +
                                     temporary + "/" + c.from + " --level 1 --hint h");
        EXPECT_EQ(run.exit_code, 4) << run.output;
        EXPECT_EQ(run.output.rfind(c.said, 0), 0u) << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
        EXPECT_FALSE(std::filesystem::exists(temporary + "/" + c.from)) << "nothing to write into";
    }
    EXPECT_NE(run_tool("import --from aiken " + gift_fixture + " --into " + temporary +
                       "/aiken --level 1 --hint h")
                  .output.find("for a GIFT file use --from gift"),
              std::string::npos);

    const std::string only_true_false = temporary + "/tf.gift";
    write_file(only_true_false, "Sky is blue. {T}\n\nGrass is red. {F}\n");
    const ToolRun run =
        run_tool("import --from gift " + only_true_false + " --into " + temporary + "/tf");
    EXPECT_NE(run.output.find("tf.gift:1: skipped: a true/false question"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("does not look like"), std::string::npos) << run.output;
}

TEST(BankInterchangeTool, ExitCodes) {
    const std::string temporary = make_temporary_directory();
    const std::string broken = temporary + "/broken";
    std::filesystem::create_directories(broken);
    for (int level = 1; level <= level_count; ++level)
        write_file(broken + "/level" + std::to_string(level) + ".txt",
                   "Q: q\nA: a\nW: b\nH: h\n"); // one wrong answer short
    const std::string clean_gift = temporary + "/clean.gift";
    write_file(clean_gift, "$CATEGORY: easy\n\nQ? {=a ~b ~c ####h}\n");
    const std::string four_options = temporary + "/four.gift";
    write_file(four_options, "Four? {=a ~b ~c ~d}\n");

    const struct {
        std::string arguments;
        int exit_code;
        std::string said; // part of the output
    } cases[] = {
        {"import --from gift " + clean_gift + " --into " + temporary + "/ok", 0, "1 imported into"},
        // The format's name as it is usually written.
        {"import --from GIFT " + clean_gift + " --into " + temporary + "/upper", 0,
         "1 imported into"},
        {"import --from gift " + four_options + " --into " + temporary + "/four --level 2 --hint h",
         0,
         four_options + ":1: dropped: the wrong answer \"d\" of the question now at level2.txt:3"},
        {"import --from gift " + gift_fixture + " --into " + temporary + "/some --level 1 --hint h",
         4, gift_fixture + ":34: skipped: a true/false question"},
        {"import --from aiken " + aiken_fixture + " --into " + temporary +
             "/aiken --level 2 --hint h",
         4, aiken_fixture + ":21: skipped: 2 choices"},
        {"import --from gift " + clean_gift + " --into " + broken, 1,
         "level1.txt:1: error: the question needs two W: lines"},
        {"export --to gift " + broken + " " + temporary + "/never.gift", 1, "error"},
        {"import --from aiken " + aiken_fixture + " --into " + temporary + "/x --level 1", 2,
         "needs --level and --hint"},
        {"import --from csv " + clean_gift + " --into " + temporary + "/x", 2, "csv"},
        {"import --from gift " + clean_gift + " --into " + temporary + "/x --level 5", 2, "5"},
        {"export --to aiken " + shipped + " " + temporary + "/x.txt", 2, "aiken"},
        {"import --from gift " + temporary + "/missing.gift --into " + temporary + "/x", 3,
         "cannot read"},
        {"export --to gift " + shipped + " " + temporary + "/no/such/folder/bank.gift", 3,
         "bank.gift"},
    };
    for (const auto& c : cases) {
        const ToolRun run = run_tool(c.arguments);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << c.arguments << "\n" << run.output;
    }
    EXPECT_FALSE(std::filesystem::exists(temporary + "/never.gift"));
    EXPECT_FALSE(std::filesystem::exists(temporary + "/x")) << "a refused import writes nothing";
    EXPECT_EQ(read_file(temporary + "/ok/level2.txt"),
              "# Question bank, level 2 (imported).\n\nQ: Q?\nA: a\nW: b\nW: c\nH: h\n");
}

TEST(BankInterchangeTool, HelpStatesTheMarkupChoiceAndTheExitCodes) {
    ToolRun run = run_tool("import --help");
    EXPECT_EQ(run.exit_code, 0);
    for (const char* part : {"[html] and [markdown] texts have", "markup removed",
                             "Exit 0 all imported, 4 some skipped",
                             "1 the level files have "
                             "errors",
                             "2 usage", "3 a file cannot", "FILE:line"})
        EXPECT_NE(flattened(run.output).find(part), std::string::npos) << part << "\n"
                                                                       << run.output;
    run = run_tool("export --help");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(flattened(run.output).find("Exit 0"), std::string::npos) << run.output;
    run = run_tool("--help");
    EXPECT_NE(flattened(run.output).find("4 import skipped some"), std::string::npos) << run.output;
}
