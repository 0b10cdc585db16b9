// The real program in a pseudo-terminal, as a user meets it: start-up, the main menu, the
// terminal types, resizing, signals and every way out leaving the terminal as it was.
#include "support/bank_fixture.h"
#include "support/headless_run.h"
#include "support/pty_terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>

namespace {

// A folder with a small bank of three questions a level.
std::string bank_folder() {
    const std::string folder = make_temporary_directory();
    write_test_bank(folder, simple_questions(3));
    return folder;
}

// The options come in by value, so setting the folder here leaves the caller's copy alone and
// overwrites a working directory the caller may have set. The result can be null, which is why the
// tests assert it before they use it.
std::unique_ptr<PtyTerminal> start_in(const std::string& folder, PtyOptions options = {}) {
    options.working_directory = folder;
    return pty_start(options);
}

// Reads the terminal's modes now and compares them with those saved in modes_before. It belongs
// after an exit or a stop: while the program runs at the menu its modes differ, as the suspend
// test checks. A mismatch is reported without ending the test, with both sets printed.
void expect_modes_restored(const PtyTerminal& term) {
    EXPECT_TRUE(same_terminal_modes(pty_modes(term), term.modes_before))
        << "before: " << describe_terminal_modes(term.modes_before)
        << "\nafter:  " << describe_terminal_modes(pty_modes(term));
}

// The 25 rows of the menu screen, top to bottom. Index 0 is screen row 1, so row n is entry n - 1.
// Rows are compared after trimming, so an entry must not end in blanks, and an empty string stands
// for a blank row.
const char* const main_menu_rows[] = {
    "*********************************************",
    "*                                           *",
    "*        ***     Brindlefax    ***          *",
    "*                                           *",
    "*********************************************",
    "",
    "A self-adjusted-difficulty educational game",
    "subject:  ->>   OPERATING-SYSTEMS  << -",
    "",
    "            self-adjusting-difficulty educational game",
    "",
    "Which of the following drill formats do you prefer:",
    "",
    "C: Select COLOR for screen",
    "H: Hide a SECRET WORD  {U: needs access key}",
    "",
    "M: simple Multiple choice game format",
    "A: Dezide Ziz Izaz; submarine torpedoes answers",
    "B: Bomber; bomb the correct answer",
    "R: RaceCar: Steer into the correct answer - don`t crash",
    "",
    "X: eXit this program and go back to my normal life",
    "E: Expanded CONTROLS: blink, sound, difficulty & speed",
    "",
    "Please enter your choice: (C, H, M, A, B, R, X or E)",
};

TEST(EndToEnd, AnEmptyFolderStopsWithRuntimeError002LeftVisible) {
    auto term = start_in(make_temporary_directory());
    ASSERT_TRUE(term);
    // The exit has to be seen first, since the exit code, the modes and the resting place of the
    // cursor are settled only then.
    ASSERT_TRUE(pty_wait_for_exit(*term)) << pty_screen_dump(*term);
    EXPECT_EQ(pty_exit_code(*term), 2);
    EXPECT_TRUE(pty_wait_for_text(*term, "Runtime error 002 at ", 100)) << pty_screen_dump(*term);
    expect_modes_restored(*term);
    // The cursor stands below the message, where the shell's prompt goes.
    int message_row = 0;
    // Keeps the last row that matches. If none does, message_row stays 0 and the cursor check
    // below proves nothing, but the wait for the text above has then already failed.
    for (int row = 1; row <= 25; ++row)
        if (pty_row_text(*term, row).find("Runtime error 002") != std::string::npos)
            message_row = row;
    EXPECT_GT(pty_cursor(*term).row, message_row);
}

TEST(EndToEnd, OpeningScreensLeadToTheMainMenu) {
    auto term = start_in(bank_folder());
    ASSERT_TRUE(term);
    ASSERT_TRUE(pty_wait_for_text(*term, "VARIABLE DIFFICULTY")) << pty_screen_dump(*term);
    ASSERT_TRUE(pty_go_to_main_menu(*term)) << pty_screen_dump(*term);
    // The menu may still be arriving when its text is first found, so the rows are compared once
    // the output has paused.
    pty_wait_for_quiet(*term);
    for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(pty_row_trimmed(*term, row), main_menu_rows[row - 1]) << "row " << row;
    // White (PC 15) on black: bright white on a 256-colour terminal, not bold.
    const PtyCellStyle style = pty_style_at(*term, 1, 1);
    EXPECT_EQ(style.foreground, 15);
    EXPECT_EQ(style.background, 0);
    EXPECT_FALSE(style.bold);
    EXPECT_EQ(pty_cursor(*term).row, 25);
    // The prompt in row 25 is 52 characters long and columns count from 1, so a cursor waiting
    // right behind it stands in column 53.
    EXPECT_EQ(pty_cursor(*term).column, 53);
}

TEST(EndToEnd, AnUnknownKeyRedrawsTheMenuAndArrowsArriveAsScanCodes) {
    auto term = start_in(bank_folder());
    ASSERT_TRUE(term);
    ASSERT_TRUE(pty_go_to_main_menu(*term)) << pty_screen_dump(*term);
    // Insert is 0 then 82 ('R'): the 0 redraws the menu, the 82 starts RaceCar.
    pty_send(*term, "q");
    // The q before this is none of the menu's choices, so the program must still be at the menu
    // for this key to start a race. The prompt disappearing is the sign that it did.
    pty_send(*term, key_insert_key);
    EXPECT_TRUE(pty_wait_for_text_gone(*term, "Please enter your choice"))
        << pty_screen_dump(*term);
}

TEST(EndToEnd, CtrlCEndsAtOnceWithCode130AndTheTerminalRestored) {
    auto term = start_in(bank_folder());
    ASSERT_TRUE(term);
    ASSERT_TRUE(pty_go_to_main_menu(*term)) << pty_screen_dump(*term);
    // Byte 3 is what a terminal sends for Ctrl+C. The test types it as a key; the signal tests
    // below send SIGINT directly instead.
    pty_send(*term, "\x03");
    ASSERT_TRUE(pty_wait_for_exit(*term));
    // 130 is 128 + 2, the shell's convention for a program ended by SIGINT.
    EXPECT_EQ(pty_exit_code(*term), 130);
    expect_modes_restored(*term);
    // The last screen stays, moved up one row so the cursor stands below it.
    for (int row = 1; row <= 24; ++row)
        EXPECT_EQ(pty_row_trimmed(*term, row), main_menu_rows[row]) << "row " << row;
    // With the screen moved up, row r holds menu row r + 1: row 1 shows the menu's second row and
    // row 24 the prompt that was in row 25. The menu's top row is gone and the cursor starts the
    // freed bottom row.
    EXPECT_EQ(pty_cursor(*term).row, 25);
    EXPECT_EQ(pty_cursor(*term).column, 1);
}

TEST(EndToEnd, CtrlCDuringTheTitleEndsToo) {
    auto term = start_in(bank_folder());
    ASSERT_TRUE(term);
    // Waiting for the title makes sure the program is up and drawing before the key is sent; sent
    // too early, it would test start-up instead.
    ASSERT_TRUE(pty_wait_for_text(*term, "VARIABLE DIFFICULTY")) << pty_screen_dump(*term);
    pty_send(*term, "\x03");
    ASSERT_TRUE(pty_wait_for_exit(*term));
    EXPECT_EQ(pty_exit_code(*term), 130);
    expect_modes_restored(*term);
}

// The parameter is the number of the signal to send.
class EndingSignal : public testing::TestWithParam<int> {};

TEST_P(EndingSignal, AtTheMenuRestoresTheTerminal) {
    auto term = start_in(bank_folder());
    ASSERT_TRUE(term);
    ASSERT_TRUE(pty_go_to_main_menu(*term)) << pty_screen_dump(*term);
    pty_signal(*term, GetParam());
    ASSERT_TRUE(pty_wait_for_exit(*term));
    // The program must exit by itself with 128 plus the signal's number, rather than be killed by
    // it: SIGHUP (1) gives 129, SIGINT (2) 130, SIGQUIT (3) 131 and SIGTERM (15) 143.
    EXPECT_EQ(pty_exit_code(*term), 128 + GetParam());
    expect_modes_restored(*term);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT));

