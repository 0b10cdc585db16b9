#include "settings/secret_word.h"

#include "console/console.h"
#include "drill/display.h"
#include "drill/drill_state.h"
#include "drill/run_record.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t max_entry_length = 255;
constexpr int entries_before_lockout = 5;
// The lockout is a refusal, so it does not end with the success code: 77 is the conventional
// "permission denied" status.
constexpr int exit_locked_out = 77;

// Overwrites a text that held a typed access code, so the code does not linger in memory.
// Written through volatile so the compiler cannot drop the stores as dead.
void wipe(std::string& text) {
    volatile char* characters = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) characters[i] = '\0';
    text.clear();
}

// Takes a line without echoing anything. Extended keys are dropped, both their codes: they can
// never be part of a code made of letters.
void read_masked_line(std::string& entry) {
    wipe(entry);
    entry.reserve(max_entry_length); // growing would leave copies of the code in freed memory
    for (;;) {
        const std::uint8_t code = read_key();
        if (code == key_enter) break;
        if (code == key_extended) {
            read_key();
        } else if (code == key_backspace) {
            if (!entry.empty()) entry.pop_back();
        } else if (entry.size() < max_entry_length) {
            entry.push_back(static_cast<char>(code));
        }
    }
    write_line();
}

void write_secret_word_explanation() {
    write_line("Please enter your personal SECRET WORD, which will be");
    write_line("displayed ONLY after ALL of the hardest questions have been");
    write_line("answerd CORRECTLY.  This automates determining whether");
    write_line("a student has completed all this drill.  Just ask her or");
    write_line("him for your secret word, which may be changed each run!");
    write_line();
    write_line();
}

bool entry_matches_access_code(const AccessCodeEntry& access, const Settings& settings) {
    std::string typed = upper_case(access.typed);
    const bool matches = typed == settings.access_code;
    wipe(typed);
    return matches;
}

} // namespace

std::string upper_case(std::string_view text) {
    std::string result(text);
    for (char& ch : result) ch = static_cast<char>(upper_case_key(static_cast<std::uint8_t>(ch)));
    return result;
}

void enter_secret_word(DrillState& state, AccessCodeEntry& access) {
    clear_screen();
    write_line("Please enter the parent/teacher secret access code:");
    read_masked_line(access.typed);
    ++access.entries;

    const bool right = entry_matches_access_code(access, state.settings);
    // The typed code is needed for the comparison only.
    wipe(access.typed);

    if (!right) {
        if (access.entries <= entries_before_lockout) {
            clear_screen();
            go_to(15, 10);
            write_text("Sorry that is not the correct access code");
            go_to(15, 12);
            write_text("(you get five tries)");
            go_to(15, 14);
            wait_for_key(state);
            return;
        }
        write_line();
        const Settings& settings = state.settings;
        write_line("Terminating.  " +
                   (settings.restart_hint.empty()
                        ? "Type " + settings.program_name + " to restart this program"
                        : settings.restart_hint));
        record_run_end(state, RunEnding::lockout);
        end_program(exit_locked_out);
    }

    write_secret_word_explanation();
    Settings& settings = state.settings;
    settings.secret_word = read_line();
    clear_screen();
    settings.secret_word = upper_case(settings.secret_word);
}

void enter_open_secret_word(Settings& settings) {
    clear_screen();
    if (settings.open_secret_word != "NONE GIVEN") {
        write_line("Your secret word has already been given and cannot be");
        write_line("changed until the next run of this program.  This was");
        write_line("done so that people cannot change the word, once you");
        write_line("have entered it.");
        wait_for_key(settings);
        return;
    }
    write_secret_word_explanation();
    settings.open_secret_word = read_line();
    clear_screen();
    settings.open_secret_word = upper_case(settings.open_secret_word);
}
