// The teacher's results record: what a run collects, what the line holds (and never holds), how
// it is appended, and many programs appending to one file at once.
#include "support/bank_fixture.h"
#include "support/headless_run.h"
#include "support/pty_drill.h"
#include "support/pty_terminal.h"

#include "bank/question_hash.h"
#include "drill/evaluation.h"
#include "drill/run_record.h"
#include "drill/score.h"
#include "games/multiple_choice.h"
#include "settings/secret_word.h"
#include "shell/final_report.h"
#include "shell/results_file.h"
#include "tools/results/results_stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ResultsRecord : public ::testing::Test {
  protected:
    void SetUp() override {
        console_start_headless();
        state = make_started_state();
        const std::string directory = make_temporary_directory();
        write_test_bank(directory, questions);
        load_test_bank(*state, directory);
        clear_screen();
        state->settings.secret_word = "OSPREYWORD";
        state->settings.open_secret_word = "HERONWORD";
    }

    void press(std::string_view codes) {
        for (char code : codes) script_key(static_cast<std::uint8_t>(code), next_key_ms += 1000);
    }

    // Answers with the digits given, each followed by a key at the review prompt, then leaves.
    RunResult play_answers(std::string_view digits) {
        for (char digit : digits) press(std::string{digit, 'n'});
        press("#");
        return run_headless([&] { play_multiple_choice(*state); });
    }

    std::array<std::vector<Question>, 4> questions = simple_questions(5);
    std::unique_ptr<DrillState> state;
    std::uint64_t next_key_ms = 0;
};

TEST_F(ResultsRecord, EachJudgedAnswerNamesItsQuestionAndOutcome) {
    state->results.enabled = true;
    state->settings.target_success_rate = 0.78;
    ASSERT_EQ(play_answers("1\r23").end, RunEnd::returned);

    const std::vector<JudgedAnswer>& answers = state->results.answers;
    ASSERT_EQ(answers.size(), 4u);
    int right = 0, wrong = 0;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(i);
        const JudgedAnswer& a = answers[i];
        ASSERT_GE(a.level, 1);
        ASSERT_LE(a.level, 4);
        ASSERT_GE(a.record, 1);
        ASSERT_LE(a.record, 5);
        // The hash is the one the bank tool computes from the same question's source.
        EXPECT_EQ(a.hash, question_hash(questions[a.level - 1][a.record - 1]));
        EXPECT_EQ(a.format, "multiple choice");
        EXPECT_DOUBLE_EQ(a.target_rate, 0.78);
        if (i == 1) {
            EXPECT_EQ(a.outcome, AnswerOutcome::too_hard);
        }
        // The choice taken, as the bank holds it: 1 is the right one; none for too hard.
        const int expected_choice = a.outcome == AnswerOutcome::right      ? 1
                                    : a.outcome == AnswerOutcome::too_hard ? 0
                                    : a.choice == 3                        ? 3
                                                                           : 2;
        EXPECT_EQ(a.choice, expected_choice);
        // Each answer's key comes a second after the key that brought its question up.
        EXPECT_EQ(a.latency_ms, 1000u);
        // A platform's identifier: the pool (its dot an underscore), record and hash, within
        // SCORM 1.2's identifier characters.
        const std::string id = interaction_id(*state, a);
        std::string pool = state->bank.pools[a.level].file_name;
        std::replace(pool.begin(), pool.end(), '.', '_');
        EXPECT_EQ(id, pool + "-" + std::to_string(a.record) + "-" + question_hash_text(a.hash));
        EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](char ch) {
            return std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_';
        })) << id;
        right += a.outcome == AnswerOutcome::right;
        wrong += a.outcome == AnswerOutcome::wrong;
    }
    EXPECT_EQ(right, state->right_count);
    EXPECT_EQ(right + wrong, state->answered_count);
    EXPECT_EQ(state->answered_count, 3);
    // The run goes on: no end is recorded by answering.
    EXPECT_FALSE(state->results.ending);
}