TEST(EndToEnd, ACrashSignalRestoresTheTerminalAndKeepsItsDefaultAction) {
    auto term = start_in(bank_folder());
    ASSERT_TRUE(term);
    ASSERT_TRUE(pty_go_to_main_menu(*term)) << pty_screen_dump(*term);
    pty_signal(*term, SIGSEGV);
    ASSERT_TRUE(pty_wait_for_exit(*term));
    // Unlike the ending signals above, this one must still kill the process, so that the parent
    // sees a real crash and not an ordinary exit code. The modes have to be put back before that
    // happens.
    EXPECT_EQ(pty_exit_signal(*term), SIGSEGV);
    expect_modes_restored(*term);
}

TEST(EndToEnd, SuspendGivesTheTerminalBackAndResumeRedrawsTheWholeScreen) {
    PtyOptions options;
    options.job_control = true;
    auto term = start_in(bank_folder(), options);
    ASSERT_TRUE(term);
    ASSERT_TRUE(pty_go_to_main_menu(*term)) << pty_screen_dump(*term);
    // SIGTSTP can be caught, unlike SIGSTOP, which gives the program the chance to restore the
    // modes before it stops.
    pty_signal(*term, SIGTSTP);
    ASSERT_TRUE(pty_wait_for_stop(*term));
    // Output written just before the stop can still be on its way, so it is taken in before the
    // screen is overwritten below.
    pty_wait_for_quiet(*term, 200);
    expect_modes_restored(*term);
    // Another program uses the terminal meanwhile and clears it.
    pty_write_to_screen(*term, "\x1b[H\x1b[2Jshell prompt $ ");
    // The text written above homes the cursor and clears the screen behind the program's back.
    // Menu rows found from here on must have been drawn after the resume; sending only the
    // differences from what the program last drew would leave them blank.
    pty_signal(*term, SIGCONT);
    ASSERT_TRUE(pty_wait_for_row_text(*term, 25, "Please enter your choice"))
        << pty_screen_dump(*term);
    pty_wait_for_quiet(*term);
    for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(pty_row_trimmed(*term, row), main_menu_rows[row - 1]) << "row " << row;
    // The usual comparison turned round: once resumed, the program must have set its own modes
    // again, or keys would be echoed and held back until Enter.
    EXPECT_FALSE(same_terminal_modes(pty_modes(*term), term->modes_before)) << "raw again";
    // Still working: a key reaches the program.
    pty_send(*term, "m");
    EXPECT_TRUE(pty_wait_for_text_gone(*term, "Please enter your choice"))
        << pty_screen_dump(*term);
}

