#include "bank/bank_format.h"
#include "console/console.h"
#include "drill/drill_state.h"
#include "shell/start_up.h"

#include <array>
#include <filesystem>
#include <memory>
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

} // namespace

int main() {
    use_installed_bank_if_none_here();
    if (!console_start_terminal()) return 1;
    auto state = std::make_unique<DrillState>();
    start_up(*state);
    main_loop(*state);
}