TEST_F(ResultsRecord, TheLineIsOneRecordThatTheBankToolReadsAndHoldsNoSecret) {
    state->results.enabled = true;
    ASSERT_EQ(play_answers("12").end, RunEnd::returned);
    state->results.answers.front().format = "Dezide Ziz Izaz"; // as that game would record it
    record_run_end(*state, RunEnding::final_report);
    const std::string line =
        run_record_line(*state, "2026-12-20T13:00:00Z", "2026-12-20T13:09:30Z");

    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
    for (const std::string& fragment : std::vector<std::string>{
             "\"start\":\"2026-12-20T13:00:00Z\"", "\"end\":\"2026-12-20T13:09:30Z\"",
             "\"ended_by\":\"final report\"", "\"format\":\"Dezide Ziz Izaz\"",
             "\"format\":\"multiple choice\"", "\"answered\":2",
             "\"score\":" + std::to_string(percentage(state->score_fraction))})
        EXPECT_NE(line.find(fragment), std::string::npos) << fragment << "\n" << line;
    const JudgedAnswer& first = state->results.answers.front();
    EXPECT_NE(line.find("\"pool\":\"" + state->bank.pools[first.level].file_name +
                        "\",\"record\":" + std::to_string(first.record) + ",\"hash\":\"" +
                        question_hash_text(first.hash) + "\""),
              std::string::npos)
        << line;
    for (const std::string& secret :
         {std::string("OSPREYWORD"), std::string("HERONWORD"), state->settings.access_code})
        EXPECT_EQ(line.find(secret), std::string::npos) << secret;

    ResultsTally tally;
    std::vector<Diagnostic> skipped;
    read_results("results.jsonl", line, tally, skipped);
    EXPECT_TRUE(skipped.empty()) << (skipped.empty() ? "" : skipped.front().message);
    EXPECT_EQ(tally.runs, 1);
    EXPECT_EQ(tally.answers, 2);
}

TEST_F(ResultsRecord, NothingIsCollectedWhenNoResultsFileWasAskedFor) {
    ASSERT_EQ(play_answers("1\r2").end, RunEnd::returned);
    record_run_end(*state, RunEnding::final_report);
    EXPECT_TRUE(state->results.answers.empty());
    EXPECT_FALSE(state->results.ending);
}

TEST_F(ResultsRecord, TheFinalReportAndTheLockoutRecordTheirEnd) {
    state->results.enabled = true;
    press("    ");
    ASSERT_EQ(run_headless([&] { final_report(*state); }).end, RunEnd::program_ended);
    EXPECT_EQ(state->results.ending, RunEnding::final_report);

    SetUp();
    state->results.enabled = true;
    AccessCodeEntry access;
    access.entries = 5; // the next wrong code is the sixth
    script_keys("gull\r");
    ASSERT_EQ(run_headless([&] { enter_secret_word(*state, access); }).end, RunEnd::program_ended);
    EXPECT_EQ(state->results.ending, RunEnding::lockout);
    state->results.ending.reset();

    // A right code ends nothing.
    SetUp();
    state->results.enabled = true;
    script_keys(state->settings.access_code + "\rWORD\r");
    access = AccessCodeEntry{};
    ASSERT_EQ(run_headless([&] { enter_secret_word(*state, access); }).end, RunEnd::returned);
    EXPECT_FALSE(state->results.ending);
}

TEST(ResultsFile, AppendsWholeLinesAndReportsAFileThatCannotBeWritten) {
    const std::string directory = make_temporary_directory();
    const std::string path = directory + "/class.jsonl";
    EXPECT_FALSE(append_results_line(path, "{\"a\":1}\n"));
    EXPECT_FALSE(append_results_line(path, "{\"b\":2}\n"));
    EXPECT_EQ(file_text(path), "{\"a\":1}\n{\"b\":2}\n");

    EXPECT_TRUE(append_results_line(directory + "/no/such/folder/r.jsonl", "{}\n"));
    EXPECT_TRUE(append_results_line(directory, "{}\n")) << "a folder";

    // The run goes on after a failure: one line on stderr, nothing thrown.
    console_start_headless();
    auto state = make_started_state();
    state->results.enabled = true;
    record_run_end(*state, RunEnding::final_report);
    testing::internal::CaptureStderr();
    write_results_record(*state, directory + "/no/such/folder/r.jsonl", "2026-12-20T13:00:00Z");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("the record of this run was not written to " + directory +
                        "/no/such/folder/r.jsonl: No such file or directory\n"),
              std::string::npos)
        << said;

    // A run that did not reach one of its ends writes nothing.
    state->results.ending.reset();
    write_results_record(*state, directory + "/unended.jsonl", "2026-12-20T13:00:00Z");
    EXPECT_FALSE(std::filesystem::exists(directory + "/unended.jsonl"));
}