TEST(EndToEnd, AHangUpEndsTheProgramPromptly) {
    auto term = start_in(bank_folder());
    ASSERT_TRUE(term);
    ASSERT_TRUE(pty_go_to_main_menu(*term)) << pty_screen_dump(*term);
    pty_hang_up(*term);
    ASSERT_TRUE(pty_wait_for_exit(*term, 5000));
    // Any code but 0 will do here, and the modes are not compared, as the terminal has been hung
    // up.
    EXPECT_NE(pty_exit_code(*term), 0);
}

TEST(EndToEnd, StandardInputNotATerminalGivesOneClearLineQuickly) {
    // The first round takes standard input from the null device and leaves standard output on the
    // terminal; the second sends standard output to a pipe and leaves input alone. Either one
    // alone must be refused.
    for (const bool input_not_terminal : {true, false}) {
        PtyOptions options;
        options.stdin_from_dev_null = input_not_terminal;
        options.stdout_to_pipe = !input_not_terminal;
        options.stderr_to_pipe = true;
        // The clock starts before the bank is written and the program launched, so the three
        // seconds cover both. The wait allows five, so a run of four seconds still ends normally
        // and fails on the time check.
        const auto started = std::chrono::steady_clock::now();
        auto term = start_in(bank_folder(), options);
        ASSERT_TRUE(term);
        ASSERT_TRUE(pty_wait_for_exit(*term, 5000));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
        EXPECT_NE(pty_exit_code(*term), 0);
        EXPECT_NE(term->stderr_output.find("must be a terminal"), std::string::npos)
            << term->stderr_output;
        // Exactly one newline means the message is a single, finished line.
        EXPECT_EQ(std::count(term->stderr_output.begin(), term->stderr_output.end(), '\n'), 1);
        EXPECT_TRUE(term->pipe_output.empty()) << "nothing drawn into a pipe";
        expect_modes_restored(*term);
    }
}

