// The bank's files at start-up and during the drill: opening the pools, the code table, the
// question counts and the bell line, reading records through the index, and the fatal errors,
// which the bank reports and the shell ends the program with.

#include "bank/bank_format.h"
#include "bank/question_bank.h"
#include "games/multiple_choice.h"
#include "shell/bank_checks.h"
#include "shell/completion.h"
#include "shell/run_state.h"
#include "shell/start_up.h"
#include "support/bank_fixture.h"
#include "support/headless_run.h"
#include "tools/pack/bank_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// The descriptors this process has open.
int open_descriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

void write_text_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

void put_int32(std::vector<std::uint8_t>& bytes, std::size_t at, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

// A bank of simple questions in a fresh directory, with the pool file paths at hand.
struct BankDirectory : ::testing::Test {
    std::string directory = make_temporary_directory();
    std::unique_ptr<DrillState> state = make_started_state();

    void SetUp() override {
        console_start_headless();
        write_test_bank(directory, simple_questions(5));
    }
    std::string path(const std::string& name) const { return directory + "/" + name; }
    std::string pool(int level) const { return path(pool_file_name(level)); }

    RunResult load() {
        return run_headless([&] { load_test_bank(*state, directory); });
    }
    RunResult read(int level, int number, Question& out) {
        return run_headless([&] { out = read_record(state->bank, level, number); });
    }
};

} // namespace

TEST_F(BankDirectory, EveryRecordOfEveryLevelReadsBack) {
    ASSERT_EQ(load().end, RunEnd::returned);
    const auto expected = simple_questions(5);
    for (int level = 1; level <= 4; ++level) {
        EXPECT_EQ(state->bank.pools[level].question_count, 5);
        // Last first: the last record ends at the end of its file, well short of 2200 bytes.
        for (int number = 5; number >= 1; --number) {
            Question q;
            ASSERT_EQ(read(level, number, q).end, RunEnd::returned);
            const Question& e = expected[level - 1][number - 1];
            EXPECT_EQ(q.text, e.text);
            EXPECT_EQ(q.choices, e.choices);
            EXPECT_EQ(q.hint, e.hint);
        }
    }
}

TEST_F(BankDirectory, PoolCountsRingTheBellAndBlankTheRowBackToColumnOne) {
    go_to(1, 7);
    write_text("some words on row seven");
    ASSERT_EQ(load().end, RunEnd::returned);
    ASSERT_EQ(console().sound_events.size(), 1u);
    EXPECT_EQ(console().sound_events[0].kind, SoundEventKind::bell);
    EXPECT_EQ(screen_row_trimmed(7), "");
    EXPECT_EQ(console().cursor_column, 1);
    EXPECT_EQ(console().cursor_row, 7);

    // Only the cells from the cursor back to column 1 are blanked: text to its right stays.
    console_start_headless();
    state = make_started_state();
    go_to(1, 12);
    write_text("left part, then the right part");
    go_to(11, 12);
    ASSERT_EQ(load().end, RunEnd::returned);
    EXPECT_EQ(screen_row(12).substr(0, 30), std::string(11, ' ') + "then the right part");
    EXPECT_EQ(console().cursor_column, 1);
    EXPECT_EQ(console().cursor_row, 12);
}

TEST_F(BankDirectory, CountIsSignExtendedAndOutsideOneTo300IsRejectedNamingTheFile) {
    for (const auto& [low, high, shown] : std::vector<std::tuple<int, int, std::string>>{
             {0, 0, "0"}, {0x2D, 0x01, "301"}, {0xFF, 0xFF, "-1"}, {0x00, 0x80, "-32768"}}) {
        auto bytes = read_bytes(pool(3));
        bytes[0] = static_cast<std::uint8_t>(low);
        bytes[1] = static_cast<std::uint8_t>(high);
        write_bytes(pool(3), bytes);
        console_start_headless();
        state = make_started_state();
        const RunResult result = load();
        ASSERT_EQ(result.end, RunEnd::program_ended);
        EXPECT_EQ(result.exit_code, bank_data_error_exit_code);
        EXPECT_NE(result.message.find("QIB.hfM"), std::string::npos) << result.message;
        EXPECT_NE(result.message.find("count of " + shown + ","), std::string::npos)
            << result.message;
    }
}

TEST_F(BankDirectory, ThreeHundredQuestionsIsAValidCount) {
    write_test_bank(directory, simple_questions(300));
    ASSERT_EQ(load().end, RunEnd::returned);
    EXPECT_EQ(state->bank.pools[4].question_count, 300);
    Question q;
    ASSERT_EQ(read(4, 300, q).end, RunEnd::returned);
    EXPECT_EQ(q.text, "Level 4 question 300");
}

