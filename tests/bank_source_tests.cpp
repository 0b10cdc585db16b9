// The question source format: code page 437, the line-break markup both ways, and the errors
// and warnings of parsing and of the strict quality rules.

#include "tools/source/bank_source.h"

#include <gtest/gtest.h>

namespace {

std::vector<Diagnostic> diagnose(const std::string& text, SourceLevel* level = nullptr) {
    std::vector<Diagnostic> out;
    SourceLevel parsed = parse_level_source("level1.txt", 1, text, out);
    if (level) *level = parsed;
    return out;
}

// The single diagnostic expected, as "line: error|warning: message part".
void expect_only(const std::string& text, int line, bool error, const std::string& part) {
    const auto out = diagnose(text);
    ASSERT_EQ(out.size(), 1u) << text << "\n" << (out.empty() ? "" : diagnostic_text(out[0]));
    EXPECT_EQ(out[0].line, line) << text;
    EXPECT_EQ(out[0].error, error) << text;
    EXPECT_NE(out[0].message.find(part), std::string::npos) << diagnostic_text(out[0]);
}

const std::string good = "Q: What is it?\nA: Right\nW: Wrong one\nW: Wrong two\nH: Think.\n";

} // namespace

TEST(BankSource, CodePage437BothWays) {
    EXPECT_EQ(cp437_of(U'A'), 'A');
    EXPECT_EQ(cp437_of(U'é'), 0x82);
    EXPECT_EQ(cp437_of(U'½'), 0xAB);
    EXPECT_EQ(cp437_of(U'═'), 0xCD);
    EXPECT_EQ(cp437_of(U'µ'), 0xE6);
    EXPECT_EQ(cp437_of(0x00A0), 0xFF);
    EXPECT_FALSE(cp437_of(U'\t'));
    EXPECT_FALSE(cp437_of(U'’'));
    EXPECT_FALSE(cp437_of(U'€'));
    for (int byte = 32; byte < 256; ++byte) {
        if (byte == 127) continue;
        const auto b = static_cast<std::uint8_t>(byte);
        EXPECT_EQ(cp437_of(unicode_of_cp437(b)), b) << byte;
    }
    EXPECT_EQ(utf8_of_cp437("caf\x82 \xAB"), "café ½");
}

