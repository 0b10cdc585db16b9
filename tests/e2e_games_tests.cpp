// The three reaction games played in the real program through a pseudo-terminal, from the main
// menu to the result screen of a question and back to the menu.
#include "support/headless_run.h"
#include "support/pty_drill.h"
#include "support/pty_terminal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint8_t nose_of_the_plane = 17; // also the hull's front of the sub

// The row (1..25) whose text starts with prefix, if any.
std::optional<int> row_starting_with(PtyTerminal& term, std::string_view prefix) {
    for (int row = 1; row <= 25; ++row)
        if (pty_row_text(term, row).rfind(prefix, 0) == 0) return row;
    return std::nullopt;
}

// Pumps output for up to ms milliseconds in small slices, returning early when done() holds.
template <typename Done> bool pump_until(PtyTerminal& term, int ms, Done done) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
        pty_pump(term, 1);
        if (done()) return true;
    }
    return false;
}

// Rows 8 to 22 of the Bomber screen (row 7 can carry the wrapped tail of the plane).
std::string landscape_rows(PtyTerminal& term) {
    std::string rows;
    for (int row = 8; row <= 22; ++row) rows += pty_row_text(term, row);
    return rows;
}

// After a question's result: a key for the review prompt, then "#" once the next question's game
// shows game_text, and the menu is back.
void leave_to_menu(PtyTerminal& term, std::string_view game_text) {
    ASSERT_TRUE(pty_wait_for_text(term, "Press any key to continue ")) << pty_screen_dump(term);
    pty_wait_for_quiet(term, 200);
    pty_send(term, " ");
    ASSERT_TRUE(pty_wait_for_text(term, game_text)) << pty_screen_dump(term);
    pty_send(term, "#");
    ASSERT_TRUE(pty_wait_for_text(term, "Please enter your choice:")) << pty_screen_dump(term);
}

struct GamesInTerminal : ::testing::Test {
    void SetUp() override {
        term = pty_start_on_simple_bank(3);
        ASSERT_TRUE(term);
        // Each opening screen's key goes once its text shows: one typed earlier would be dropped.
        ASSERT_TRUE(pty_go_to_main_menu(*term)) << pty_screen_dump(*term);
    }
    std::unique_ptr<PtyTerminal> term;
};

TEST_F(GamesInTerminal, RaceCarRunsFromItsInstructionsToTheHint) {
    pty_send(*term, "r");
    ASSERT_TRUE(pty_wait_for_text(*term, "Press any key to begin.  (Use the arrow keys to steer)"))
        << pty_screen_dump(*term);
    pty_wait_for_quiet(*term, 200);
    EXPECT_EQ(pty_row_trimmed(*term, 1), ">> Press the following keys for special controls: <<");
    EXPECT_EQ(pty_row_trimmed(*term, 4),
              "#: to change the game format: MultCh, Sub, Bomber, RaceCar");
    EXPECT_EQ(pty_row_trimmed(*term, 6), "Here is your current Question:");
    EXPECT_EQ(pty_row_trimmed(*term, 17), "Press any key to begin.  (Use the arrow keys to steer)");
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(pty_row_text(*term, 18 + 2 * i).substr(0, 3), std::to_string(i) + ": ");

    pty_send(*term, " ");
    ASSERT_TRUE(pty_wait_for_text_gone(*term, "Press any key to begin."));
    // The car is on row 5 from the first frame.
    EXPECT_TRUE(pump_until(*term, 2000, [&] {
        for (int column = 1; column <= 80; ++column)
            if (pty_cp437_at(*term, column, 5) == 178) return true;
        return false;
    })) << pty_screen_dump(*term);
    // One step right, then straight on: the road fills up until the car runs into something.
    pty_send(*term, key_right_arrow);
    pty_send(*term, "x");
    const bool result_shown = pump_until(
        *term, 60000, [&] { return pty_row_text(*term, 10).rfind("          hint 1.", 0) == 0; });
    ASSERT_TRUE(result_shown) << pty_screen_dump(*term);
    leave_to_menu(*term, "Press any key to begin.");
}

// Draws landscapes with Q until the right digit stands where a bomb can reach it, then releases
// the bomb over it. Returns false when no landscape put the digit within reach.
bool drop_bomb_on_the_right_digit(PtyTerminal& term) {
    // A digit at (c, r) can be hit only if the plane's nose passes column c + r - 7 (75 down to 3).
    int release_nose = 0;
    for (int drawing = 0; drawing < 20 && release_nose == 0; ++drawing) {
        if (drawing > 0) {
            const std::string landscape = landscape_rows(term);
            pty_send(term, "q");
            if (!pump_until(term, 5000, [&] { return landscape_rows(term) != landscape; }))
                return false;
        }
        if (!pty_wait_for_text(term, "Press any key to release bomb")) return false;
        pty_wait_for_quiet(term, 20);
        EXPECT_EQ(pty_row_trimmed(term, 1), "[H:hint S:Score #:Menu]   Question:");
        std::optional<int> right_position;
        for (int i = 1; i <= 3; ++i) {
            const std::string line = pty_row_text(term, 22 + i);
            EXPECT_EQ(line.substr(0, 3), std::to_string(i) + ": ");
            if (line.substr(3, 6) == "right ") right_position = i;
        }
        if (!right_position) return false;
        for (int row = 7; row <= 22; ++row)
            for (int column = 1; column <= 80; ++column)
                if (pty_cp437_at(term, column, row) == '0' + *right_position &&
                    column + row - 7 <= 74)
                    release_nose = column + row - 7;
    }
    if (release_nose == 0) return false;
    // The key sent when the nose shows one column further right is read in the next step.
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < until) {
        if (pump_until(term, 5000, [&] {
                return pty_cp437_at(term, release_nose + 1, 6) == nose_of_the_plane;
            }))
            pty_send(term, "x");
        if (pump_until(term, 2000, [&] { return screen_has(term, "Your response time was: "); }))
            return true;
    }
    return false;
}

