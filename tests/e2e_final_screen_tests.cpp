// The real program in a pseudo-terminal: the last screen of a run is still shown once the
// program has ended, so the secret words of a completed drill stay readable.
//
// Prompts blink, and the console draws blinking by blanking the text, so a prompt is not a
// reliable sign of a screen: each step waits for a steady text of the screen it expects, one
// that the screen before cannot show, and sends one key.
#include "support/headless_run.h"
#include "support/pty_drill.h"
#include "support/pty_terminal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>

namespace {

// Waits until one of the texts is on the screen; its index, or -1 on timeout.
int wait_for_any(PtyTerminal& term, std::initializer_list<std::string_view> texts,
                 int timeout_ms = pty_default_timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        pty_pump(term, 20);
        int index = 0;
        for (std::string_view text : texts) {
            if (screen_has(term, text)) return index;
            ++index;
        }
    }
    return -1;
}

// The digit of the right choice on the question screen shown ("2: right 1.1").
std::string right_digit(PtyTerminal& term) {
    for (int row = 1; row <= 25; ++row) {
        const std::string text = pty_row_trimmed(term, row);
        if (text.size() > 3 && text.substr(1, 2) == ": " && text.substr(3, 6) == "right ")
            return text.substr(0, 1);
    }
    return {};
}

// Waits for a steady text of the next screen, then types key.
void on_screen_press(PtyTerminal& term, std::string_view text, std::string_view key) {
    ASSERT_EQ(wait_for_any(term, {text}), 0) << "waiting for " << text << "\n"
                                             << pty_screen_dump(term);
    pty_send(term, key);
}

struct FinalScreenInTerminal : ::testing::Test {
    void SetUp() override {
        term = pty_start_on_simple_bank(1);
        ASSERT_TRUE(term);
    }

    // Title, second title and instructions, each closed by a key (which also ends a sparkle).
    void pass_opening_screens() {
        on_screen_press(*term, "VARIABLE DIFFICULTY", " ");
        on_screen_press(*term, "see easier material", " ");
        on_screen_press(*term, "Good Luck! and have fun.", " ");
    }

    std::unique_ptr<PtyTerminal> term;
};

TEST_F(FinalScreenInTerminal, SecretWordsOfACompletedDrillStayAfterTheProgramEnds) {
    pass_opening_screens();
    on_screen_press(*term, "Please enter your choice: (C, H, M, A, B, R, X or E)", "M");

    // Always right: with one question per level the drill climbs to level 4 and ends there,
    // without a review of the completing answer.
    int answers = 0;
    for (bool completed = false; !completed && answers < 12; ++answers) {
        ASSERT_EQ(wait_for_any(*term, {"Please enter choice 1, 2 or 3"}), 0)
            << pty_screen_dump(*term);
        ASSERT_EQ(wait_for_any(*term, {"3: "}), 0) << pty_screen_dump(*term);
        // The format drops keys typed before it reads; give it a moment to get there.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::string digit = right_digit(*term);
        ASSERT_FALSE(digit.empty()) << pty_screen_dump(*term);
        pty_send(*term, digit);
        const int next =
            wait_for_any(*term, {"(Press B to see question BEFORE the last question again)",
                                 "Congratulations."});
        ASSERT_NE(next, -1) << pty_screen_dump(*term);
        completed = next == 1;
        if (!completed) pty_send(*term, " ");
    }
    EXPECT_LE(answers, 6);

    on_screen_press(*term, "Congratulations. You got ALL the hardest ones!", " ");
    on_screen_press(*term, " 4. Compare Ada and Modula-II", " ");
    on_screen_press(*term, "  9. Applying Page Replacement", " ");
    on_screen_press(*term, " 13. Use the YACC utility", " ");
    on_screen_press(*term, " 15. Examine and discover", " ");
    on_screen_press(*term, "Your AVERAGE percentage SCORE was: 100", " ");
    on_screen_press(*term, "see easier material", " ");

    ASSERT_TRUE(pty_wait_for_exit(*term)) << pty_screen_dump(*term);
    EXPECT_EQ(pty_exit_code(*term), 0);
    EXPECT_EQ(pty_row_trimmed(*term, 1), "Secret Word: NO SECRET WORD HAS BEEN GIVEN")
        << pty_screen_dump(*term);
    EXPECT_EQ(pty_row_trimmed(*term, 2), "Open Secret Word: NONE GIVEN") << pty_screen_dump(*term);
    for (int row = 3; row <= 25; ++row) EXPECT_EQ(pty_row_trimmed(*term, row), "") << row;
}

TEST_F(FinalScreenInTerminal, ExitFromTheMenuShowsTheScoreAndNoWords) {
    pass_opening_screens();
    on_screen_press(*term, "Please enter your choice: (C, H, M, A, B, R, X or E)", "x");
    EXPECT_TRUE(pty_wait_for_row_text(*term, 9, "            Your AVERAGE percentage SCORE was: 0"))
        << pty_screen_dump(*term);
    EXPECT_EQ(pty_row_trimmed(*term, 10), "                     Thanks for practicing.");
    pty_send(*term, " ");
    on_screen_press(*term, "see easier material", " ");

    ASSERT_TRUE(pty_wait_for_exit(*term)) << pty_screen_dump(*term);
    EXPECT_EQ(pty_exit_code(*term), 0);
    // The key that closed the second title cleared the screen, and nothing followed.
    for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(pty_row_trimmed(*term, row), "") << row << "\n" << pty_screen_dump(*term);
}

} // namespace