TEST(BankSource, LinesBecomeMarkupThatPrintsTheSameLines) {
    struct Case {
        std::vector<std::string> lines;
        std::string marked;
        std::vector<std::string> shown; // empty: the same as lines
    };
    const std::vector<Case> cases = {
        {{"one line"}, "one line", {}},
        {{"A", "B"}, "AZB", {}},
        {{"A", "    B", "C"}, "AZ2BZC", {}},
        {{"A", " B"}, "AZ B", {}},
        {{"A", "     B"}, "AZ2 B", {}},
        {{"Sizes:", "4 KiB"}, "Sizes:Z04 KiB", {}},
        {{"A", "", "C"}, "AZZC", {"A", " ", "C"}},
        {{"A", ""}, "AZ", {"A", " "}},
        {{"", "B"}, "ZB", {}},
        {{"A", std::string(20, ' ') + "x"}, "AZ9  x", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(marked_text_of_lines(c.lines), c.marked);
        EXPECT_EQ(lines_of_marked_text(c.marked), c.shown.empty() ? c.lines : c.shown) << c.marked;
    }
    // The screen's own examples: A Z 2 B Z C, and a text ending in Z.
    EXPECT_EQ(lines_of_marked_text("AZ2BZC"), (std::vector<std::string>{"A", "    B", "C"}));
    EXPECT_EQ(lines_of_marked_text("ABZ"), (std::vector<std::string>{"AB", " "}));
}

TEST(BankSource, AGoodQuestionParsesWithNoDiagnostics) {
    SourceLevel level;
    const auto out =
        diagnose("# a comment\n\n# area: processes\nQ: First line\nQ:   indented\nA: Yes\n"
                 "W: No   \nW: Maybe\nH: One\nH: Two\n\n\n" +
                     good,
                 &level);
    EXPECT_TRUE(out.empty()) << diagnostic_text(out[0]);
    ASSERT_EQ(level.questions.size(), 2u);
    const SourceQuestion& q = level.questions[0];
    EXPECT_EQ(q.line, 4);
    EXPECT_EQ(q.area, "processes");
    EXPECT_EQ(q.question.text, "First lineZ1indented");
    EXPECT_EQ(q.question.choices[1], "Yes");
    EXPECT_EQ(q.question.choices[2], "No");
    EXPECT_EQ(q.question.choices[3], "Maybe");
    EXPECT_EQ(q.question.hint, "OneZTwo");
    EXPECT_EQ(level.questions[1].area, "");
}

TEST(BankSource, AByteOrderMarkAtTheStartOfTheFileIsSkipped) {
    const std::string bom = "\xEF\xBB\xBF";
    for (const std::string& text : {bom + good, bom + "# area: processes\n" + good}) {
        SourceLevel level;
        const auto out = diagnose(text, &level);
        EXPECT_TRUE(out.empty()) << diagnostic_text(out[0]);
        ASSERT_EQ(level.questions.size(), 1u);
        EXPECT_EQ(level.questions[0].question.text, "What is it?");
        EXPECT_EQ(level.questions[0].area,
                  text.find("area") == std::string::npos ? "" : "processes");
    }
    // Anywhere else it is a character outside code page 437.
    expect_only(good + "\nQ: " + bom + "Other?\n" + good.substr(15), 7, true, "U+FEFF");
}

TEST(BankSource, ErrorsNameTheLine) {
    struct Case {
        std::string text;
        int line;
        std::string part;
    };
    const std::vector<Case> cases = {
        {"Q: caf\xC3\xA9 \xE2\x80\x99s\nA: a\nW: b\nW: c\nH: d\n", 1, "U+2019"},
        {"Q: q\nA: a\tb\nW: b\nW: c\nH: d\n", 2, "control character"},
        {"Q: q\nA: a\nW: b\xFF\nW: c\nH: d\n", 3, "UTF-8"},
        {"Q: q\nA: a\nW: b\nW: x@y\nH: d\n", 4, "\"@\""},
        {"Q: q\nA: a\nW: b\nW: c\nH: it`s\n", 5, "\"`\""},
        {"Q: ZFS?\nA: a\nW: b\nW: c\nH: d\n", 1, "shows it as a line break"},
        {"Q: q\nA: a\nW: b\nW: c\nH: d Z\n", 5, "shows it as a line break"},
        {"Q: q\nA: a\nA: again\nW: b\nW: c\nH: d\n", 3, "second A:"},
        {"Q: q\nA: a\nW: b\nW: c\nW: e\nH: d\n", 5, "third W:"},
        {"Q: q\nA: a\nW: b\nH: d\n", 1, "two W: lines"},
        {"Q: q\nW: b\nW: c\nH: d\n", 1, "no A: line"},
        {"Q: q\nA: a\nW: b\nW: c\n", 1, "no H: line"},
        {"A: a\nW: b\nW: c\nH: d\n", 1, "no Q: line"},
        {"Q: q\nA: a\nQ: more\nW: b\nW: c\nH: d\n", 3, "follow one another"},
        {"Q: q\nA: a\nW: b\nW: c\nH: d\nthe end\n", 6, "expected a tag"},
        {"Q:q\nA: a\nW: b\nW: c\nH: d\n", 1, "one space"},
        {"Q: q\nA:\nW: b\nW: c\nH: d\n", 2, "right answer is empty"},
        {"Q: q\nA: " + std::string(78, 'a') + "\nW: b\nW: c\nH: d\n", 2, "limit is 77"},
        {"Q: q\nQ: r\nA: a\nW: b\nW: " + std::string(78, 'c') + "\nH: d\n", 5,
         "the second wrong answer is 78 characters; the limit is 77"},
        {"Q: " + std::string(70, 'q') + "\nQ: " + std::string(70, 'q') + "\nQ: " +
             std::string(70, 'q') + "\nQ: " + std::string(39, 'q') + "\nA: a\nW: b\nW: c\nH: d\n",
         1, "limit is 251"},
        {"Q: q\nA: a\nW: b\nW: c\nH: " + std::string(70, 'h') + "\nH: " + std::string(70, 'h') +
             "\nH: " + std::string(70, 'h') + "\nH: " + std::string(35, 'h') + "\n",
         5, "limit is 247"},
        {"", 1, "no questions"},
        {good + "\n" + good, 7, "same question text as the question at line 1"},
    };
    for (const Case& c : cases) {
        const auto out = diagnose(c.text);
        ASSERT_FALSE(out.empty()) << c.text;
        const auto hit = std::find_if(out.begin(), out.end(), [&](const Diagnostic& d) {
            return d.error && d.message.find(c.part) != std::string::npos;
        });
        ASSERT_NE(hit, out.end()) << c.text << "\nfirst: " << diagnostic_text(out[0]);
        EXPECT_EQ(hit->line, c.line) << diagnostic_text(*hit);
        EXPECT_EQ(
            diagnostic_text(*hit).rfind("level1.txt:" + std::to_string(c.line) + ": error: ", 0),
            0u);
    }
}

// A forgotten blank line between two questions is one error that names it, and the question
// after it is read as a question of its own.
TEST(BankSource, AMissingBlankLineBetweenQuestionsIsOneErrorNamingTheCause) {
    SourceLevel level;
    const std::string second = "Q: Second?\nA: a\nW: b\nW: c\nH: d\n";
    for (const std::string& between : {std::string(), std::string("# area: processes\n")}) {
        SCOPED_TRACE(between);
        const auto out = diagnose(good + between + second, &level);
        ASSERT_EQ(out.size(), 1u) << diagnostic_text(out[0]);
        EXPECT_EQ(diagnostic_text(out[0]),
                  "level1.txt:" + std::to_string(between.empty() ? 6 : 7) +
                      ": error: a new question starts here without a blank line before it: "
                      "questions must be separated by a blank line");
        ASSERT_EQ(level.questions.size(), 2u);
        EXPECT_EQ(level.questions[1].question.text, "Second?");
        EXPECT_EQ(level.questions[1].area, between.empty() ? "" : "processes");
    }
}

// A question lacking a part, glued to the next: the missing blank line and the missing part are
// both named, and the next question is not blamed for the first one's lines. A Q: line that only
// splits one question's text still says so.
TEST(BankSource, AQuestionLackingAPartGluedToTheNextNamesBothFaults) {
    struct Case {
        std::string first;
        std::vector<std::string> expected; // every diagnostic, as check prints it
    };
    const std::string second = "Q: Second?\nA: a\nW: b\nW: c\nH: d\n";
    const std::string glued = "level1.txt:5: error: a new question starts here without a blank "
                              "line before it: questions must be separated by a blank line";
    for (const Case& c : std::vector<Case>{
             {"Q: First?\nW: b\nW: c\nH: d\n",
              {glued, "level1.txt:1: error: the question has no A: line (the right answer)"}},
             {"Q: First?\nA: a\nW: b\nW: c\n",
              {glued, "level1.txt:1: error: the question has no H: line (the hint)"}},
             {"Q: First?\nA: a\nW: b\nH: d\n",
              {glued, "level1.txt:1: error: the question needs two W: lines (wrong answers)"}}}) {
        SCOPED_TRACE(c.first);
        SourceLevel level;
        const auto out = diagnose(c.first + second, &level);
        std::vector<std::string> shown;
        for (const Diagnostic& d : out) shown.push_back(diagnostic_text(d));
        EXPECT_EQ(shown, c.expected);
        ASSERT_EQ(level.questions.size(), 2u);
        EXPECT_EQ(level.questions[1].question.text, "Second?");
        EXPECT_EQ(level.questions[1].question.choices[1], "a");
    }
    const auto split = diagnose("Q: First\nA: a\nQ: more?\nW: b\nW: c\nH: d\n");
    ASSERT_EQ(split.size(), 1u);
    EXPECT_EQ(diagnostic_text(split[0]),
              "level1.txt:3: error: the Q: lines of a question must follow one another");
}

// Two faults of one kind on one line are one error; faults of different kinds stay apart.
TEST(BankSource, OneErrorForEachKindOfFaultOnALine) {
    auto out = diagnose("Q: q\nA: a\nW: a@b@c\nW: c\nH: d\n");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].line, 3);
    out = diagnose("Q: q\nA: a\nW: b@c`d`\nW: c\nH: Zip and Zap\n");
    ASSERT_EQ(out.size(), 3u);
    EXPECT_NE(out[0].message.find("\"@\""), std::string::npos);
    EXPECT_NE(out[1].message.find("\"`\""), std::string::npos);
    EXPECT_NE(out[2].message.find("shows it as a line break"), std::string::npos);
    EXPECT_EQ(out[2].line, 5);
}

