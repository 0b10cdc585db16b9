// The whole program on a bank with a damaged record: start-up reaches the main menu and the
// drill puts the stand-in question instead of stopping.

#include "bank/bank_format.h"
#include "support/bank_fixture.h"
#include "support/headless_run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

// Runs the program from the start with the keys so far; the run is deterministic in virtual
// time, so each replay adds the one key that the screen it stopped at asks for.
struct Replay {
    std::vector<ScriptedKey> keys;
    RunResult result;

    void run_once(const std::string& bank) {
        console_start_headless();
        for (const ScriptedKey& key : keys) script_key(key.code, key.available_at_ms);
        auto state = std::make_unique<DrillState>();
        ScopedWorkingDirectory in_bank(bank);
        result = run_whole_program(*state);
    }
    void press(std::uint8_t key) {
        const std::uint64_t last = keys.empty() ? 0 : keys.back().available_at_ms;
        keys.push_back({key, std::max(last, console_now_ms()) + 10000});
    }
};

// Digit of the choice row holding text on the question screen, 0 when there is none.
std::uint8_t digit_of_choice(const std::string& text) {
    for (int row = 1; row <= 25; ++row) {
        const std::string line = screen_row_trimmed(row);
        if (line.size() > 3 && line.substr(1, 2) == ": " && line.substr(3) == text)
            return static_cast<std::uint8_t>(line[0]);
    }
    return 0;
}

} // namespace

TEST(BankWholeProgram, ADamagedRecordBecomesAQuestionAndTheDrillGoesOn) {
    const std::string bank = make_temporary_directory();
    write_test_bank(bank, simple_questions(1));
    // Level 1's only index entry points past the end of its file.
    const std::string pool = bank + "/QIB.hfT";
    std::string bytes;
    {
        std::ifstream in(pool, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    bytes[2] = static_cast<char>(0x7F);
    std::ofstream(pool, std::ios::binary | std::ios::trunc) << bytes;

    const Question stand_in = unreadable_question("QIB.hfT", 1);
    Replay replay;
    bool reached_menu = false, answered = false;
    for (int attempt = 0; attempt < 60; ++attempt) {
        replay.run_once(bank);
        ASSERT_EQ(replay.result.end, RunEnd::script_exhausted) << replay.result.message << "\n"
                                                               << screen_dump();
        const std::string screen = screen_dump();
        if (answered) {
            // The verdict screen after the answer: the drill is still running.
            EXPECT_EQ(screen.find("Runtime error"), std::string::npos) << screen;
            EXPECT_NE(screen.find(stand_in.hint), std::string::npos) << screen;
            return;
        }
        if (screen.find("Please enter choice 1, 2 or 3") != std::string::npos) {
            ASSERT_TRUE(reached_menu);
            EXPECT_NE(screen.find(stand_in.text), std::string::npos) << screen;
            const std::uint8_t right = digit_of_choice(stand_in.choices[1]);
            ASSERT_NE(right, 0) << screen;
            EXPECT_NE(digit_of_choice(stand_in.choices[2]), 0) << screen;
            EXPECT_NE(digit_of_choice(stand_in.choices[3]), 0) << screen;
            replay.press(right);
            answered = true;
        } else if (screen.find("Please enter your choice:") != std::string::npos) {
            reached_menu = true;
            replay.press('M');
        } else {
            replay.press(' ');
        }
    }
    FAIL() << "the question screen never came:\n" << screen_dump();
}
