// The pseudo-terminal harness itself, driven by a shell instead of the program.
#include "support/pty_terminal.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

// The options are taken by value: the arguments are replaced in the copy, while sizes and pipe
// settings chosen by the caller stay in force.
std::unique_ptr<PtyTerminal> start_shell(const std::string& script, PtyOptions options = {}) {
    options.arguments = {"/bin/sh", "-c", script};
    return pty_start(options);
}

TEST(PtyHarness, ReadsTextColoursGlyphsAndExitCode) {
    // The doubled backslashes leave the escapes to the shell's printf, which turns the octal
    // groups into the UTF-8 bytes of ─ and ☺.
    auto term = start_shell(
        "printf 'plain \\033[31;44mred\\033[0m \\342\\224\\200\\342\\230\\272'; exit 3");
    ASSERT_TRUE(term);
    ASSERT_TRUE(pty_wait_for_exit(*term));
    EXPECT_EQ(pty_exit_code(*term), 3);
    EXPECT_EQ(pty_row_trimmed(*term, 1), "plain red ─☺");
    // Columns count from 1, so after the six characters of "plain " the r of "red" is at 7. SGR 31
    // and 44 read back as colours 1 and 4, and -1 is the default colour.
    EXPECT_EQ(pty_style_at(*term, 7, 1).foreground, 1);
    EXPECT_EQ(pty_style_at(*term, 7, 1).background, 4);
    EXPECT_EQ(pty_style_at(*term, 1, 1).foreground, -1);
    EXPECT_EQ(pty_cp437_at(*term, 11, 1), std::optional<std::uint8_t>(196));
    EXPECT_EQ(pty_cp437_at(*term, 12, 1), std::optional<std::uint8_t>(1));
    EXPECT_EQ(term->bytes_written, term->output_log.size());
    // The result is a screen column, not a byte offset: ─ takes three bytes but one column, so ☺
    // is at 12.
    const auto found = pty_find_text(*term, "☺");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->column, 12);
    EXPECT_EQ(found->row, 1);
    EXPECT_FALSE(pty_find_text(*term, "absent").has_value());
}

TEST(PtyHarness, TypedBytesReachTheChildAndItsModesAreSeen) {
    // "ready" is printed only after stty has run, so waiting for it ensures that the modes have
    // changed and echo is off before anything is typed. The final sleep keeps the child alive for
    // the signal.
    auto term =
        start_shell("stty raw -echo; printf ready; read -r line; printf 'got:%s' \"$line\"; "
                    "sleep 5");
    ASSERT_TRUE(term);
    ASSERT_TRUE(pty_wait_for_text(*term, "ready"));
    EXPECT_FALSE(same_terminal_modes(pty_modes(*term), term->modes_before))
        << describe_terminal_modes(pty_modes(*term));
    pty_send(*term, "abc\n");
    EXPECT_TRUE(pty_wait_for_text(*term, "got:abc")) << pty_screen_dump(*term);
    pty_signal(*term, SIGTERM);
    ASSERT_TRUE(pty_wait_for_exit(*term));
    EXPECT_EQ(pty_exit_signal(*term), SIGTERM);
}

TEST(PtyHarness, ResizeSignalsTheChild) {
    PtyOptions options;
    options.columns = 60;
    options.rows = 20;
    // "go" comes after the trap is set, so the resize can't arrive too early. A shell runs a trap
    // once its foreground command ends, hence the short sleeps instead of one long one.
    auto term = start_shell("trap 'printf \"size:%s\" \"$(stty size)\"' WINCH; printf go; "
                            "while :; do sleep 0.05; done",
                            options);
    ASSERT_TRUE(term);
    ASSERT_TRUE(pty_wait_for_text(*term, "go"));
    pty_resize(*term, 80, 25);
    // stty prints rows before columns, the reverse of the argument order of pty_resize.
    EXPECT_TRUE(pty_wait_for_text(*term, "size:25 80")) << pty_screen_dump(*term);
}

TEST(PtyHarness, StopAndContinueAreSeen) {
    auto term = start_shell("printf up; while :; do sleep 0.05; done");
    ASSERT_TRUE(term);
    ASSERT_TRUE(pty_wait_for_text(*term, "up"));
    pty_signal(*term, SIGSTOP);
    // The stop must be seen before SIGCONT is sent, or the child could be running again by the
    // time anyone looks.
    ASSERT_TRUE(pty_wait_for_stop(*term));
    pty_signal(*term, SIGCONT);
    pty_signal(*term, SIGKILL);
    ASSERT_TRUE(pty_wait_for_exit(*term));
    EXPECT_EQ(pty_exit_signal(*term), SIGKILL);
}

TEST(PtyHarness, PipedStreamsAreCollected) {
    PtyOptions options;
    options.stdout_to_pipe = true;
    options.stderr_to_pipe = true;
    // The exact comparisons below also show that neither stream leaks into the other.
    auto term = start_shell("printf out; printf err >&2", options);
    ASSERT_TRUE(term);
    ASSERT_TRUE(pty_wait_for_exit(*term));
    EXPECT_EQ(term->pipe_output, "out");
    EXPECT_EQ(term->stderr_output, "err");
}

} // namespace
