#include "bank/bank_format.h"
#include "console/console.h"
#include "drill/drill_state.h"
#include "shell/results_file.h"
#include "shell/start_up.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

bool holds_any_bank_file(const fs::path& directory) {
    std::error_code error;
    for (const char* name : bank_file_names)
        if (fs::exists(directory / name, error)) return true;
    return false;
}

// A folder with none of the bank's files drills on the installed bank, which lies at
// ../share/brindlefax/bank from the program's own folder, so an installation works under any
// prefix. A folder with some of the files is left alone: the missing one is reported as usual.
void use_installed_bank_if_none_here() {
    std::error_code error;
    if (holds_any_bank_file(fs::current_path(error))) return;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) return;
    const fs::path installed = program.parent_path() / ".." / "share" / "brindlefax" / "bank";
    if (holds_any_bank_file(installed)) fs::current_path(installed, error);
}

// The run's results go out when the program ends, after the console has given the terminal
// back, so a failure's one line on stderr stays readable. The strings are made before the run,
// so a signal handler only reads them.
struct ResultsTarget {
    DrillState* state = nullptr;
    std::string path;
    std::string start_utc;
};
ResultsTarget results_target;

void write_results_at_exit() {
    if (results_target.state != nullptr)
        write_results_record(*results_target.state, results_target.path, results_target.start_utc);
}

// Ctrl-C, a hang-up or a lost terminal: the answers so far go out as an interrupted run.
void write_results_on_ending_signal() {
    if (results_target.state != nullptr)
        write_interrupted_record(*results_target.state, results_target.path.c_str(),
                                 results_target.start_utc);
}

} // namespace

int main() {
    const std::optional<std::string> results = results_path(std::getenv(results_variable));
    use_installed_bank_if_none_here();
    if (!console_start_terminal()) return 1;
    auto state = std::make_unique<DrillState>();
    if (results) {
        state->results.enabled = true;
        results_target = {state.get(), *results, utc_time_text(std::chrono::system_clock::now())};
        std::atexit(write_results_at_exit);
        set_ending_signal_hook(write_results_on_ending_signal);
    }
    start_up(*state);
    main_loop(*state);
}
