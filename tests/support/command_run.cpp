#include "support/command_run.h"

#include <cstdio>
#include <sstream>
#include <sys/wait.h>

CommandRun run_command(const std::string& command) {
    CommandRun run;
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return run;
    char chunk[4096];
    while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe))
        run.output.append(chunk, got);
    const int status = ::pclose(pipe);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

CommandRun run_bank_tool(const std::string& arguments) {
    return run_command(std::string(BRINDLEFAX_BUILD_DIR) + "/brindlefax-bank " + arguments);
}

std::string flattened(const std::string& text) {
    std::string out;
    std::istringstream words(text);
    for (std::string word; words >> word;) out += (out.empty() ? "" : " ") + word;
    return out;
}