TEST_F(BankDirectory, RecordsMayLieInAnyOrderAfterTheIndex) {
    // Reverse the records of level 2 in the file, keeping the index pointing at each.
    const auto questions = simple_questions(5)[1];
    CharacterCounts counts{};
    for (const auto& q : questions) count_characters(record_characters(q), counts);
    const PrefixCode code = build_prefix_code(counts);
    std::vector<std::vector<std::uint8_t>> records;
    for (const auto& q : questions)
        records.push_back(encode_characters(code, record_characters(q)));
    std::vector<std::uint8_t> bytes = {5, 0};
    bytes.resize(2 + 4 * 5);
    std::vector<std::int32_t> positions(5);
    for (int n = 4; n >= 0; --n) {
        positions[n] = static_cast<std::int32_t>(bytes.size());
        bytes.insert(bytes.end(), records[n].begin(), records[n].end());
    }
    for (int n = 0; n < 5; ++n) put_int32(bytes, 2 + 4 * static_cast<std::size_t>(n), positions[n]);
    write_bytes(pool(2), bytes);
    write_text_file(path("QIBCODER"), code_table_text(code));
    // The other levels were coded with another code; only level 2 is read here.
    ASSERT_EQ(load().end, RunEnd::returned);
    for (int n = 1; n <= 5; ++n) {
        Question q;
        ASSERT_EQ(read(2, n, q).end, RunEnd::returned);
        EXPECT_EQ(q.text, questions[n - 1].text);
        EXPECT_EQ(q.hint, questions[n - 1].hint);
    }
}

TEST_F(BankDirectory, ABadIndexEntryGivesTheStandInQuestionNotTheLastRecord) {
    auto bytes = read_bytes(pool(1));
    const auto file_size = static_cast<std::int32_t>(bytes.size());
    put_int32(bytes, 2 + 4 * 1, file_size);     // record 2: at the end, no bytes to read
    put_int32(bytes, 2 + 4 * 2, file_size + 9); // record 3: past the end
    put_int32(bytes, 2 + 4 * 3, 6);             // record 4: inside the index
    put_int32(bytes, 2 + 4 * 4, -40);           // record 5: before the file
    write_bytes(pool(1), bytes);
    ASSERT_EQ(load().end, RunEnd::returned);

    Question first;
    ASSERT_EQ(read(1, 1, first).end, RunEnd::returned);
    ASSERT_EQ(first.text, "Level 1 question 1");
    for (int number = 2; number <= 5; ++number) {
        Question q;
        ASSERT_EQ(read(1, number, q).end, RunEnd::returned);
        EXPECT_EQ(q.text, unreadable_question("QIB.hfT", number).text) << number;
        EXPECT_NE(q.text.find("QIB.hfT"), std::string::npos);
    }
}

TEST_F(BankDirectory, ARecordCutShortIsDamagedEvenWhenTheStaleBufferWouldCompleteIt) {
    // Level 1 becomes two records: record 1 whole, record 2 the first half of the same bytes at
    // the end of the file. Reading record 1 leaves its bytes in the buffer, and record 2's
    // short read overwrites them with the same bytes: only the read length tells them apart.
    const auto questions = simple_questions(1)[0];
    CharacterCounts counts{};
    count_characters(record_characters(questions[0]), counts);
    const PrefixCode code = build_prefix_code(counts);
    const auto record = encode_characters(code, record_characters(questions[0]));
    std::vector<std::uint8_t> bytes = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put_int32(bytes, 2, 10);
    bytes.insert(bytes.end(), record.begin(), record.end());
    put_int32(bytes, 6, static_cast<std::int32_t>(bytes.size()));
    bytes.insert(bytes.end(), record.begin(),
                 record.begin() + static_cast<long>(record.size() / 2));
    write_bytes(pool(1), bytes);
    write_text_file(path("QIBCODER"), code_table_text(code));
    ASSERT_EQ(load().end, RunEnd::returned);

    Question q;
    ASSERT_EQ(read(1, 1, q).end, RunEnd::returned);
    EXPECT_EQ(q.text, questions[0].text);
    ASSERT_EQ(read(1, 2, q).end, RunEnd::returned);
    EXPECT_EQ(q.text, unreadable_question("QIB.hfT", 2).text);
}

TEST_F(BankDirectory, AnIndexEntryCutShortIsReadPastEnd) {
    auto bytes = read_bytes(pool(4));
    bytes.resize(2 + 4 * 2 + 3); // count 5 kept; entry 3 has three of its four bytes
    write_bytes(pool(4), bytes);
    ASSERT_EQ(load().end, RunEnd::returned);
    Question q;
    EXPECT_EQ(read(4, 2, q).end, RunEnd::returned);
    const RunResult result = read(4, 3, q);
    ASSERT_EQ(result.end, RunEnd::program_ended);
    EXPECT_EQ(result.exit_code, 100);
    EXPECT_EQ(result.message.rfind("Runtime error 100 at ", 0), 0u) << result.message;
}