TEST(EndToEnd, AMissingOrDumbTermGivesAClearMessage) {
    struct Case {
        // An empty optional stands for TERM being absent from the environment, which is different
        // from a TERM with an empty value.
        std::optional<std::string> term;
        const char* says;
    };
    const Case cases[] = {{std::nullopt, "TERM is not set"},
                          {"dumb", "cannot place text on the screen"},
                          {"no-such-terminal-type", "is not known"}};
    for (const Case& c : cases) {
        PtyOptions options;
        options.term = c.term;
        // With standard error in a pipe the message can be read from stderr_output by itself,
        // apart from anything on the screen.
        options.stderr_to_pipe = true;
        auto term = start_in(bank_folder(), options);
        ASSERT_TRUE(term);
        ASSERT_TRUE(pty_wait_for_exit(*term, 5000));
        EXPECT_NE(pty_exit_code(*term), 0);
        EXPECT_NE(term->stderr_output.find(c.says), std::string::npos) << term->stderr_output;
        expect_modes_restored(*term);
    }
}

struct TerminalTypeCase {
    const char* term;
    // True where bright white is expected as colour 7 with bold, false where it is expected as
    // colour 15 without bold.
    bool bright_by_bold;
};

class TerminalType : public testing::TestWithParam<TerminalTypeCase> {};

// GoogleTest allows only letters, digits and underscores in these names, so xterm-256color becomes
// xterm_256color. Names must also stay distinct after the change, which matters when adding a
// type.
std::string terminal_type_name(const testing::TestParamInfo<TerminalTypeCase>& param) {
    std::string name = param.param.term;
    for (char& ch : name)
        if (ch == '-') ch = '_';
    return name;
}

TEST_P(TerminalType, ReachesTheMenuInWhiteOnBlack) {
    PtyOptions options;
    options.term = GetParam().term;
    auto term = start_in(bank_folder(), options);
    ASSERT_TRUE(term);
    ASSERT_TRUE(pty_go_to_main_menu(*term)) << pty_screen_dump(*term);
    pty_wait_for_quiet(*term);
    // Two rows serve as a sample, the title in row 3 and the RaceCar choice in row 20; the whole
    // menu is compared in the main menu test.
    EXPECT_EQ(pty_row_trimmed(*term, 3), main_menu_rows[2]);
    EXPECT_EQ(pty_row_trimmed(*term, 20), main_menu_rows[19]);
    const PtyCellStyle style = pty_style_at(*term, 1, 1);
    EXPECT_EQ(style.background, 0);
    if (GetParam().bright_by_bold) {
        EXPECT_EQ(style.foreground, 7);
        EXPECT_TRUE(style.bold);
    } else {
        EXPECT_EQ(style.foreground, 15);
        EXPECT_FALSE(style.bold);
    }
    // Leaving through Ctrl+C checks the restoring for this terminal type too, as the control
    // sequences depend on the type.
    pty_send(*term, "\x03");
    ASSERT_TRUE(pty_wait_for_exit(*term));
    expect_modes_restored(*term);
}