// The three characters the bank's format reserves: each message says what to write in the text
// instead, word by word, and suggests no line break that was never meant.
TEST(BankSource, AReservedCharacterSaysWhatToWriteInstead) {
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"Q: Which mesh protocol is Z-Wave?\nA: a\nW: b\nW: c\nH: d\n",
         "an upper-case Z cannot be used in a question or hint: the drill shows it as a line "
         "break; write a lower-case z (\"z-Wave\" for \"Z-Wave\")"},
        {"Q: q\nA: a\nW: b\nW: c\nH: Zip and Zap\n",
         "an upper-case Z cannot be used in a question or hint: the drill shows it as a line "
         "break; write a lower-case z (\"zip\" for \"Zip\", \"zap\" for \"Zap\")"},
        {"Q: q\nA: a\nW: b\nW: c\nH: Mail (user@host).\n",
         "\"@\" cannot be used: the bank separates a question's fields with it; write \"at\" in "
         "its place (\"user at host\" for \"user@host\")"},
        {"Q: q\nA: it`s\nW: b\nW: c\nH: d\n",
         "\"`\" cannot be used: the bank's code table marks its inner nodes with it; write an "
         "apostrophe in its place (\"it's\" for \"it`s\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto out = diagnose(c.text);
        ASSERT_EQ(out.size(), 1u) << diagnostic_text(out[0]);
        EXPECT_EQ(out[0].message, c.message);
        EXPECT_EQ(out[0].message.find("Q: line"), std::string::npos);
    }
    EXPECT_TRUE(diagnose("Q: q\nA: Zone\nW: b\nW: c\nH: d\n").empty())
        << "Z in a choice is a letter";
}

