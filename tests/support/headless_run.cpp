#include "support/headless_run.h"

#include "shell/drill_formats.h"
#include "shell/run_state.h"
#include "shell/start_up.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>
#include <utility>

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

RunResult run_whole_program(RunState& run) {
    return run_headless([&] {
        start_up(run);
        main_loop(run);
    });
}

RunResult run_whole_program(DrillState& state) {
    auto run = std::make_unique<RunState>();
    run->drill = std::move(state);
    const RunResult result = run_whole_program(*run);
    state = std::move(run->drill);
    return result;
}

std::unique_ptr<DrillState> make_started_state() {
    auto state = std::make_unique<DrillState>();
    fill_feedback_tables(state->feedback);
    state->active_format = drill_formats.front().format;
    state->settings.foreground_colour = 15;
    return state;
}

std::unique_ptr<RunState> make_started_run() {
    auto run = std::make_unique<RunState>();
    run->drill = std::move(*make_started_state());
    return run;
}

std::unique_ptr<DrillState> make_started_state(char menu_letter) {
    auto state = make_started_state();
    state->active_format = find_format(drill_formats, menu_letter)->format;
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