INSTANTIATE_TEST_SUITE_P(Types, TerminalType,
                         testing::Values(TerminalTypeCase{"xterm", true},
                                         TerminalTypeCase{"xterm-256color", false},
                                         TerminalTypeCase{"screen-256color", false},
                                         TerminalTypeCase{"tmux-256color", false},
                                         TerminalTypeCase{"linux", true}),
                         terminal_type_name);

TEST(EndToEnd, AMonochromeTerminalStartsBrightWhiteWithBoldOnly) {
    PtyOptions options;
    // This type describes a terminal without colours, so bold is the one means left to make the
    // text bright.
    options.term = "xterm-mono";
    auto term = start_in(bank_folder(), options);
    ASSERT_TRUE(term);
    ASSERT_TRUE(pty_go_to_main_menu(*term)) << pty_screen_dump(*term);
    pty_wait_for_quiet(*term);
    const PtyCellStyle style = pty_style_at(*term, 1, 1);
    EXPECT_EQ(style.foreground, -1);
    EXPECT_EQ(style.background, -1);
    EXPECT_TRUE(style.bold);
}

TEST(EndToEnd, ATooSmallTerminalSaysSoAndTheProgramGoesOnOnceResized) {
    PtyOptions options;
    // Both dimensions start below the 80 by 25 that the program asks for.
    options.columns = 60;
    options.rows = 20;
    auto term = start_in(bank_folder(), options);
    ASSERT_TRUE(term);
    ASSERT_TRUE(pty_wait_for_text(*term, "at least 80 columns and 25 rows"))
        << pty_screen_dump(*term);
    EXPECT_TRUE(pty_wait_for_text(*term, "This one has 60 columns and 20 rows"))
        << pty_screen_dump(*term);
    // Exactly the smallest size allowed, so the limit itself has to be accepted. The title
    // appearing afterwards shows that start-up carried on without a restart.
    pty_resize(*term, 80, 25);
    ASSERT_TRUE(pty_wait_for_text(*term, "VARIABLE DIFFICULTY")) << pty_screen_dump(*term);
    ASSERT_TRUE(pty_go_to_main_menu(*term)) << pty_screen_dump(*term);
    // Smaller again: the message; larger than needed: the screen in the top-left corner.
    pty_resize(*term, 79, 25);
    // One column short with enough rows: a single lacking dimension brings the message back, and
    // it must quote the new size, not the 60 by 20 of the start.
    ASSERT_TRUE(pty_wait_for_text(*term, "This one has 79 columns and 25 rows"))
        << pty_screen_dump(*term);
    pty_resize(*term, 100, 30);
    ASSERT_TRUE(pty_wait_for_row_text(*term, 25, "Please enter your choice"))
        << pty_screen_dump(*term);
    pty_wait_for_quiet(*term);
    for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(pty_row_trimmed(*term, row), main_menu_rows[row - 1]) << "row " << row;
    // The rows below the 25 used must be blank, so nothing of the message or of an earlier layout
    // may be left there.
    for (int row = 26; row <= 30; ++row)
        EXPECT_EQ(pty_row_trimmed(*term, row), "") << "row " << row;
}

TEST(EndToEnd, TheTitlePromptBlinks) {
    auto term = start_in(bank_folder());
    ASSERT_TRUE(term);
    // The title's prompt is drawn blinking; the console shows and hides it itself.
    ASSERT_TRUE(pty_wait_for_text(*term, "Press any key to continue")) << pty_screen_dump(*term);
    EXPECT_TRUE(pty_wait_for_text_gone(*term, "Press any key to continue", 3000))
        << pty_screen_dump(*term);
    // The prompt has to come back as well: its disappearance alone could also mean that the title
    // had ended.
    EXPECT_TRUE(pty_wait_for_text(*term, "Press any key to continue", 3000))
        << pty_screen_dump(*term);
}