TEST(BankSource, LimitsHoldExactlyAtTheirValue) {
    const std::string longest_text = "Q: " + std::string(251, 'q') + "\nA: a\nW: b\nW: c\nH: d\n";
    auto out = diagnose(longest_text);
    for (const Diagnostic& d : out) EXPECT_FALSE(d.error) << diagnostic_text(d);
    out = diagnose("Q: q\nA: " + std::string(68, 'a') + "\nW: b\nW: c\nH: d\n");
    EXPECT_TRUE(out.empty());
    out = diagnose("Q: q\nA: a\nW: b\nW: c\nH: " + std::string(247, 'h') + "\n");
    for (const Diagnostic& d : out) EXPECT_FALSE(d.error) << diagnostic_text(d);
}

TEST(BankSource, LevelOfMoreThan300IsAnError) {
    std::string text;
    for (int i = 1; i <= 301; ++i)
        text += "Q: q" + std::to_string(i) + "\nA: a\nW: b\nW: c\nH: d\n\n";
    const auto out = diagnose(text);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].line, 1 + 300 * 6);
    EXPECT_NE(out[0].message.find("301 questions"), std::string::npos);
}

TEST(BankSource, WarningsForWhatWillNotFitAScreen) {
    expect_only("Q: a\nQ: b\nQ: c\nA: a\nW: b\nW: c\nH: d\n", 1, false,
                "2 line breaks: it will not fit the screen of Dezide Ziz Izaz");
    expect_only("Q: a\nQ: b\nQ: c\nQ: d\nA: a\nW: b\nW: c\nH: d\n", 1, false,
                "Bomber, Dezide Ziz Izaz");
    expect_only("Q: " + std::string(81, 'q') + "\nA: a\nW: b\nW: c\nH: d\n", 1, false,
                "wrap past 80 columns");
    expect_only("Q: q\nA: a\nW: " + std::string(69, 'b') + "\nW: c\nH: d\n", 3, false,
                "runs under the submarine");
    expect_only("Q: q\nA: a\nW: b\nW: c\nH: " + std::string(75, 'h') + "\n", 5, false,
                "hint will wrap");
    EXPECT_TRUE(diagnose("Q: " + std::string(80, 'q') + "\nA: a\nW: b\nW: c\nH: d\n").empty());
}

