// The access code in a real terminal: typed behind the U of the main menu, it never reaches the
// terminal (no echo by the program or by the terminal's line discipline, no byte written while it
// is typed), a right code leads to the secret word, and a sixth wrong entry ends the program with
// the terminal restored.
#include "support/bank_fixture.h"
#include "support/headless_run.h"
#include "support/pty_terminal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::string_view code_prompt = "Please enter the parent/teacher secret access code:";

struct CodeCase {
    std::string name;
    std::optional<std::string> environment_code; // BRINDLEFAX_ACCESS_CODE; nullopt: unset
    std::string typed_right;                     // a right entry, as typed
    std::string typed_wrong;                     // a wrong one
    std::optional<std::string> started_as;       // a link of this name starts it; nullopt: the
                                                 // built program itself
};

std::ostream& operator<<(std::ostream& out, const CodeCase& c) {
    return out << c.name;
}

std::vector<std::string> screen_rows(PtyTerminal& term) {
    std::vector<std::string> rows;
    for (int row = 1; row <= term.rows; ++row) rows.push_back(pty_row_text(term, row));
    return rows;
}

class AccessCodeInTerminal : public ::testing::TestWithParam<CodeCase> {
  protected:
    void SetUp() override {
        const std::string bank = make_temporary_directory();
        write_test_bank(bank, simple_questions(1));
        PtyOptions options;
        options.working_directory = bank;
        if (GetParam().environment_code)
            options.environment.push_back("BRINDLEFAX_ACCESS_CODE=" + *GetParam().environment_code);
        else
            options.unset_variables.push_back("BRINDLEFAX_ACCESS_CODE");
        if (GetParam().started_as) {
            const std::string link = bank + "/" + *GetParam().started_as;
            std::filesystem::create_symlink(BRINDLEFAX_BINARY, link);
            options.arguments = {link};
        }
        term = pty_start(options);
        ASSERT_TRUE(term);
        ASSERT_TRUE(pty_go_to_main_menu(*term)) << pty_screen_dump(*term);
    }

    // U, then the entry one key at a time. After every key the screen is read: it must be the
    // prompt screen exactly as it was, and the program must have written nothing at all.
    void type_entry(const std::string& typed) {
        pty_send(*term, "u");
        ASSERT_TRUE(pty_wait_for_row_text(*term, 1, code_prompt)) << pty_screen_dump(*term);
        pty_wait_for_quiet(*term, 100);
        const std::vector<std::string> prompt_screen = screen_rows(*term);
        const std::uint64_t bytes_at_prompt = term->bytes_written;
        for (const char key : typed) {
            pty_send(*term, std::string(1, key));
            pty_wait_for_quiet(*term, 60);
            ASSERT_EQ(screen_rows(*term), prompt_screen) << "after typing '" << key << "'\n"
                                                         << pty_screen_dump(*term);
            ASSERT_EQ(term->bytes_written, bytes_at_prompt) << "after typing '" << key << "'";
        }
        pty_send(*term, "\r");
    }

    void expect_never_shown(const std::string& typed) {
        const std::string upper = [&] {
            std::string u = typed;
            for (char& c : u) c = static_cast<char>(upper_case_key(static_cast<std::uint8_t>(c)));
            return u;
        }();
        for (const std::string& text : {typed, upper}) {
            EXPECT_EQ(term->output_log.find(text), std::string::npos) << text;
            EXPECT_EQ(pty_screen_dump(*term).find(text), std::string::npos) << text;
        }
    }

    void expect_refusal() {
        ASSERT_TRUE(pty_wait_for_row_text(*term, 10, "Sorry that is not the correct access code"))
            << pty_screen_dump(*term);
        EXPECT_EQ(pty_row_trimmed(*term, 12), "              (you get five tries)");
    }

    std::unique_ptr<PtyTerminal> term;
};

TEST_P(AccessCodeInTerminal, ARightCodeIsNeverShownAndLeadsToTheSecretWord) {
    type_entry(GetParam().typed_right);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(pty_wait_for_text(*term, "Please enter your personal SECRET WORD, which will be"))
        << pty_screen_dump(*term);
    EXPECT_TRUE(
        pty_wait_for_text(*term, "him for your secret word, which may be changed each run!"));
    // The secret word is an ordinary echoed line; the code is still nowhere.
    pty_send(*term, "owl\r");
    ASSERT_TRUE(pty_wait_for_row_text(*term, 25, "Please enter your choice"))
        << pty_screen_dump(*term);
    expect_never_shown(GetParam().typed_right);

    // The other case's code is wrong here.
    type_entry(GetParam().typed_wrong);
    if (HasFatalFailure()) return;
    expect_refusal();
    expect_never_shown(GetParam().typed_wrong);
    pty_signal(*term, SIGTERM);
    ASSERT_TRUE(pty_wait_for_exit(*term));
}

TEST_P(AccessCodeInTerminal, ASixthWrongEntryTerminatesWithTheTerminalRestored) {
    for (int entry = 1; entry <= 5; ++entry) {
        SCOPED_TRACE("entry " + std::to_string(entry));
        type_entry(GetParam().typed_wrong);
        if (HasFatalFailure()) return;
        expect_refusal();
        if (HasFatalFailure()) return;
        pty_send(*term, " ");
        ASSERT_TRUE(pty_wait_for_row_text(*term, 25, "Please enter your choice"))
            << pty_screen_dump(*term);
    }
    type_entry(GetParam().typed_wrong);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(pty_wait_for_exit(*term)) << pty_screen_dump(*term);
    EXPECT_EQ(pty_exit_signal(*term), 0);
    EXPECT_EQ(pty_exit_code(*term), 77) << "a lockout is a refusal";
    const std::string restart_line = "Terminating.  Type " +
                                     GetParam().started_as.value_or("brindlefax") +
                                     " to restart this program";
    EXPECT_TRUE(pty_wait_for_text(*term, restart_line, 100)) << pty_screen_dump(*term);
    EXPECT_EQ(pty_screen_dump(*term).find("Sorry that is not"), std::string::npos)
        << "the last entry is not refused but ends the run\n"
        << pty_screen_dump(*term);
    EXPECT_TRUE(same_terminal_modes(pty_modes(*term), term->modes_before))
        << "before: " << describe_terminal_modes(term->modes_before)
        << "\nafter:  " << describe_terminal_modes(pty_modes(*term));
    expect_never_shown(GetParam().typed_wrong);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, AccessCodeInTerminal,
    ::testing::Values(CodeCase{"DefaultCode", std::nullopt, "pelican", "Zebra42", std::nullopt},
                      CodeCase{"CodeFromTheEnvironmentStartedByAnotherName", "Zebra42", "ZEBRA42",
                               "pelican", "osdrill"}),
    [](const ::testing::TestParamInfo<CodeCase>& param_info) { return param_info.param.name; });

} // namespace
