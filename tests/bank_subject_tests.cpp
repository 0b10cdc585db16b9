// A bank of another subject: the "# subject:" line of its source, the file that carries it beside
// the five bank files, and the screens that name it; its own exercises for the completion
// screens, from exercises.txt to the bank's file and back. A bank without them shows the shipped
// texts.
#include "bank/bank_format.h"
#include "support/bank_fixture.h"
#include "support/command_run.h"
#include "support/file_text.h"
#include "support/headless_run.h"
#include "tools/source/bank_source.h"

#include "shell/start_up.h"
#include "shell/title_screens.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string one_question = "Q: Which layer routes packets?\nA: The network layer\n"
                                 "W: The link layer\nW: The session layer\nH: Think of IP.\n";

// A source folder of one question a level; level 1 starts with `top`.
std::string make_source(const std::string& top) {
    const std::string directory = make_temporary_directory();
    for (int level = 1; level <= 4; ++level)
        write_file(directory + "/level" + std::to_string(level) + ".txt",
                   (level == 1 ? top : "") + one_question);
    return directory;
}

TEST(SubjectFile, NamesTheFirstLineWithoutControlCharactersCutToTheLimit) {
    struct Case {
        std::string bytes;
        std::string subject;
    };
    const Case cases[] = {
        {"Computer networks\n", "Computer networks"},
        {"  Computer networks  \r\nsecond line\n", "Computer networks"},
        {"Tab\there", "Tabhere"},
        {std::string(40, 'x') + "\n", std::string(subject_limit, 'x')},
        {"\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(parse_subject(c.bytes), c.subject);
    }
}

TEST(SubjectSource, OneLineAtTheTopOfLevel1NamesTheSubject) {
    struct Case {
        const char* what;
        int level;
        std::string text;
        std::string subject; // code page 437
        std::string diagnostic;
        bool error;
    };
    const std::string longest(subject_limit, 'n');
    const Case cases[] = {
        {"first line", 1, "# subject: Computer networks\n\n" + one_question, "Computer networks",
         "", false},
        {"among the comments on top", 1, "# For year 2\n#subject:Réseaux\n" + one_question,
         "R\x82seaux", "", false},
        {"as long as fits", 1, "# subject: " + longest + "\n" + one_question, longest, "", false},
        {"too long", 1, "# subject: " + longest + "s\n" + one_question, longest + "s",
         "level1.txt:1: error: the subject is 35 characters long; the title screen has room for 34",
         true},
        {"empty", 1, "# subject:\n" + one_question, "",
         "level1.txt:1: error: the subject line names no subject", true},
        {"outside code page 437", 1, "# subject: Net€\n" + one_question, "Net",
         "level1.txt:1: error: character U+20AC is not in code page 437", true},
        {"after the first question", 1, one_question + "\n# subject: Networks\n", "",
         "level1.txt:7: warning: a subject line counts only once, at the top of level1.txt "
         "before its first question; this one is ignored",
         false},
        {"a second one", 1, "# subject: Networks\n# subject: Routing\n" + one_question, "Networks",
         "level1.txt:2: warning: a subject line counts only once", false},
        {"in another level", 2, "# subject: Networks\n" + one_question, "",
         "level2.txt:1: warning: a subject line counts only once", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Diagnostic> diagnostics;
        const SourceLevel level = parse_level_source("level" + std::to_string(c.level) + ".txt",
                                                     c.level, c.text, diagnostics);
        EXPECT_EQ(level.subject, c.subject);
        EXPECT_EQ(level.questions.size(), 1u);
        if (c.diagnostic.empty()) {
            EXPECT_TRUE(diagnostics.empty()) << diagnostic_text(diagnostics.front());
        } else {
            ASSERT_EQ(diagnostics.size(), 1u);
            EXPECT_EQ(diagnostic_text(diagnostics.front()).rfind(c.diagnostic, 0), 0u)
                << diagnostic_text(diagnostics.front());
            EXPECT_EQ(diagnostics.front().error, c.error);
        }
    }
}

// pack carries the subject in a sixth file and leaves the five as they would be without it;
// unpack writes the line back; a later pack without a subject takes the file away.
TEST(SubjectSource, PackCarriesItBesideTheFiveFilesAndUnpackWritesItBack) {
    const std::string plain = make_source("");
    const std::string with_subject = make_source("# subject: Computer networks\n");
    const std::string plain_bank = make_temporary_directory();
    const std::string bank = make_temporary_directory();
    ASSERT_EQ(run_bank_tool("pack '" + plain + "' '" + plain_bank + "'").exit_code, 0);
    const CommandRun packed = run_bank_tool("pack '" + with_subject + "' '" + bank + "'");
    ASSERT_EQ(packed.exit_code, 0) << packed.output;

    EXPECT_FALSE(fs::exists(plain_bank + "/" + subject_file_name));
    EXPECT_EQ(read_file(bank + "/" + subject_file_name), "Computer networks\n");
    for (const char* name : bank_file_names)
        EXPECT_EQ(read_file(bank + "/" + name), read_file(plain_bank + "/" + name)) << name;

    const std::string unpacked = make_temporary_directory();
    ASSERT_EQ(run_bank_tool("unpack '" + bank + "' '" + unpacked + "'").exit_code, 0);
    const std::string level1 = read_file(unpacked + "/level1.txt");
    EXPECT_EQ(level1.rfind("# subject: Computer networks\n# Question bank, level 1", 0), 0u)
        << level1;
    EXPECT_EQ(read_file(unpacked + "/level2.txt").find("subject"), std::string::npos);
    const std::string repacked = make_temporary_directory();
    ASSERT_EQ(run_bank_tool("pack '" + unpacked + "' '" + repacked + "'").exit_code, 0);
    EXPECT_EQ(read_file(repacked + "/" + subject_file_name), "Computer networks\n");

    ASSERT_EQ(run_bank_tool("pack '" + plain + "' '" + bank + "'").exit_code, 0);
    EXPECT_FALSE(fs::exists(bank + "/" + subject_file_name));
    const std::string unpacked_plain = make_temporary_directory();
    ASSERT_EQ(run_bank_tool("unpack '" + bank + "' '" + unpacked_plain + "'").exit_code, 0);
    EXPECT_EQ(read_file(unpacked_plain + "/level1.txt").find("subject"), std::string::npos);
}

TEST(SubjectSource, CheckReportsOneTooLongAndPackWritesNothing) {
    const std::string source = make_source("# subject: " + std::string(35, 'n') + "\n");
    const CommandRun check = run_bank_tool("check '" + source + "'");
    EXPECT_EQ(check.exit_code, 1);
    EXPECT_NE(check.output.find("level1.txt:1: error: the subject is 35 characters long"),
              std::string::npos)
        << check.output;
    const std::string bank = make_temporary_directory();
    EXPECT_EQ(run_bank_tool("pack '" + source + "' '" + bank + "'").exit_code, 1);
    EXPECT_TRUE(fs::is_empty(bank));
}

// The screens that name the subject, for the shipped one and for a bank's own: as written on the
// title screen, in capitals on the second, in capitals with hyphens on the main menu.
TEST(SubjectScreens, NameTheBanksSubjectInTheSamePlaces) {
    struct Case {
        std::string subject;
        std::string title_row;
        std::string second_title_row;
        std::string menu_row;
    };
    const std::string longest = "Data structures and algorithms 101"; // 34 characters
    const Case cases[] = {
        {"", "    It`s important to know this Operating Systems exercise has",
         "             KELDA Drill:   OPERATING SYSTEMS Games",
         "subject:  ->>   OPERATING-SYSTEMS  << -"},
        {"Computer networks", "    It`s important to know this Computer networks exercise has",
         "             KELDA Drill:   COMPUTER NETWORKS Games",
         "subject:  ->>   COMPUTER-NETWORKS  << -"},
        {"R\x82seaux \xA0 \x87"
         "a",
         "    It`s important to know this R\x82seaux \xA0 \x87"
         "a exercise has",
         "             KELDA Drill:   R\x90SEAUX \xA0 \x80"
         "A Games",
         "subject:  ->>   R\x90SEAUX-\xA0-\x80"
         "A  << -"},
        {longest, "    It`s important to know this " + longest + " exercise has",
         "             KELDA Drill:   DATA STRUCTURES AND ALGORITHMS 101 Games",
         "subject:  ->>   DATA-STRUCTURES-AND-ALGORITHMS-101  << -"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject);
        console_start_headless();
        auto run = make_started_run();
        DrillState* state = &run->drill;
        state->bank.subject = c.subject;

        script_key('k');
        ASSERT_EQ(run_headless([&] { title_screen(*state); }).end, RunEnd::returned);
        EXPECT_EQ(screen_row_trimmed(5), c.title_row);
        // The layout below is the same: no line ran over the width of the screen.
        EXPECT_EQ(screen_row_trimmed(24), "Press any key to continue");

        console_start_headless();
        script_key('k');
        ASSERT_EQ(run_headless([&] { second_title_screen(*state); }).end, RunEnd::returned);
        EXPECT_EQ(screen_row_trimmed(1), c.second_title_row);
        EXPECT_EQ(screen_row_trimmed(24), "Press any key to continue");

        console_start_headless();
        script_key('M');
        run_headless([&] { main_menu(*run); });
        EXPECT_EQ(screen_row_trimmed(8), c.menu_row);
    }
}

// The program reads the subject file of the bank it starts in: the screens and the one praise
// line that names the subject show it; without the file they show the shipped texts.
TEST(SubjectScreens, TheProgramTakesItFromTheBanksSubjectFile) {
    for (const bool with_subject : {false, true}) {
        SCOPED_TRACE(with_subject);
        const std::string directory = make_temporary_directory();
        write_test_bank(directory, simple_questions(1));
        if (with_subject) write_file(directory + "/" + subject_file_name, "Computer networks\n");
        ScopedWorkingDirectory cd(directory);
        console_start_headless();
        for (int key = 0; key < 3; ++key) script_key(' ', 10u * static_cast<unsigned>(key));
        auto state = std::make_unique<DrillState>();
        ASSERT_EQ(run_whole_program(*state).end, RunEnd::script_exhausted);
        EXPECT_EQ(screen_row_trimmed(8), with_subject ? "subject:  ->>   COMPUTER-NETWORKS  << -"
                                                      : "subject:  ->>   OPERATING-SYSTEMS  << -");
        EXPECT_EQ(state->feedback.praise_lines[1][7], with_subject
                                                          ? "Nifty Computer networks response"
                                                          : "Nifty Operating System response");
    }
}

// The bank's exercises file: lines cut to what a screen row holds, control characters and
// trailing spaces gone, runs of empty lines one break, and what the writer writes read back.
TEST(ExercisesFile, ReadsExercisesBetweenEmptyLinesCutToWhatTheScreensHold) {
    const std::string long_line(90, 'x');
    std::string forty_one;
    for (int i = 1; i <= 41; ++i) forty_one += std::to_string(i) + ".\n\n";
    std::string nineteen_lines;
    for (int i = 1; i <= 19; ++i) nineteen_lines += "line " + std::to_string(i) + "\n";
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t count;
        std::vector<std::string> first;
    };
    const Case cases[] = {
        {"two",
         "1. Trace a packet\n   through a router.\n\n2. Subnet a /24.\n",
         2,
         {"1. Trace a packet", "   through a router."}},
        {"empty lines and carriage returns", "\r\n\n1. One\r\n  \n\n\n2. Two\n", 2, {"1. One"}},
        {"control characters and trailing spaces", "1.\tTabbed   \x07\n", 1, {"1.Tabbed"}},
        {"a long line", long_line + "\n", 1, {std::string(exercise_line_limit, 'x')}},
        {"a long exercise", nineteen_lines, 1, {}},
        {"too many", forty_one, exercise_count_limit, {"1."}},
        {"nothing", "\n\n", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Exercises exercises = parse_exercises(c.bytes);
        ASSERT_EQ(exercises.size(), c.count);
        if (!c.first.empty()) {
            EXPECT_EQ(exercises.front(), c.first);
        }
        for (const auto& exercise : exercises) {
            EXPECT_LE(exercise.size(), exercise_lines_limit);
            for (const std::string& line : exercise) EXPECT_LE(line.size(), exercise_line_limit);
        }
        EXPECT_EQ(parse_exercises(exercises_file_text(exercises)), exercises) << "round trip";
    }
}

// exercises.txt in a source folder: every fault is an error at its line, as the screens could
// not show it.
TEST(ExercisesSource, WhatTheScreensCannotHoldIsAnErrorAtItsLine) {
    std::string nineteen_lines = "# Week 3\n\n";
    for (int i = 1; i <= 19; ++i) nineteen_lines += "line " + std::to_string(i) + "\n";
    std::string forty_one;
    for (int i = 1; i <= 41; ++i) forty_one += std::to_string(i) + ". An exercise\n\n";
    struct Case {
        const char* what;
        std::string text;
        std::size_t count;
        std::string diagnostic; // the first, or none
    };
    const Case cases[] = {
        {"two with a comment", "# For year 2\n1. Ping a host\n   and time it.\n\n2. Réseau\n", 2,
         ""},
        {"a line too long", "1. " + std::string(76, 'x') + "\n", 1,
         "exercises.txt:1: error: the line is 79 characters; the completion screens have room "
         "for 78"},
        {"an exercise too long", nineteen_lines, 1,
         "exercises.txt:3: error: the exercise has 19 lines; a completion screen has room for 18"},
        {"too many exercises", forty_one, 41,
         "exercises.txt:81: error: more than 40 exercises; the completion screens show at most 40"},
        {"outside code page 437", "1. Send €5\n", 1,
         "exercises.txt:1: error: character U+20AC is not in code page 437"},
        {"a tab", "1.\tRoute\n", 1,
         "exercises.txt:1: error: character U+0009 (a control character) is not in code page 437"},
        {"nothing but comments", "# none yet\n", 0,
         "exercises.txt: warning: no exercise in the file: the bank gets none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Diagnostic> diagnostics;
        const Exercises exercises = parse_exercises_source("exercises.txt", c.text, diagnostics);
        EXPECT_EQ(exercises.size(), c.count);
        if (c.diagnostic.empty()) {
            EXPECT_TRUE(diagnostics.empty()) << diagnostic_text(diagnostics.front());
        } else {
            ASSERT_FALSE(diagnostics.empty());
            EXPECT_EQ(diagnostic_text(diagnostics.front()), c.diagnostic);
        }
    }
    std::vector<Diagnostic> none;
    EXPECT_EQ(parse_exercises_source("exercises.txt", "1. Réseau\n", none).front().front(),
              "1. R\x82seau")
        << "in code page 437";
}

// pack carries exercises.txt into the bank's exercises file, leaving the other files as they
// would be without it; check and pack say the subject and the exercises they found; unpack
// writes the file back; a pack without it takes the bank's file away.
TEST(ExercisesSource, PackCarriesThemBesideTheBankAndCheckAndPackSayWhatTheyFound) {
    const std::string plain = make_source("");
    const std::string source = make_source("# subject: Computer networks\n");
    write_file(source + "/exercises.txt",
               "1. Trace a packet\n   through a router.\n\n2. Subnet.\n");
    const CommandRun check = run_bank_tool("check '" + source + "'");
    EXPECT_EQ(check.exit_code, 0);
    EXPECT_NE(check.output.find(": 4 questions, no errors; subject: Computer networks, 2 "
                                "exercises for the completion screens\n"),
              std::string::npos)
        << check.output;
    EXPECT_NE(run_bank_tool("check '" + plain + "'")
                  .output.find(": 4 questions, no errors; subject: operating systems (no subject "
                               "line)\n"),
              std::string::npos);

    const std::string plain_bank = make_temporary_directory();
    const std::string bank = make_temporary_directory();
    ASSERT_EQ(run_bank_tool("pack '" + plain + "' '" + plain_bank + "'").exit_code, 0);
    const CommandRun packed = run_bank_tool("pack '" + source + "' '" + bank + "'");
    ASSERT_EQ(packed.exit_code, 0) << packed.output;
    EXPECT_NE(packed.output.find("questions at levels 1 to 4; subject: Computer networks, 2 "
                                 "exercises for the completion screens\n"),
              std::string::npos)
        << packed.output;
    EXPECT_EQ(read_file(bank + "/" + exercises_file_name),
              "1. Trace a packet\n   through a router.\n\n2. Subnet.\n");
    for (const char* name : bank_file_names)
        EXPECT_EQ(read_file(bank + "/" + name), read_file(plain_bank + "/" + name)) << name;

    const std::string unpacked = make_temporary_directory();
    ASSERT_EQ(run_bank_tool("unpack '" + bank + "' '" + unpacked + "'").exit_code, 0);
    std::vector<Diagnostic> diagnostics;
    EXPECT_EQ(parse_exercises_source("exercises.txt", read_file(unpacked + "/exercises.txt"),
                                     diagnostics),
              parse_exercises(read_file(bank + "/" + exercises_file_name)));
    EXPECT_TRUE(diagnostics.empty());

    ASSERT_EQ(run_bank_tool("pack '" + plain + "' '" + bank + "'").exit_code, 0);
    EXPECT_FALSE(fs::exists(bank + "/" + exercises_file_name));
    ASSERT_EQ(run_bank_tool("unpack '" + bank + "' '" + unpacked + "'").exit_code, 0);
    EXPECT_FALSE(fs::exists(unpacked + "/exercises.txt")) << "nor does the unpacked source";

    write_file(source + "/exercises.txt", "1. " + std::string(80, 'x') + "\n");
    const std::string refused = make_temporary_directory();
    const CommandRun too_long = run_bank_tool("pack '" + source + "' '" + refused + "'");
    EXPECT_EQ(too_long.exit_code, 1);
    EXPECT_NE(too_long.output.find("exercises.txt:1: error: the line is 83 characters"),
              std::string::npos)
        << too_long.output;
    EXPECT_TRUE(fs::is_empty(refused));
}

// The program reads the exercises file of the bank it starts in; a pipe of that name is no file
// and holds nothing up.
TEST(ExercisesFile, TheProgramReadsTheBanksFileAndNoPipe) {
    const std::string directory = make_temporary_directory();
    ScopedWorkingDirectory cd(directory);
    QuestionBank bank;
    load_exercises(bank);
    EXPECT_TRUE(bank.exercises.empty());
    write_file(exercises_file_name, "1. Subnet a /24.\n\n2. Trace a route.\n");
    load_exercises(bank);
    EXPECT_EQ(bank.exercises, (Exercises{{"1. Subnet a /24."}, {"2. Trace a route."}}));
    fs::remove(exercises_file_name);
    ASSERT_EQ(::mkfifo(exercises_file_name, 0600), 0);
    load_exercises(bank);
    EXPECT_TRUE(bank.exercises.empty());
}

} // namespace