namespace {

// A level of count questions spread over the first area_count areas, each question its own
// text, right answers the longest in every fifth question.
SourceLevel strict_level(int level, int count, int area_count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "# area: " + question_areas()[static_cast<std::size_t>(i % area_count)] + "\n";
        text += "Q: Level " + std::to_string(level) + " question " + std::to_string(i) + "\n";
        text += i % 5 == 0 ? "A: a longer one\n" : "A: short\n";
        text += "W: medium one\nW: medium two\nH: hint\n\n";
    }
    std::vector<Diagnostic> out;
    SourceLevel parsed =
        parse_level_source("level" + std::to_string(level) + ".txt", level, text, out);
    EXPECT_TRUE(out.empty());
    return parsed;
}

std::vector<Diagnostic> strict(const std::array<SourceLevel, level_count>& levels) {
    std::vector<Diagnostic> out;
    check_strict(levels, out);
    return out;
}

bool mentions(const std::vector<Diagnostic>& out, const std::string& part) {
    return std::any_of(out.begin(), out.end(), [&](const Diagnostic& d) {
        return d.error && d.message.find(part) != std::string::npos;
    });
}

} // namespace

TEST(BankSourceStrict, AWellMadeBankPasses) {
    std::array<SourceLevel, level_count> levels;
    for (int l = 1; l <= 4; ++l) levels[l - 1] = strict_level(l, 75, 15);
    const auto out = strict(levels);
    EXPECT_TRUE(out.empty()) << diagnostic_text(out[0]);
}

// What concerns the whole bank names the source folder and no line; counts of one are singular.
TEST(BankSourceStrict, BankWideFindingsHaveNoLineAndCountInGoodEnglish) {
    std::array<SourceLevel, level_count> levels;
    for (int l = 1; l <= 4; ++l) {
        levels[l - 1] = strict_level(l, 75, 15);
        levels[l - 1].file = "src/level" + std::to_string(l) + ".txt";
    }
    for (auto& level : levels)
        for (auto& q : level.questions)
            if (q.area == "deadlock") q.area = "storage";
    levels[2].questions[0].area = "deadlock";
    const auto out = strict(levels);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(diagnostic_text(out[0]),
              "src: error: area deadlock has 1 question in the bank; at least 12");

    levels[0].questions.resize(1);
    levels[0].questions[0].area = "processes";
    const auto one = strict(levels);
    ASSERT_TRUE(mentions(one, "level 1 has 1 question;")) << diagnostic_text(one[0]);
    EXPECT_TRUE(mentions(one, "level 1 touches 1 area of the bank's 15; at least 10"));
}