// A read that fails during the drill ends nothing there: the format hands the error back before
// it draws a screen, and the shell ends the program with it.
TEST_F(BankDirectory, AReadFailingDuringTheDrillIsHandedBackToTheShell) {
    auto bytes = read_bytes(pool(1));
    bytes.resize(2 + 3); // count 5 kept; not one index entry whole
    write_bytes(pool(1), bytes);
    ASSERT_EQ(load().end, RunEnd::returned);
    clear_screen();

    DrillOutcome outcome = DrillOutcome::goes_on;
    ASSERT_EQ(run_headless([&] { outcome = play_multiple_choice(*state); }).end, RunEnd::returned);
    EXPECT_EQ(outcome, DrillOutcome::bank_failed);
    ASSERT_TRUE(state->bank_error.has_value());
    EXPECT_EQ(state->bank_error->runtime_error, 100);
    EXPECT_EQ(state->bank_error->location.rfind("read QIB.hfT index entry ", 0), 0u);
    EXPECT_EQ(screen_dump().find_first_not_of(" \n"), std::string::npos) << screen_dump();

    const RunResult ended = run_headless([&] { follow_drill_outcome(*state, outcome); });
    ASSERT_EQ(ended.end, RunEnd::program_ended);
    EXPECT_EQ(ended.exit_code, 100);
    EXPECT_EQ(ended.message, "Runtime error 100 at " + state->bank_error->location + ".");
}

TEST_F(BankDirectory, APoolShorterThanItsCountIsReadPastEnd) {
    struct Case {
        std::vector<std::uint8_t> stub;
        bool level_one_count_zero; // an unusable count before it does not hide the error
    };
    for (const Case& c : std::vector<Case>{{{}, false}, {{1}, false}, {{1}, true}}) {
        write_test_bank(directory, simple_questions(5));
        if (c.level_one_count_zero) {
            auto bytes = read_bytes(pool(1));
            bytes[0] = bytes[1] = 0;
            write_bytes(pool(1), bytes);
        }
        write_bytes(pool(2), c.stub);
        console_start_headless();
        state = make_started_state();
        const RunResult result = load();
        ASSERT_EQ(result.end, RunEnd::program_ended);
        EXPECT_EQ(result.exit_code, 100);
        EXPECT_TRUE(console().sound_events.empty()) << "no bell before the error";
    }
}

TEST_F(BankDirectory, MissingOrUnreadableFilesAreFatalAtOpen) {
    struct Case {
        std::string name;
        bool as_directory;
        int error;
    };
    for (const Case& c : std::vector<Case>{{"QIB.hfE", false, 2},
                                           {"QIBCODER", false, 2},
                                           {"QIB.hfH", true, 5},
                                           {"QIBCODER", true, 5}}) {
        write_test_bank(directory, simple_questions(2));
        std::filesystem::remove(path(c.name));
        if (c.as_directory) std::filesystem::create_directory(path(c.name));
        console_start_headless();
        state = make_started_state();
        const RunResult result = run_headless([&] {
            ScopedWorkingDirectory in_bank(directory);
            open_question_pools(state->bank);
            read_code_table(state->bank);
        });
        ASSERT_EQ(result.end, RunEnd::program_ended) << c.name;
        EXPECT_EQ(result.exit_code, c.error) << c.name;
        EXPECT_NE(result.message.find(c.name), std::string::npos) << result.message;
        std::filesystem::remove_all(path(c.name));
    }
}

// One process may open the bank many times (the page's second start, a class of runs in a test
// or bench): each opening's four descriptors are closed again, also when an opening fails half
// way and when start-up begins afresh on a run that has a bank open.
TEST_F(BankDirectory, EveryOpeningOfThePoolsIsClosedAgainInOneProcess) {
    const int before = open_descriptors();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ScopedWorkingDirectory in_bank(directory);
        ASSERT_FALSE(open_pool_files(state->bank));
        EXPECT_EQ(open_descriptors(), before + level_count);
        close_pool_files(state->bank);
        EXPECT_EQ(open_descriptors(), before);
        close_pool_files(state->bank); // twice: nothing more to close
        EXPECT_EQ(open_descriptors(), before);
    }

    std::filesystem::remove(pool(3));
    {
        ScopedWorkingDirectory in_bank(directory);
        EXPECT_TRUE(open_pool_files(state->bank));
    }
    EXPECT_EQ(open_descriptors(), before) << "the two pools opened before the missing one";
    write_test_bank(directory, simple_questions(5));

    // Start-up, three times on one run (it waits at the title screen for a key there is not).
    auto run = std::make_unique<RunState>();
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start);
        console_start_headless();
        ScopedWorkingDirectory in_bank(directory);
        EXPECT_EQ(run_whole_program(*run).end, RunEnd::script_exhausted);
        EXPECT_EQ(open_descriptors(), before + level_count);
    }
    close_pool_files(run->drill.bank);
    EXPECT_EQ(open_descriptors(), before);
}
