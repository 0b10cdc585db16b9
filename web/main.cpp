// The browser edition's entry point: the same start-up and main loop as the terminal program, on
// the bank built into the page, on a bank folder the teacher opened, or on a source folder of
// level files that is first packed here with the bank tool's own code, checks and messages.
//
//   brindlefax [--bank DIR | --source DIR] [--results FILE] [--no-blink]
//     (neither)        the built-in bank (/bank)
//     --bank DIR       the five bank files in DIR
//     --source DIR     level1.txt .. level4.txt in DIR, packed into /packed first
//     --results FILE   the run's results record is appended to FILE, as BRINDLEFAX_RESULTS does
//                      on the terminal; the page keeps and offers it for download
//     --no-blink       blinking starts off (the user prefers reduced motion); E > blink turns
//                      it on
#include "console/console.h"
#include "shell/results_file.h"
#include "shell/run_state.h"
#include "shell/start_up.h"
#include "tools/source_folder.h"

#include <emscripten/emscripten.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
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
// The lockout's line names the page's button, as wide as the terminal's "Type brindlefax to
// restart this program".
constexpr const char* page_restart_hint = "Use Start again to restart this program";

// The run's state, for the page's sound control.
DrillState* page_drill = nullptr;

} // namespace

// The page calls this when it is closed, reloaded or starts another run while this one waits for
// a key: the answers so far go into the record as an interrupted run, as Ctrl-C does on the
// terminal. Between waits nothing else of the program runs, so the record is not half-made.
extern "C" EMSCRIPTEN_KEEPALIVE void brindlefax_page_closing() {
    write_kept_record_interrupted();
}

// The page's sound control: the same switch as E > sound, so that the drill's screens agree.
extern "C" EMSCRIPTEN_KEEPALIVE int brindlefax_page_sound_on() {
    return page_drill != nullptr && page_drill->settings.sound_on ? 1 : 0;
}

// Whether the drill's blink switch (E > blink) is on: while it is off the page shows even the
// text whose colour blinks by itself steadily.
extern "C" EMSCRIPTEN_KEEPALIVE int brindlefax_page_blink_on() {
    return page_drill != nullptr && page_drill->settings.blink_attribute != 0 ? 1 : 0;
}

extern "C" EMSCRIPTEN_KEEPALIVE void brindlefax_page_set_sound(int on) {
    if (page_drill == nullptr) return;
    page_drill->settings.sound_on = on != 0;
    // A tone held through a prompt stops with the switch, as the next key would stop it.
    if (on == 0) tone_off();
}

int main(int argc, char** argv) {
    // The page's teacher controls answer to the code chosen when the page was built.
    setenv("BRINDLEFAX_ACCESS_CODE", BRINDLEFAX_WEB_ACCESS_CODE, 1);

    fs::path bank = built_in_bank;
    std::optional<std::string> results;
    bool blink = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--no-blink") {
            blink = false;
            continue;
        }
        if (i + 1 >= argc) break;
        ++i;
        if (option == "--bank") {
            bank = argv[i];
        } else if (option == "--source") {
            const int packed = pack_source_folder(argv[i], packed_bank, std::cerr);
            if (packed != pack_exit_packed) return packed;
            bank = packed_bank;
        } else if (option == "--results") {
            results = results_path(argv[i]);
        }
    }
    std::error_code error;
    fs::current_path(bank, error);

    if (!console_start_terminal()) return 1;
    auto run = std::make_unique<RunState>();
    page_drill = &run->drill;
    run->drill.settings.restart_hint = page_restart_hint;
    run->drill.settings.blink_at_start = blink;
    if (results) keep_results_record(run->drill, *results);
    start_up(*run);
    main_loop(*run);
}
