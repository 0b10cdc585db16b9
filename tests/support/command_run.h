#pragma once
// Runs a shell command for a test and collects what it printed.

#include <string>

struct CommandRun {
    int exit_code = -1; // -1 when it did not exit normally
    std::string output; // standard output and standard error together
};

CommandRun run_command(const std::string& command);

// brindlefax-bank from the build, with arguments.
CommandRun run_bank_tool(const std::string& arguments);

// Text with every run of blanks and line breaks made one space: what a help text says, however
// it is wrapped.
std::string flattened(const std::string& text);