TEST(EndToEnd, ASignalWhileBlinkingTextIsHiddenLeavesItShown) {
    auto term = start_in(bank_folder());
    ASSERT_TRUE(term);
    ASSERT_TRUE(pty_wait_for_text(*term, "Press any key to continue")) << pty_screen_dump(*term);
    // The signal has to arrive in the hidden half of the blink, so the test first sees the prompt,
    // then waits for it to go and sends the signal straight after.
    ASSERT_TRUE(pty_wait_for_text_gone(*term, "Press any key to continue", 3000))
        << pty_screen_dump(*term);
    pty_signal(*term, SIGTERM);
    ASSERT_TRUE(pty_wait_for_exit(*term));
    EXPECT_EQ(pty_exit_code(*term), 128 + SIGTERM);
    // The text was off the screen when the signal came, so finding it now means that the program
    // drew it again on its way out.
    EXPECT_TRUE(pty_find_text(*term, "Press any key to continue")) << pty_screen_dump(*term);
    expect_modes_restored(*term);
}

TEST(EndToEnd, WithoutAnAudioDeviceTheBellGoesToTheTerminal) {
    PtyOptions options;
    // SDL knows no driver of this name and so cannot open a sound device. The bell is then looked
    // for in the raw output log, since it leaves no mark on the screen.
    options.environment = {"SDL_AUDIODRIVER=no-such-audio-driver"};
    auto term = start_in(bank_folder(), options);
    ASSERT_TRUE(term);
    ASSERT_TRUE(pty_go_to_main_menu(*term)) << pty_screen_dump(*term);
    // Start-up rings the bell once the pools are counted, before the main menu.
    EXPECT_NE(term->output_log.find('\a'), std::string::npos);
}

TEST(EndToEnd, LineEntryTakesUtf8LettersBackspaceAndEsc) {
    auto term = start_in(bank_folder());
    ASSERT_TRUE(term);
    ASSERT_TRUE(pty_go_to_main_menu(*term)) << pty_screen_dump(*term);
    pty_send(*term, "h");
    ASSERT_TRUE(pty_wait_for_text(*term, "Please enter your personal SECRET WORD"))
        << pty_screen_dump(*term);
    // é arrives as UTF-8 and is echoed as CP437 130, drawn as é again.
    pty_send(*term, "ab\xc3\xa9z\x7f");
    // This text is also present while the z is still there, so it shows that the letters arrived;
    // the next check shows that byte 127 removed the z and left the é whole.
    ASSERT_TRUE(pty_wait_for_text(*term, "ab\xc3\xa9")) << pty_screen_dump(*term);
    EXPECT_TRUE(pty_wait_for_text_gone(*term, "ab\xc3\xa9z")) << "Backspace as 127\n"
                                                              << pty_screen_dump(*term);
    const auto at = pty_find_text(*term, "ab\xc3\xa9");
    ASSERT_TRUE(at.has_value());
    // The match starts at the a, with b one column on and é two. Although é takes two bytes in
    // UTF-8, it fills one cell.
    EXPECT_EQ(pty_cp437_at(*term, at->column + 2, at->row), std::optional<std::uint8_t>(130));
    // A lone Esc (after the escape delay) clears the whole line.
    pty_send(*term, "\x1b");
    EXPECT_TRUE(pty_wait_for_text_gone(*term, "ab\xc3\xa9")) << pty_screen_dump(*term);
    pty_send(*term, "qq");
    ASSERT_TRUE(pty_wait_for_text(*term, "qq")) << pty_screen_dump(*term);
    // Byte 8 takes away one q, so the pair is gone while a single q stays on the line.
    pty_send(*term, "\b");
    EXPECT_TRUE(pty_wait_for_text_gone(*term, "qq")) << "Backspace as 8\n"
                                                     << pty_screen_dump(*term);
    // Enter accepts the remaining q as the word and leads back to the menu. Choosing H again must
    // then report that a word has been given.
    pty_send(*term, "\r");
    ASSERT_TRUE(pty_wait_for_row_text(*term, 25, "Please enter your choice"))
        << pty_screen_dump(*term);
    pty_send(*term, "h");
    EXPECT_TRUE(pty_wait_for_text(*term, "has already been given")) << pty_screen_dump(*term);
}