TEST(ResultsFile, PathsAreMadeAbsoluteAndTimesAreUtc) {
    EXPECT_FALSE(results_path(nullptr));
    EXPECT_FALSE(results_path(""));
    EXPECT_EQ(results_path("/srv/class/r.jsonl"), "/srv/class/r.jsonl");
    const auto relative = results_path("r.jsonl");
    ASSERT_TRUE(relative);
    EXPECT_EQ(*relative, (std::filesystem::current_path() / "r.jsonl").string());

    EXPECT_EQ(utc_time_text(std::chrono::system_clock::time_point{}), "1970-01-01T00:00:00Z");
    EXPECT_EQ(utc_time_text(std::chrono::system_clock::from_time_t(1798203909)),
              "2026-12-25T13:05:09Z");
}

TEST(ResultsFile, TheSignalSafeTimeIsTheLibrarysTime) {
    for (const long long seconds :
         {0ll, 59ll, 86399ll, 951782400ll, 951868799ll, 1798203909ll, 4102444800ll}) {
        SCOPED_TRACE(seconds);
        char text[21];
        utc_time_of_seconds(seconds, text);
        EXPECT_EQ(std::string(text), utc_time_text(std::chrono::system_clock::from_time_t(
                                         static_cast<std::time_t>(seconds))));
    }
}

// Runs body in a child process (a record of an interrupted run is the last thing a process
// does, and only one goes out per process) and waits for it.
void in_child(const std::function<void()>& body) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(ResultsRecord, AnInterruptedRunWritesTheAnswersSoFarOnce) {
    state->results.enabled = true;
    ASSERT_EQ(play_answers("1\r2").end, RunEnd::returned);
    const std::string directory = make_temporary_directory();
    const std::string path = directory + "/class.jsonl";
    in_child([&] {
        write_interrupted_record(*state, path.c_str(), "2026-12-20T13:00:00Z");
        write_interrupted_record(*state, path.c_str(), "2026-12-20T13:00:00Z");
    });
    const std::string text = file_text(path);
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    // The same answers as a normal end would give, under another ending.
    state->results.ending = RunEnding::final_report;
    std::string normal = run_record_line(*state, "2026-12-20T13:00:00Z", "END");
    const std::size_t answers_at = normal.find("\"answers\"");
    EXPECT_EQ(text.substr(text.find("\"answers\"")), normal.substr(answers_at)) << text;
    EXPECT_TRUE(text.starts_with("{\"brindlefax_results\":1,\"start\":\"2026-12-20T13:00:00Z\","
                                 "\"end\":\"20"))
        << text;
    EXPECT_NE(text.find("\"ended_by\":\"interrupted\""), std::string::npos) << text;
    ResultsTally tally;
    std::vector<Diagnostic> skipped;
    read_results(path, text, tally, skipped);
    EXPECT_TRUE(skipped.empty());
    EXPECT_EQ(tally.answers, 3);

    // A signal while the normal record goes out adds no second one.
    const std::string second = directory + "/second.jsonl";
    in_child([&] {
        write_results_record(*state, second, "2026-12-20T13:00:00Z");
        write_interrupted_record(*state, second.c_str(), "2026-12-20T13:00:00Z");
    });
    const std::string second_text = file_text(second);
    EXPECT_EQ(std::count(second_text.begin(), second_text.end(), '\n'), 1) << second_text;
    EXPECT_NE(second_text.find("\"ended_by\":\"final report\""), std::string::npos);
}

