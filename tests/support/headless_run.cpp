#include "support/headless_run.h"

#include "shell/start_up.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

RunResult run_headless(const std::function<void()>& body) {
    RunResult result;
    try {
        body();
        result.end = RunEnd::returned;
    } catch (const ProgramEnded& ended) {
        result.end = RunEnd::program_ended;
        result.exit_code = ended.exit_code;
        result.message = ended.message;
    } catch (const ScriptExhausted&) {
        result.end = RunEnd::script_exhausted;
    } catch (const VirtualTimeLimit&) {
        result.end = RunEnd::time_limit;
    }
    return result;
}

RunResult run_whole_program(DrillState& state) {
    return run_headless([&] {
        start_up(state);
        main_loop(state);
    });
}

std::unique_ptr<DrillState> make_started_state() {
    auto state = std::make_unique<DrillState>();
    fill_feedback_tables(state->feedback);
    build_sub_pictures(*state);
    state->settings.foreground_colour = 15;
    return state;
}

ScopedWorkingDirectory::ScopedWorkingDirectory(const std::string& directory)
    : previous(std::filesystem::current_path().string()) {
    std::filesystem::current_path(directory);
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
    std::filesystem::current_path(previous);
}

std::string make_temporary_directory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "brindlefax-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}