// A RaceCar frame scrolls the road up one row and changes a few cells: the terminal gets a real
// scroll, a small fraction of what redrawing the whole screen costs.
TEST(EndToEnd, ARaceCarFrameCostsAFractionOfAFullRepaint) {
    auto term = start_in(bank_folder());
    ASSERT_TRUE(term);
    ASSERT_TRUE(pty_go_to_main_menu(*term)) << pty_screen_dump(*term);
    pty_send(*term, "r");
    // Every scroll of the road is the cursor to row 25, then a line feed (which the pty sends on
    // as CR LF). The bytes between two scrolls are one frame; races are run until there are
    // enough frames to take the median of.
    const std::string scroll = "\x1b[25;1H\r\n";
    std::vector<std::size_t> frame_bytes;
    // The count is looked at between races, so the last race can take it well past 15. Eight races
    // are the limit, which ends the test should the road stop scrolling.
    for (int race = 0; race < 8 && frame_bytes.size() < 15; ++race) {
        ASSERT_TRUE(pty_wait_for_text(*term, "Press any key to begin.")) << pty_screen_dump(*term);
        pty_wait_for_quiet(*term, 200);
        // Taken before the key that starts the race, so that earlier output, including former
        // races, is not searched again.
        const std::size_t race_start = term->output_log.size();
        pty_send(*term, " ");
        // No steering keys are sent: the race runs until it ends by itself, for which it gets up
        // to a minute.
        ASSERT_TRUE(pty_wait_for_text(*term, "Press any key to continue", 60000))
            << pty_screen_dump(*term);
        const std::string race_output = term->output_log.substr(race_start);
        // Frames are measured from the start of one scroll to the start of the next, so the
        // scroll's own bytes count. Scrolls at 100, 160 and 230 give frames of 60 and 70 bytes.
        std::size_t previous = race_output.find(scroll);
        while (previous != std::string::npos) {
            const std::size_t next = race_output.find(scroll, previous + scroll.size());
            // What follows the last scroll is left out, as it runs on into the output of the
            // race's end.
            if (next == std::string::npos) break;
            frame_bytes.push_back(next - previous);
            previous = next;
        }
        pty_wait_for_quiet(*term, 200);
        pty_send(*term, " ");
    }
    ASSERT_GE(frame_bytes.size(), 15u) << "the road did not scroll\n" << pty_screen_dump(*term);
    std::sort(frame_bytes.begin(), frame_bytes.end());
    // With 15 sorted values this is index 7, the eighth. The median keeps a few unusually large or
    // small frames from deciding the result, as they could with an average.
    const std::size_t median_frame = frame_bytes[frame_bytes.size() / 2];

    // A full repaint: after a stop and continue the whole screen is redrawn.
    pty_wait_for_quiet(*term, 300);
    // SIGSTOP cannot be caught, so the program gets no chance to write anything before it stops.
    pty_signal(*term, SIGSTOP);
    ASSERT_TRUE(pty_wait_for_stop(*term));
    // Noted while the program is stopped and before it may continue, so the repaint is sure to lie
    // behind this point.
    const std::size_t repaint_start = term->output_log.size();
    pty_signal(*term, SIGCONT);
    // The repaint comes once the program runs again, which on a loaded machine can take a while.
    for (int waited_ms = 0;
         waited_ms < pty_default_timeout_ms &&
         term->output_log.find("\x1b[H\x1b[2J", repaint_start) == std::string::npos;
         waited_ms += 20)
        pty_pump(*term, 20);
    pty_wait_for_quiet(*term, 300);
    const std::string after = term->output_log.substr(repaint_start);
    const std::size_t clear_at = after.find("\x1b[H\x1b[2J");
    ASSERT_NE(clear_at, std::string::npos);
    // Counted from the sequence that homes the cursor and clears the screen up to the end of the
    // output. Whatever was sent before it on resuming is not part of the repaint.
    const std::size_t repaint_bytes = after.size() - clear_at;

    std::printf(
        "RaceCar: median frame %zu bytes over %zu frames; full repaint %zu bytes (%.1f %%)\n",
        median_frame, frame_bytes.size(), repaint_bytes,
        100.0 * static_cast<double>(median_frame) / static_cast<double>(repaint_bytes));
    // A repaint that was cut short would make the comparison below meaningless, so its size is
    // checked first.
    EXPECT_GT(repaint_bytes, 2000u);
    // A frame must stay under a twentieth of the repaint: for a repaint of 3000 bytes, below 150.
    EXPECT_LT(static_cast<double>(median_frame), 0.05 * static_cast<double>(repaint_bytes));
}