// A run left before its first answer tells nothing; one whose final report is on screen is kept
// as that end, answers or none.
TEST_F(ResultsRecord, AnInterruptedRunWithoutAnswersIsKeptOnlyOnceItsEndIsReached) {
    struct Case {
        const char* name;
        bool answered;
        bool final_report_shown;
        const char* ended_by; // nullptr: no record
    };
    for (const Case& c : {Case{"left at the menu", false, false, nullptr},
                          Case{"left on the final report", false, true, "final report"},
                          Case{"left after an answer", true, false, "interrupted"}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        state->results.enabled = true;
        ASSERT_EQ(play_answers(c.answered ? "1" : "").end, RunEnd::returned);
        if (c.final_report_shown) record_run_end(*state, RunEnding::final_report);
        const std::string path = make_temporary_directory() + "/class.jsonl";
        in_child([&] { write_interrupted_record(*state, path.c_str(), "2026-12-20T13:00:00Z"); });
        if (c.ended_by == nullptr) {
            EXPECT_FALSE(std::filesystem::exists(path));
            continue;
        }
        const std::string text = file_text(path);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_NE(text.find(std::string("\"ended_by\":\"") + c.ended_by + "\""), std::string::npos)
            << text;
        EXPECT_EQ(text.find("\"answers\":[]") != std::string::npos, !c.answered) << text;
    }
}

// Fifty programs play a drill of their own and append their records to one file at once; each
// record is long enough (well over the 4096 bytes a pipe writes whole) that an unlocked,
// cut-short write could interleave. Every line must read back whole.
TEST(ResultsFile, FiftyProgramsAppendingAtOnceLoseNoRecord) {
    constexpr int programs = 50;
    constexpr int answers_each = 40;
    const std::string directory = make_temporary_directory();
    const std::string bank = directory + "/bank";
    std::filesystem::create_directory(bank);
    write_test_bank(bank, simple_questions(5));
    const std::string path = directory + "/class.jsonl";

    int start_gate[2];
    ASSERT_EQ(pipe(start_gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < programs; ++i) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(start_gate[1]);
            console_start_headless();
            auto state = make_started_state();
            load_test_bank(*state, bank);
            state->results.enabled = true;
            std::uint64_t at_ms = 0;
            for (int a = 0; a < answers_each; ++a) {
                script_key(static_cast<std::uint8_t>('1' + (a + i) % 3), at_ms += 1000);
                script_key('n', at_ms += 1000);
            }
            script_key('#', at_ms += 1000);
            const RunResult played = run_headless([&] { play_multiple_choice(*state); });
            // A completed drill ends in the final report; either way the run ended normally.
            if (!state->drill_completed && played.end != RunEnd::returned) _exit(2);
            record_run_end(*state, RunEnding::final_report);
            char go = 0;
            if (read(start_gate[0], &go, 1) < 0) _exit(3);
            write_results_record(*state, path, "2026-12-20T13:00:00Z");
            _exit(0);
        }
        children.push_back(pid);
    }
    close(start_gate[0]);
    close(start_gate[1]); // every child's read returns now: they all write at once
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    const std::string text = file_text(path);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), programs);
    ResultsTally tally;
    std::vector<Diagnostic> skipped;
    read_results(path, text, tally, skipped);
    EXPECT_TRUE(skipped.empty()) << (skipped.empty() ? "" : skipped.front().message);
    EXPECT_EQ(tally.runs + tally.duplicates, programs) << "identical records are counted once";
    EXPECT_GT(tally.answers, 0);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) EXPECT_GT(line.size(), 4096u);
}

// The real program, on a terminal: the record of one answer goes to the file named by the
// variable (relative to where the program was started) when X ends the run.
TEST(ResultsInTerminal, XEndsTheRunAndItsRecordIsAppended) {
    const std::string directory = make_temporary_directory();
    PtyOptions options;
    options.environment = {"BRINDLEFAX_RESULTS=" + directory + "/class.jsonl"};
    auto term = pty_start_on_simple_bank(3, options);
    ASSERT_TRUE(term);
    ASSERT_TRUE(pty_go_to_main_menu(*term)) << pty_screen_dump(*term);
    pty_send(*term, "M");
    std::optional<QuestionOnScreen> question;
    ASSERT_TRUE(pty_wait_until(*term, [&] {
        return (question = question_on_screen(*term)).has_value();
    })) << pty_screen_dump(*term);
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // keys typed ahead are dropped
    pty_send(*term, question->right_digit);
    ASSERT_TRUE(pty_wait_for_text(*term, "Press any key to continue")) << pty_screen_dump(*term);
    pty_send(*term, " ");
    ASSERT_TRUE(pty_wait_for_text(*term, "Please enter choice 1, 2 or 3"))
        << pty_screen_dump(*term);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pty_send(*term, "#");
    ASSERT_TRUE(pty_wait_for_text(*term, "Please enter your choice:")) << pty_screen_dump(*term);
    pty_send(*term, "X");
    ASSERT_TRUE(pty_wait_for_text(*term, "Thanks for practicing.")) << pty_screen_dump(*term);
    pty_send(*term, " ");
    ASSERT_TRUE(pty_wait_for_text(*term, "see easier material")) << pty_screen_dump(*term);
    pty_send(*term, " ");
    ASSERT_TRUE(pty_wait_for_exit(*term));
    EXPECT_EQ(pty_exit_code(*term), 0);

    const std::string text = file_text(directory + "/class.jsonl");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    const auto expected =
        simple_questions(3)[question->level - 1][std::stoul(question->number) - 1];
    for (const std::string& fragment : std::vector<std::string>{
             std::string("\"ended_by\":\"final report\""), std::string("\"outcome\":\"right\""),
             "\"hash\":\"" + question_hash_text(question_hash(expected)) + "\"",
             std::string("\"answered\":1,\"right\":1,\"score\":100")})
        EXPECT_NE(text.find(fragment), std::string::npos) << fragment << "\n" << text;
}