// A bank of another subject is held to the areas its own "# area:" lines name: two thirds of them
// in every level and 12 questions each; a bank without a subject line is one on operating
// systems and keeps the shipped bank's fifteen.
TEST(BankSourceStrict, AnotherSubjectsAreasAreThoseItsBankNames) {
    const std::vector<std::string> own = {"routing",    "switching", "transport",
                                          "addressing", "security",  "wireless"};
    const auto level_of = [&](int level, int count, std::size_t area_count) {
        std::string text = level == 1 ? "# subject: Computer networks\n\n" : "";
        for (int i = 0; i < count; ++i) {
            text += "# area: " + own[static_cast<std::size_t>(i) % area_count] + "\n";
            text += "Q: Level " + std::to_string(level) + " question " + std::to_string(i) + "\n";
            text += i % 5 == 0 ? "A: a longer one\n" : "A: short\n";
            text += "W: medium one\nW: medium two\nH: hint\n\n";
        }
        std::vector<Diagnostic> out;
        return parse_level_source("level" + std::to_string(level) + ".txt", level, text, out);
    };
    std::array<SourceLevel, level_count> levels;
    for (int l = 1; l <= 4; ++l) levels[l - 1] = level_of(l, 75, own.size());
    ASSERT_EQ(levels[0].subject, "Computer networks");
    EXPECT_EQ(bank_areas(levels), own);
    EXPECT_TRUE(strict(levels).empty()) << diagnostic_text(strict(levels).front());

    auto narrow = levels;
    narrow[2] = level_of(3, 75, 3);
    EXPECT_TRUE(mentions(strict(narrow), "level 3 touches 3 areas of the bank's 6; at least 4"));

    auto misspelt = levels;
    misspelt[1].questions[7].area = "routeing";
    const auto out = strict(misspelt);
    EXPECT_TRUE(mentions(out, "area routeing has 1 question in the bank; at least 12"));
    EXPECT_FALSE(mentions(out, "unknown area"));

    auto operating_systems = levels;
    operating_systems[0].subject.clear();
    EXPECT_EQ(bank_areas(operating_systems), question_areas());
    EXPECT_TRUE(mentions(strict(operating_systems), "unknown area \"routing\""));
}

// A choice's or a hint line's fault is reported at its own line, where the teacher mends it.
TEST(BankSourceStrict, ChoiceAndHintFindingsNameTheirOwnLine) {
    std::vector<Diagnostic> out;
    std::array<SourceLevel, level_count> levels;
    for (int l = 1; l <= 4; ++l) levels[l - 1] = strict_level(l, 75, 15);
    levels[0] =
        parse_level_source("level1.txt", 1,
                           "# area: processes\nQ: q\nA: a\nW: neither\nW: " + std::string(61, 'c') +
                               "\nH: h\nH: " + std::string(79, 'h') + "\n",
                           out);
    check_strict(levels, out);
    const auto at = [&](const std::string& part) {
        for (const Diagnostic& d : out)
            if (d.message.find(part) != std::string::npos) return d.line;
        return -1;
    };
    EXPECT_EQ(at("stand alone"), 4);
    EXPECT_EQ(at("at most 60"), 5);
    EXPECT_EQ(at("line 2 of the hint"), 7);
}