TEST_F(GamesInTerminal, BomberHitsTheRightDigitAndShowsTheResponseTime) {
    pty_send(*term, "b");
    // The key is timed against what the terminal shows; on a loaded machine the program can be a
    // step further on by the time it reads the key, so a miss moves on to the next question.
    bool hit = false;
    for (int attempt = 0; attempt < 4 && !hit; ++attempt) {
        if (attempt > 0) {
            pty_wait_for_quiet(*term, 200);
            pty_send(*term, " ");
        }
        ASSERT_TRUE(drop_bomb_on_the_right_digit(*term)) << pty_screen_dump(*term);
        // The verdict and the review prompt come with the same update; on a loaded machine the
        // update can reach the terminal in pieces.
        ASSERT_TRUE(pty_wait_for_text(*term, "Press any key to continue "))
            << pty_screen_dump(*term);
        EXPECT_EQ(pty_row_trimmed(*term, 10).rfind("          hint 1.", 0), 0u)
            << pty_screen_dump(*term);
        hit = screen_has(*term, "Very Nice job. You got it right!");
    }
    ASSERT_TRUE(hit) << pty_screen_dump(*term);
    const std::string response = pty_row_trimmed(*term, 12);
    EXPECT_TRUE(response == "Your response time was: 3" ||
                response == "Your response time was: 2" || response == "Your response time was: 1")
        << response;
    leave_to_menu(*term, "Press any key to release bomb");
}

TEST_F(GamesInTerminal, DezideZizIzazTorpedoesTheRightAnswerAndShowsTheReflexSpeed) {
    pty_send(*term, "a");
    ASSERT_TRUE(pty_wait_for_text(*term, "Press a key to fire torpedo:")) << pty_screen_dump(*term);
    pty_wait_for_quiet(*term, 20);
    EXPECT_EQ(pty_row_trimmed(*term, 1),
              "Press a key to fire torpedo:      [S:score H:Hint #:Exit to Menu]");
    std::optional<int> answer_row;
    for (int row : {10, 14, 18})
        if (pty_row_text(*term, row).rfind("right ", 0) == 0) answer_row = row;
    ASSERT_TRUE(answer_row) << pty_screen_dump(*term);
    // The key is taken right after the hull is drawn; sent when the hull shows one row higher, it
    // is read in the step that draws the hull on the answer's row.
    bool result_shown = false;
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (!result_shown && Clock::now() < until) {
        if (pump_until(*term, 5000, [&] {
                return pty_cp437_at(*term, 70, *answer_row - 1) == nose_of_the_plane;
            }))
            pty_send(*term, "x");
        result_shown =
            pump_until(*term, 3000, [&] { return screen_has(*term, "Your reflex speed was: "); });
    }
    ASSERT_TRUE(result_shown) << pty_screen_dump(*term);
    // The verdict and the review prompt come with the same update; on a loaded machine the update
    // can reach the terminal in pieces.
    ASSERT_TRUE(pty_wait_for_text(*term, "Press any key to continue ")) << pty_screen_dump(*term);
    const std::optional<int> reflex_row = row_starting_with(*term, "Your reflex speed was: ");
    ASSERT_TRUE(reflex_row);
    // A hit in the first descent of the attack steps at 43 ms; a later one at 64, 96, 144 or 158.
    struct Speeds {
        const char* reflex;
        const char* average;
    };
    const std::string reflex = pty_row_trimmed(*term, *reflex_row);
    const std::string average = pty_row_trimmed(*term, *reflex_row + 1);
    bool known = false;
    for (const Speeds& speeds :
         {Speeds{"23", "15"}, Speeds{"15", "13"}, Speeds{"10", "10"}, Speeds{"6", "8"}}) {
        if (reflex !=
            std::string("Your reflex speed was: ") + speeds.reflex + " (1000 maximum possible)")
            continue;
        known = true;
        EXPECT_EQ(average, std::string("Weighted average speed: ") + speeds.average);
    }
    EXPECT_TRUE(known) << pty_screen_dump(*term);
    EXPECT_EQ(pty_row_trimmed(*term, 10).rfind("          hint 1.", 0), 0u)
        << pty_screen_dump(*term);
    leave_to_menu(*term, "Press a key to fire torpedo:");
}

} // namespace
