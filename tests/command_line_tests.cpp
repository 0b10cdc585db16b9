// The programs' command lines: --help and --version answer on standard output and exit 0; the
// drill refuses anything else with one line on standard error and exit 2, before it touches
// the terminal.
#include "support/command_run.h"
#include "support/pty_terminal.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

const std::string drill = BRINDLEFAX_BINARY;
const std::string bank_tool = std::string(BRINDLEFAX_BUILD_DIR) + "/brindlefax-bank";

// Standard output alone: standard error goes nowhere.
CommandRun stdout_of(const std::string& program, const std::string& arguments) {
    return run_command("{ '" + program + "' " + arguments + " 2>/dev/null </dev/null; }");
}

TEST(CommandLine, VersionIsTheProjectVersion) {
    for (const std::string& program : {drill, bank_tool}) {
        SCOPED_TRACE(program);
        const CommandRun run = stdout_of(program, "--version");
        EXPECT_EQ(run.exit_code, 0);
        const std::string name = program.substr(program.rfind('/') + 1);
        EXPECT_EQ(run.output, name + " " BRINDLEFAX_VERSION "\n");
    }
}

TEST(CommandLine, DrillHelpTellsTheEnvironmentTheBankAndTheExitCodes) {
    for (const char* flag : {"--help", "-h", "--version --help"}) {
        SCOPED_TRACE(flag);
        const CommandRun run = stdout_of(drill, flag);
        EXPECT_EQ(run.exit_code, 0);
        for (const char* part :
             {"Usage: brindlefax [--help | --version]", "BRINDLEFAX_ACCESS_CODE",
              "BRINDLEFAX_RESULTS", "ESCDELAY", "TERM", "QIBCODER", "../share/brindlefax/bank",
              "/usr/share/brindlefax/bank", "2    an unknown option",
              "65   a damaged question bank", "77   the access code was refused too often",
              "129, 131, 143\n       ended by a hang-up, SIGQUIT or SIGTERM",
              "130  interrupted with Ctrl-C"})
            EXPECT_NE(run.output.find(part), std::string::npos) << part << "\n" << run.output;
    }
}

TEST(CommandLine, BankToolHelpSaysItReadsNoEnvironment) {
    const CommandRun run = stdout_of(bank_tool, "--help");
    EXPECT_EQ(run.exit_code, 0);
    for (const char* part : {"Usage: brindlefax-bank", "--version", "reads no environment"})
        EXPECT_NE(run.output.find(part), std::string::npos) << part << "\n" << run.output;
}

TEST(CommandLine, BankToolNamesAnUnknownOptionOrSubcommand) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"--bogus", "brindlefax-bank: unknown option '--bogus' (try brindlefax-bank --help)\n"},
        {"frob x", "brindlefax-bank: unknown subcommand 'frob' (try brindlefax-bank --help)\n"},
        {"", "A subcommand is required\nRun with --help for more information.\n"},
    };
    for (const auto& [arguments, message] : cases) {
        SCOPED_TRACE(arguments);
        const CommandRun run = run_bank_tool(arguments + " </dev/null");
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.output, message);
    }
}

// In a real terminal, so that a program that started the screen before refusing would show it.
TEST(CommandLine, DrillRefusesOtherArgumentsWithOneLineAndLeavesTheTerminalAlone) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::vector<Case> cases{
        {{"--bogus"}, "brindlefax: unknown option '--bogus' (try brindlefax --help)\n"},
        {{"-x"}, "brindlefax: unknown option '-x' (try brindlefax --help)\n"},
        {{"level1.txt"}, "brindlefax: unexpected argument 'level1.txt' (try brindlefax --help)\n"},
        {{"--help", "extra"}, "brindlefax: unexpected argument 'extra' (try brindlefax --help)\n"},
        {{"--version", "--verbose"},
         "brindlefax: unknown option '--verbose' (try brindlefax --help)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        PtyOptions options;
        options.arguments = {drill};
        options.arguments.insert(options.arguments.end(), c.arguments.begin(), c.arguments.end());
        options.stderr_to_pipe = true;
        auto term = pty_start(options);
        ASSERT_TRUE(term);
        ASSERT_TRUE(pty_wait_for_exit(*term));
        EXPECT_EQ(pty_exit_code(*term), 2);
        EXPECT_EQ(term->stderr_output, c.message);
        EXPECT_EQ(term->bytes_written, 0u) << term->output_log;
        EXPECT_TRUE(same_terminal_modes(pty_modes(*term), term->modes_before))
            << describe_terminal_modes(pty_modes(*term));
    }
}

} // namespace