TEST(BankSourceStrict, EachRuleIsReported) {
    std::array<SourceLevel, level_count> base;
    for (int l = 1; l <= 4; ++l) base[l - 1] = strict_level(l, 75, 15);

    auto levels = base;
    levels[1].questions.resize(74);
    EXPECT_TRUE(mentions(strict(levels), "level 2 has 74 questions"));

    levels = base;
    levels[2] = strict_level(3, 80, 9);
    EXPECT_TRUE(mentions(strict(levels), "level 3 touches 9 areas"));

    levels = base;
    levels[0].questions[3].area = "";
    EXPECT_TRUE(mentions(strict(levels), "# area: NAME"));
    levels[0].questions[3].area = "scheduling";
    EXPECT_TRUE(mentions(strict(levels), "unknown area \"scheduling\""));

    levels = base;
    for (auto& level : levels)
        for (auto& q : level.questions)
            if (q.area == "deadlock") q.area = "storage";
    EXPECT_TRUE(mentions(strict(levels), "area deadlock has 0 questions"));

    levels = base;
    // 15 of 75 to begin with; 15 more make 30 (40 %, allowed), one more is too many.
    for (int i = 1, made = 0; made < 15; ++i)
        if (i % 5 != 0) levels[3].questions[i].question.choices[1] = "a longer one", ++made;
    EXPECT_FALSE(mentions(strict(levels), "longest choice"));
    levels[3].questions[74].question.choices[1] = "a longer one";
    EXPECT_TRUE(mentions(strict(levels), "longest choice in 31 of 75"));

    levels = base;
    levels[2].questions[5].question.text = levels[0].questions[5].question.text;
    EXPECT_TRUE(mentions(strict(levels), "same question text as level1.txt:"));

    for (const std::string phrase :
         {"All of the above", "none of the above", "Both", "neither", "a and B", "all of these"}) {
        levels = base;
        levels[0].questions[0].question.choices[2] = "maybe " + phrase + ".";
        EXPECT_TRUE(mentions(strict(levels), "each choice must stand alone")) << phrase;
    }
    levels = base;
    levels[0].questions[0].question.choices[2] = "Bothwell and neithers";
    EXPECT_FALSE(mentions(strict(levels), "stand alone")) << "whole words only";

    levels = base;
    levels[0].questions[0].question.choices[3] = std::string(61, 'x');
    EXPECT_TRUE(mentions(strict(levels), "at most 60"));
    levels = base;
    levels[0].questions[0].text_lines = {"a", "b", "c"};
    EXPECT_TRUE(mentions(strict(levels), "3 lines; at most 2"));
    levels = base;
    levels[0].questions[0].text_lines = {std::string(80, 'x')};
    EXPECT_TRUE(mentions(strict(levels), "at most 79"));
    levels[0].questions[0].text_lines = {std::string(80, 'x'), std::string(80, 'y')};
    const auto out = strict(levels);
    EXPECT_EQ(std::count_if(out.begin(), out.end(),
                            [](const Diagnostic& d) {
                                return d.message.find("at most 79") != std::string::npos;
                            }),
              1)
        << "two equally long lines are one finding";
    levels = base;
    levels[0].questions[0].hint_lines = {std::string(69, 'x')};
    EXPECT_TRUE(mentions(strict(levels), "line 1 of the hint is 69 characters; at most 68"));
    levels = base;
    levels[0].questions[0].hint_lines = {"a", std::string(79, 'x')};
    EXPECT_TRUE(mentions(strict(levels), "line 2 of the hint is 79 characters; at most 78"));
    levels[0].questions[0].hint_lines = {"a", "b", "c", "d"};
    EXPECT_TRUE(mentions(strict(levels), "4 lines; at most 3"));
}

namespace {

// The give-away warnings for one level-1 source text, as "line: message".
std::vector<std::string> giveaways(const std::string& text) {
    std::vector<Diagnostic> out;
    std::array<SourceLevel, level_count> levels;
    levels[0] = parse_level_source("level1.txt", 1, text, out);
    EXPECT_FALSE(has_errors(out)) << diagnostic_text(out[0]);
    out.clear();
    check_giveaways(levels, out);
    std::vector<std::string> found;
    for (const Diagnostic& d : out)
        if (d.message.rfind("give-away: ", 0) == 0) {
            EXPECT_FALSE(d.error) << diagnostic_text(d);
            EXPECT_EQ(d.file, "level1.txt");
            found.push_back(std::to_string(d.line) + ": " + d.message.substr(11));
        }
    return found;
}

const std::string seek_time = "Q: What is seek time on a hard disk?\n"
                              "A: Time to move the head to the right track\n"
                              "W: Time for the sector to rotate under the head\n"
                              "W: Time to transfer the data once it is found\n";

} // namespace

