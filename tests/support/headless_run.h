#pragma once
// Runs program logic on the headless console and reports how the run ended.

#include "console/console.h"
#include "drill/drill_state.h"
#include "shell/run_state.h"

#include <functional>
#include <memory>
#include <string>

enum class RunEnd { returned, program_ended, script_exhausted, time_limit };

struct RunResult {
    RunEnd end = RunEnd::returned;
    int exit_code = -1;  // when program_ended
    std::string message; // the fatal error's text, when there was one
};

// Calls body, catching the ways a headless run ends.
RunResult run_headless(const std::function<void()>& body);

// Start-up and the main loop on the bank in the working directory, as the program runs.
RunResult run_whole_program(RunState& run);
// The same for a run whose other parts the test does not look at: state goes in and comes back
// as the run left it.
RunResult run_whole_program(DrillState& state);

// A DrillState with every start value that start-up gives, without running start-up's screens.
std::unique_ptr<DrillState> make_started_state();
// The same with the format of a menu letter active, as the main loop makes it before it plays.
std::unique_ptr<DrillState> make_started_state(char menu_letter);
// A whole run whose drill state is make_started_state()'s and whose other parts start fresh.
std::unique_ptr<RunState> make_started_run();

// Changes the working directory for the lifetime of the object.
struct ScopedWorkingDirectory {
    explicit ScopedWorkingDirectory(const std::string& directory);
    ~ScopedWorkingDirectory();
    ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
    ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;
    std::string previous;
};

// A fresh empty temporary directory (removed by the OS's tmp cleaning; tests keep it small).
std::string make_temporary_directory();