// Ctrl-C at the review prompt of the first answer: the program ends as before, and the answer
// given goes out as an interrupted run.
TEST(ResultsInTerminal, CtrlCWritesTheRunSoFar) {
    const std::string directory = make_temporary_directory();
    PtyOptions options;
    options.environment = {"BRINDLEFAX_RESULTS=" + directory + "/class.jsonl"};
    auto term = pty_start_on_simple_bank(3, options);
    ASSERT_TRUE(term);
    ASSERT_TRUE(pty_go_to_main_menu(*term)) << pty_screen_dump(*term);
    pty_send(*term, "M");
    std::optional<QuestionOnScreen> question;
    ASSERT_TRUE(pty_wait_until(*term, [&] {
        return (question = question_on_screen(*term)).has_value();
    })) << pty_screen_dump(*term);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pty_send(*term, question->wrong_digit);
    ASSERT_TRUE(pty_wait_for_text(*term, "Press any key to continue")) << pty_screen_dump(*term);
    pty_send(*term, "\x03");
    ASSERT_TRUE(pty_wait_for_exit(*term));
    EXPECT_EQ(pty_exit_code(*term), 130);

    const std::string text = file_text(directory + "/class.jsonl");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    for (const std::string& fragment :
         std::vector<std::string>{"\"ended_by\":\"interrupted\"", "\"outcome\":\"wrong\"",
                                  "\"answered\":1,\"right\":0,\"score\":0}"})
        EXPECT_NE(text.find(fragment), std::string::npos) << fragment << "\n" << text;
}

} // namespace

// The record's one owner: what either writer (the normal one and the signal handler's) puts
// out, the reader reads back, field for field.
TEST(ResultsRecordFormat, WhatTheWritersWriteTheReaderReadsBack) {
    const std::vector<RecordedAnswer> answers = {
        {2, "QIB.hfE", 17, 0x0123456789abcdefull, "multiple choice", AnswerOutcome::right, 0.83},
        {4, "QIB.hfH", 300, 0xfedcba9876543210ull, "Dezide Ziz Izaz", AnswerOutcome::too_hard, 0.5},
        {1, "QIB.hfT", 1, 0x1ull, "RaceCar", AnswerOutcome::wrong, 0.675}};
    std::string answers_json;
    for (const RecordedAnswer& a : answers) {
        if (!answers_json.empty()) answers_json += ',';
        answers_json += answer_json(a);
    }
    const RecordedRun run{
        "2026-12-20T13:00:00Z", "2026-12-20T13:09:30Z", ended_by_interrupted, 3, 1, 33};
    const std::string line = results_record_line(run, answers_json);
    char buffer[2048];
    ASSERT_EQ(results_record_line_into(buffer, sizeof buffer, run, answers_json), line.size());
    EXPECT_EQ(std::string(buffer, line.size()), line) << "one writer for both";
    EXPECT_EQ(results_record_line_into(buffer, line.size() - 1, run, answers_json), 0u)
        << "a line that does not fit is not cut";

    RecordReader reader;
    ReadRecord read;
    ASSERT_FALSE(
        read_results_record(reader, std::string_view(line).substr(0, line.size() - 1), 0, read));
    ASSERT_EQ(read.answers.size(), answers.size());
    for (std::size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(read.answers[i].level, answers[i].level);
        EXPECT_EQ(read.answers[i].record, answers[i].record);
        EXPECT_EQ(read.answers[i].hash, answers[i].hash);
        EXPECT_EQ(read.answers[i].outcome, answers[i].outcome);
    }
    EXPECT_NE(line.find("\"ended_by\":\"interrupted\",\"answers\":[{\"level\":2,\"pool\":"
                        "\"QIB.hfE\",\"record\":17,\"hash\":\"0123456789abcdef\",\"format\":"
                        "\"multiple choice\",\"outcome\":\"right\",\"target\":0.830}"),
              std::string::npos)
        << line;
}

