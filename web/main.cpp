// The browser edition's entry point: the same start-up and main loop as the terminal program, on
// the bank built into the page, on a bank folder the teacher opened, or on a source folder of
// level files that is first packed here with the bank tool's own checks and messages.
//
//   brindlefax                 the built-in bank (/bank)
//   brindlefax --bank DIR      the five bank files in DIR
//   brindlefax --source DIR    level1.txt .. level4.txt in DIR, packed into /packed first
#include "console/console.h"
#include "drill/drill_state.h"
#include "shell/start_up.h"
#include "tools/bank_source.h"
#include "tools/bank_writer.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#ifndef BRINDLEFAX_WEB_ACCESS_CODE
#define BRINDLEFAX_WEB_ACCESS_CODE "PELICAN"
#endif

namespace {

namespace fs = std::filesystem;

constexpr const char* built_in_bank = "/bank";
constexpr const char* packed_bank = "/packed";
// As the bank tool: 1 the source has errors, 3 a file could not be read or written.
constexpr int exit_source_errors = 1;
constexpr int exit_file_trouble = 3;

std::optional<std::string> read_file(const fs::path& path) {
    std::error_code error;
    if (fs::is_directory(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Packs the level files of source into packed_bank as `brindlefax-bank pack` does, with its
// diagnostics on stderr (the page shows them). The exit code when the source cannot be used.
std::optional<int> pack_source(const fs::path& source) {
    std::vector<Diagnostic> diagnostics;
    std::array<std::vector<Question>, level_count> questions;
    for (int level = 1; level <= level_count; ++level) {
        const fs::path path = source / ("level" + std::to_string(level) + ".txt");
        const std::optional<std::string> text = read_file(path);
        if (!text) {
            std::cerr << "brindlefax-bank: cannot read " << path.string() << "\n";
            return exit_file_trouble;
        }
        const SourceLevel parsed = parse_level_source(path.string(), level, *text, diagnostics);
        for (const SourceQuestion& q : parsed.questions)
            questions[static_cast<std::size_t>(level - 1)].push_back(q.question);
    }
    for (const Diagnostic& d : diagnostics) std::cerr << diagnostic_text(d) << "\n";
    if (has_errors(diagnostics)) return exit_source_errors;
    try {
        std::error_code ignored;
        fs::create_directories(packed_bank, ignored);
        write_bank_files(packed_bank, encode_bank(questions));
    } catch (const std::exception& e) {
        std::cerr << "brindlefax-bank: " << e.what() << "\n";
        return exit_file_trouble;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    // The page's teacher controls answer to the code chosen when the page was built.
    setenv("BRINDLEFAX_ACCESS_CODE", BRINDLEFAX_WEB_ACCESS_CODE, 1);

    fs::path bank = built_in_bank;
    const std::string_view option = argc >= 3 ? argv[1] : "";
    if (option == "--bank") {
        bank = argv[2];
    } else if (option == "--source") {
        if (const std::optional<int> failed = pack_source(argv[2])) return *failed;
        bank = packed_bank;
    }
    std::error_code error;
    fs::current_path(bank, error);

    if (!console_start_terminal()) return 1;
    auto state = std::make_unique<DrillState>();
    start_up(*state);
    main_loop(*state);
}