TEST(BankSourceStrict, GiveAwayWarnings) {
    struct Case {
        const char* what;
        std::string source;
        std::vector<std::string> found; // "line: message part"
    };
    const std::string moved = "a word of the right answer that the question and the wrong "
                              "answers lack";
    const std::vector<Case> cases = {
        {"a hint naming the answer's word, another form of it",
         seek_time + "H: It is the mechanical\nH: movement of the arm.\n",
         {"6: the hint says \"movement\", " + moved}},
        {"silenced, with a reason, between the area comment and the question",
         "# area: io-and-disks\n# giveaway: ok the arm is named in no choice\n" + seek_time +
             "H: It is the mechanical movement of the arm.\n",
         {}},
        {"silenced among the comments above",
         "# giveaway: ok\n# area: io-and-disks\n" + seek_time + "H: The arm's movement.\n",
         {}},
        {"a blank line parts the silencing comment from the question",
         "# giveaway: ok\n\n" + seek_time + "H: The arm's movement.\n",
         {"7: the hint says \"movement\""}},
        {"not silenced by a comment that only starts like it",
         "# giveaway: okay\n" + seek_time + "H: The arm's movement.\n",
         {"6: the hint says \"movement\""}},
        {"stop words, short words and words common to every topic",
         seek_time + "H: It is about to be done: the kernel is on its way.\n",
         {}},
        {"a word a wrong answer shares",
         "Q: What is seek time?\nA: Time to move the head\nW: Time to move the platter\n"
         "W: Time to transfer data\nH: A movement of the arm.\n",
         {}},
        {"a word the question has",
         "Q: What does it cost to move the head of a hard disk?\nA: Time to move the head\n"
         "W: Nothing at all\nW: A rotation of the disk\nH: A movement takes milliseconds.\n",
         {}},
        {"several words on the second line, named once each, case ignored",
         "Q: What does an initramfs hold?\nA: An early root file system\nW: The kernel\n"
         "W: The boot loader's menu\nH: Drivers, so that\nH: the Root File System and its "
         "roots can be reached.\n",
         {"6: the hint says \"Root\", \"File\" and \"System\", words"}},
        {"plural -ies and -es, doubled consonants, -eed kept whole",
         "Q: What is the convoy effect?\nA: Caches of stopped policies at full speed\n"
         "W: A hole\nW: A gap\nH: Caching, stopping, a policy, speeds.\n",
         {"5: the hint says \"Caching\", \"stopping\", \"policy\" and \"speeds\""}},
        {"the right answer alone echoes the question",
         "Q: What is memory that a program allocates and never frees called?\n"
         "A: A memory leak\nW: A page fault\nW: A dangling pointer\nH: It grows over time.\n",
         {"2: the right answer is the only choice that shares a word with the question "
          "(\"memory\")"}},
        {"a wrong answer echoes the question too",
         "Q: What is memory that a program allocates and never frees called?\n"
         "A: A memory leak\nW: A page fault\nW: A dangling program\nH: It grows over time.\n",
         {}},
        {"a hint ruling out a wrong answer by name",
         "Q: You press Ctrl-C in a terminal. Who gets SIGINT?\n"
         "A: The foreground process group\nW: The last process\nW: Only the shell\n"
         "H: The terminal driver, not the shell, sends it.\n",
         {"5: the hint says \"not the shell\", ruling out a wrong answer by name"}},
        {"a hint speaking of the other two",
         "Q: Which memory keeps its data without power?\nA: Flash\nW: DRAM\nW: SRAM\n"
         "H: The other two kinds lose their contents.\n",
         {"5: the hint speaks of the other choices"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> found = giveaways(c.source);
        ASSERT_EQ(found.size(), c.found.size()) << (found.empty() ? "" : found[0]);
        for (std::size_t i = 0; i < found.size(); ++i)
            EXPECT_EQ(found[i].rfind(c.found[i], 0), 0u) << found[i];
    }
    SourceLevel parsed;
    diagnose("# area: storage\n# giveaway: ok\n" + good, &parsed);
    EXPECT_EQ(parsed.questions[0].area, "storage");
    EXPECT_TRUE(parsed.questions[0].giveaway_ok);
}