// A run handed in twice is one run whatever its spacing, its keys' order or its escapes; a
// record that differs in anything it says is another run.
TEST(ResultsRecordFormat, TheDigestIsTheRunsContentNotItsBytes) {
    const std::string a1 = "{\"level\":2,\"pool\":\"QIB.hfE\",\"record\":3,\"hash\":"
                           "\"00000000000000aa\",\"format\":\"Bomber\",\"outcome\":\"right\","
                           "\"target\":0.830}";
    const std::string a2 = "{\"level\":3,\"pool\":\"QIB.hfM\",\"record\":4,\"hash\":"
                           "\"00000000000000bb\",\"format\":\"Bomber\",\"outcome\":\"wrong\","
                           "\"target\":0.830}";
    const auto record = [](const std::string& answers, const std::string& end = "13:10:00Z") {
        return "{\"brindlefax_results\":1,\"start\":\"2026-12-20T13:00:00Z\",\"end\":"
               "\"2026-12-20T" +
               end + "\",\"ended_by\":\"final report\",\"answers\":[" + answers +
               "],\"answered\":2,\"right\":1,\"score\":50}";
    };
    const std::string original = record(a1 + "," + a2);
    struct Case {
        const char* what;
        std::string line;
        bool same_run;
    };
    const std::vector<Case> cases = {
        {"spaced out",
         "{ \"brindlefax_results\" : 1 , \"start\" : \"2026-12-20T13:00:00Z\" , \"end\" : "
         "\"2026-12-20T13:10:00Z\" , \"ended_by\" : \"final report\" , \"answers\" : [ " +
             a1 + " , " + a2 + " ] , \"answered\" : 2 , \"right\" : 1 , \"score\" : 50 }\t",
         true},
        {"keys in another order",
         "{\"score\":50,\"right\":1,\"answered\":2,\"answers\":[{\"target\":0.83,\"outcome\":"
         "\"right\",\"format\":\"Bomber\",\"hash\":\"00000000000000aa\",\"record\":3,\"pool\":"
         "\"QIB.hfE\",\"level\":2}," +
             a2 +
             "],\"ended_by\":\"final report\",\"end\":\"2026-12-20T13:10:00Z\",\"start\":"
             "\"2026-12-20T13:00:00Z\",\"brindlefax_results\":1}",
         true},
        {"an escaped letter and a number written otherwise",
         "{\"brindlefax_results\":1.0,\"start\":\"2026-12-20T13:00:00Z\",\"end\":"
         "\"2026-12-20T13:10:00Z\",\"ended_by\":\"\\u0066inal report\",\"answers\":[" +
             a1 + "," + a2 + "],\"answered\":2.0,\"right\":1,\"score\":5e1}",
         true},
        {"another outcome",
         record(a1 + "," + a2.substr(0, a2.find("wrong")) + "right" +
                a2.substr(a2.find("wrong") + 5)),
         false},
        {"the answers in another order", record(a2 + "," + a1), false},
        {"another end time", record(a1 + "," + a2, "13:10:01Z"), false},
        {"one answer fewer", record(a1), false},
    };
    RecordReader reader;
    ReadRecord read;
    ASSERT_FALSE(read_results_record(reader, original, 0, read));
    const std::uint64_t digest = read.digest;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(read_results_record(reader, c.line, 0, read)) << c.line;
        EXPECT_EQ(read.digest == digest, c.same_run) << c.line;
    }
}