// Esc followed 300 ms later by "[A": after the default escape delay (25 ms) that is Esc and two
// letters; with ESCDELAY=1000 it is one key, the up arrow (0 then 72, 'H', in line entry).
TEST(EndToEnd, TheEscapeDelayDecidesBetweenEscAndAKeySequence) {
    struct Case {
        std::vector<std::string> environment;
        const char* line_shown;
        const char* not_shown;
    };
    // Alone, Esc clears the line; within the delay it starts the up arrow, which a line drops.
    const Case cases[] = {{{}, "[Ac", "ab"}, {{"ESCDELAY=1000"}, "abc", "[A"}};
    // By default Esc clears "ab" and the rest is typed as letters, giving "[Ac". With the longer
    // delay Esc and "[A" join into the arrow, which is dropped, and the c is added to the line for
    // "abc".
    for (const Case& c : cases) {
        PtyOptions options;
        options.environment = c.environment;
        auto term = start_in(bank_folder(), options);
        ASSERT_TRUE(term);
        ASSERT_TRUE(pty_go_to_main_menu(*term)) << pty_screen_dump(*term);
        pty_send(*term, "h");
        ASSERT_TRUE(pty_wait_for_text(*term, "Please enter your personal SECRET WORD"))
            << pty_screen_dump(*term);
        pty_send(*term, "ab");
        ASSERT_TRUE(pty_wait_for_text(*term, "ab")) << pty_screen_dump(*term);
        pty_send(*term, "\x1b");
        const auto sent = std::chrono::steady_clock::now();
        // The 300 ms lie between the two delays, 25 and 1000. The loop keeps taking in the
        // program's output meanwhile instead of just sleeping.
        while (std::chrono::steady_clock::now() - sent < std::chrono::milliseconds(300))
            pty_pump(*term, 10);
        // A lone Esc must have been taken (the line cleared) before the rest is typed: a program
        // kept from the CPU that long would otherwise read all the bytes at once.
        if (c.environment.empty()) {
            // Checked in the default case alone, since with the long delay the line must keep its
            // "ab".
            EXPECT_TRUE(pty_wait_for_text_gone(*term, "ab")) << pty_screen_dump(*term);
        }
        pty_send(*term, "[A");
        // The c marks the end of the input: once it shows behind the expected text, all keys
        // before it have been handled, and looking for the unwanted text has a meaning.
        pty_send(*term, "c");
        EXPECT_TRUE(pty_wait_for_text(*term, c.line_shown)) << c.line_shown << "\n"
                                                            << pty_screen_dump(*term);
        EXPECT_FALSE(pty_find_text(*term, c.not_shown)) << pty_screen_dump(*term);
    }
}

} // namespace
