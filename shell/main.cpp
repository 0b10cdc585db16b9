#include "bank/bank_format.h"
#include "console/console.h"
#include "files/shown_name.h"
#include "settings/settings.h"
#include "shell/results_file.h"
#include "shell/run_state.h"
#include "shell/start_up.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

constexpr int exit_usage = 2;

constexpr const char* usage_text = R"(Usage: brindlefax [--help | --version]

Starts the Brindlefax drill, full-screen in this terminal (at least 80 columns
and 25 rows): three-choice questions in operating systems, or in the subject of
the bank it is given. It takes no other arguments.

Environment:
  BRINDLEFAX_ACCESS_CODE  the access code for the teacher's secret word, in any
                          letter case (PELICAN when unset or empty)
  BRINDLEFAX_RESULTS      a file to which each run appends its results record
                          (nothing is written when unset or empty)
  ESCDELAY                milliseconds to wait after an Escape byte for the rest
                          of a key's sequence (25 when unset)
  TERM                    the terminal type

The question bank: QIBCODER and QIB.hfT, QIB.hfE, QIB.hfM, QIB.hfH, looked for
in the folder the program is started in. When that folder holds none of them,
the installed bank at ../share/brindlefax/bank from the program's own folder
(/usr/share/brindlefax/bank for a package install). A bank of another subject
names it in a sixth file, QIBSUBJECT, and may give its own exercises for the
completion screens in a seventh, QIBEXERCISES. brindlefax-bank(1) builds a
bank from plain-text questions.

Exit status:
  0    after the final report
  1    no usable terminal (standard input or output not a terminal, or TERM
       unset, unknown or dumb)
  2    an unknown option or an extra argument (a one-line message), or a bank
       file not found ("Runtime error 002")
  5, 100, 106
       a bank file could not be read ("Runtime error" with the number)
  65   a damaged question bank
  77   the access code was refused too often
  129, 131, 143
       ended by a hang-up, SIGQUIT or SIGTERM (128 + the signal's number)
  130  interrupted with Ctrl-C
)";

enum class CommandLine { run, help, version, refused };

// Reads the arguments before the terminal is touched, so a mistyped option leaves it alone.
CommandLine read_command_line(int argc, char** argv) {
    CommandLine wanted = CommandLine::run;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            wanted = CommandLine::help;
        } else if (argument == "--version") {
            if (wanted == CommandLine::run) wanted = CommandLine::version;
        } else {
            std::cerr << "brindlefax: "
                      << (argument.size() > 1 && argument.front() == '-' ? "unknown option '"
                                                                         : "unexpected argument '")
                      << shown_name(argument) << "' (try brindlefax --help)\n";
            return CommandLine::refused;
        }
    }
    return wanted;
}

} // namespace

int main(int argc, char** argv) {
    switch (read_command_line(argc, argv)) {
    case CommandLine::help:
        std::cout << usage_text;
        return 0;
    case CommandLine::version:
        std::cout << "brindlefax " BRINDLEFAX_VERSION "\n";
        return 0;
    case CommandLine::refused:
        return exit_usage;
    case CommandLine::run:
        break;
    }
    const std::optional<std::string> results = results_path(std::getenv(results_variable));
    use_installed_bank_if_none_here();
    if (!console_start_terminal()) return 1;
    auto run = std::make_unique<RunState>();
    run->drill.settings.program_name = program_name_from(argc > 0 ? argv[0] : nullptr);
    if (results) {
        // Ctrl-C, a hang-up or a lost terminal: the answers so far go out as an interrupted run.
        keep_results_record(run->drill, *results);
        set_ending_signal_hook(write_kept_record_interrupted);
    }
    start_up(*run);
    main_loop(*run);
}
