// The browser edition's entry point: the same start-up and main loop as the terminal program, on
// the bank built into the page, on a bank folder the teacher opened, or on a source folder of
// level files that is first packed here with the bank tool's own code, checks and messages.
//
//   brindlefax [--bank DIR | --source DIR] [--results FILE] [--no-blink] [--package]
//              [--resume TEXT]
//     (neither)        the built-in bank (/bank)
//     --bank DIR       the five bank files in DIR
//     --source DIR     level1.txt .. level4.txt in DIR, packed into /packed first; the messages
//                      name the files as DIR's last part and the file (the folder the teacher
//                      chose), as `brindlefax-bank pack` run beside it does
//     --results FILE   the run's results record is appended to FILE, as BRINDLEFAX_RESULTS does
//                      on the terminal; the page keeps and offers it for download
//     --no-blink       blinking starts off (the user prefers reduced motion); E > blink turns
//                      it on
//     --package        the page is a learning platform's (a SCORM package): a new start is the
//                      platform's, as the lockout's line says
//     --resume TEXT    takes up the run kept as TEXT (drill/suspended_run.h) in the format it
//                      was in, without the opening screens; a text that cannot be taken up is
//                      reported and the run starts afresh
//
// A teacher's folder that was read is summed up on stdout in one line (its questions per level).
// Each judged answer, the run's place once an answer is counted, whether a kept run was taken up,
// and the run's end also go to the page as they happen, as one JSON object each
// (Module.brindlefaxReport), for its report to a learning platform.
#include "bank/question_bank.h"
#include "bank/question_hash.h"
#include "console/console.h"
#include "drill/drill_state.h"
#include "drill/run_record.h"
#include "drill/score.h"
#include "drill/suspended_run.h"
#include "shell/results_file.h"
#include "shell/run_state.h"
#include "shell/start_up.h"
#include "tools/pack/source_folder.h"
#include "tools/source/bank_source.h"

#include <emscripten/emscripten.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#ifndef BRINDLEFAX_WEB_ACCESS_CODE
#define BRINDLEFAX_WEB_ACCESS_CODE "PELICAN"
#endif

// Hands one event of the run to the page (web/report_library.js), which may report it to a
// learning platform.
extern "C" void brindlefax_web_report(const char* json);

namespace {

namespace fs = std::filesystem;

constexpr const char* built_in_bank = "/bank";
constexpr const char* packed_bank = "/packed";
// The lockout's line names the page's button, as wide as the terminal's "Type brindlefax to
// restart this program".
constexpr const char* page_restart_hint = "Use Start again to restart this program";
constexpr const char* package_restart_hint = "Start again from the learning platform";

// The drill's state, for the page's sound switch and blink look-up.
DrillState* page_drill = nullptr;
// The bank's fingerprint and the run's place at its last counted answer, for the page to keep
// with the platform (with the settings as they are when it asks).
std::uint64_t page_bank_fingerprint = 0;
std::optional<SuspendedRun> page_kept_run;
std::string page_kept_text;

std::string json_text(std::string_view utf8) {
    std::string out = "\"";
    for (const char ch : utf8) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (static_cast<unsigned char>(ch) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(ch));
            out += escaped;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// The question's first words, on one line, for a platform's list of answers (its line-break
// marks, "Z" and an optional indent digit, become spaces).
std::string first_words(std::string_view text) {
    constexpr std::size_t most = 60;
    std::string words;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        if (ch == 'Z') {
            if (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') ++i;
            ch = ' ';
        }
        if (ch == ' ' && (words.empty() || words.back() == ' ')) continue;
        words += ch;
    }
    while (!words.empty() && words.back() == ' ') words.pop_back();
    if (words.size() > most) {
        const std::size_t cut = words.rfind(' ', most - 3);
        words = words.substr(0, cut == std::string::npos || cut == 0 ? most - 3 : cut) + "...";
    }
    return utf8_of_cp437(words);
}

// The choices as a platform sees them: "a" the right one, "b" and "c" the two wrong ones in the
// order of the bank.
std::string choice_letter(int choice) {
    return choice >= 1 && choice <= 3 ? std::string(1, static_cast<char>('a' + choice - 1)) : "";
}

void report_answer(const DrillState& state, const JudgedAnswer& answer) {
    std::string event = "{\"event\":\"answer\",\"id\":" + json_text(interaction_id(state, answer));
    event += ",\"outcome\":" + json_text(outcome_name(answer.outcome));
    event += ",\"choice\":" + json_text(choice_letter(answer.choice));
    event += ",\"right_choice\":" + json_text(choice_letter(1));
    event += ",\"latency_ms\":" + std::to_string(answer.latency_ms);
    event += ",\"description\":" + json_text(first_words(state.current_question.text));
    event += ",\"record\":" + answer_json(state, answer) + "}";
    brindlefax_web_report(event.c_str());
}

// The run's place once an answer is counted: the text a platform keeps as its suspend data.
void report_counted(const DrillState& state) {
    page_kept_run = suspend_run(state, page_bank_fingerprint);
    const std::string text = suspended_run_text(*page_kept_run);
    std::string event = "{\"event\":\"kept\",\"suspend_data\":" + json_text(text);
    event += ",\"answered\":" + std::to_string(state.answered_count) + "}";
    brindlefax_web_report(event.c_str());
}

// answered: the run's answers scored (right or wrong), a run taken up with those kept before.
void report_end(const DrillState& state, RunEnding ending) {
    std::string event = "{\"event\":\"end\",\"ended_by\":" + json_text(ending_name(ending));
    event += ",\"completed\":";
    event += state.drill_completed ? "true" : "false";
    event += ",\"answered\":" + std::to_string(state.answered_count);
    event += ",\"score\":" + std::to_string(percentage(state.score_fraction)) + "}";
    brindlefax_web_report(event.c_str());
}

// Whether the kept run was taken up: its level and answers, or why not.
void report_resumed(const DrillState& state, const SuspendedRunRead& read) {
    std::string event = "{\"event\":\"resumed\",\"resumed\":";
    event += read.run ? "true" : "false";
    event += ",\"level\":" + std::to_string(state.question_level);
    event += ",\"answered\":" + std::to_string(state.answered_count);
    event += ",\"problem\":" + json_text(read.problem) + "}";
    brindlefax_web_report(event.c_str());
}

// The messages of packing, as `brindlefax-bank pack` prints them, without the tool's name (the
// teacher ran no tool here).
void print_pack_messages(const std::string& messages) {
    constexpr std::string_view tool_prefix = "brindlefax-bank: ";
    std::istringstream lines(messages);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(tool_prefix, 0) == 0) line.erase(0, tool_prefix.size());
        std::cerr << line << "\n";
    }
}

// One line on what the bank in the working folder holds, for the teacher who chose folder.
void print_loaded(const std::string& folder) {
    QuestionBank bank;
    const bool readable = !open_pool_files(bank) && !load_pool_counts(bank);
    close_pool_files(bank);
    if (!readable) return;
    std::cout << "The folder " << folder << ": " << bank.pools[1].question_count << ", "
              << bank.pools[2].question_count << ", " << bank.pools[3].question_count << " and "
              << bank.pools[4].question_count << " questions at levels 1 to 4." << std::endl;
}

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

// Whether the level chirp (E > chirp) is on, for the page's words on the expanded controls.
extern "C" EMSCRIPTEN_KEEPALIVE int brindlefax_page_chirp_on() {
    return page_drill != nullptr && page_drill->settings.chirp_on ? 1 : 0;
}

// The run's place for the platform to keep, as at its last counted answer with the settings as
// they are now (a colour or the sound chosen since is kept too); empty before the first answer.
// Asked between waits, when no answer is half counted.
extern "C" EMSCRIPTEN_KEEPALIVE const char* brindlefax_page_suspend_data() {
    page_kept_text.clear();
    if (page_drill != nullptr && page_kept_run)
        page_kept_text = suspended_run_text(with_settings(*page_kept_run, page_drill->settings));
    return page_kept_text.c_str();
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
    std::string teacher_folder;
    std::optional<std::string> results;
    std::optional<std::string> resume;
    std::error_code error;
    bool blink = true;
    bool in_package = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--no-blink") {
            blink = false;
            continue;
        }
        if (option == "--package") {
            in_package = true;
            continue;
        }
        if (i + 1 >= argc) break;
        ++i;
        if (option == "--bank") {
            bank = argv[i];
            teacher_folder = bank.filename().string();
        } else if (option == "--source") {
            const fs::path source = argv[i];
            teacher_folder = source.filename().string();
            fs::current_path(source.parent_path(), error);
            std::ostringstream messages;
            const int packed = pack_source_folder(teacher_folder, packed_bank, messages);
            print_pack_messages(messages.str());
            if (packed != pack_exit_packed) return packed;
            bank = packed_bank;
        } else if (option == "--results") {
            results = results_path(argv[i]);
        } else if (option == "--resume") {
            resume = argv[i];
        }
    }
    fs::current_path(bank, error);
    if (!teacher_folder.empty()) print_loaded(teacher_folder);

    if (!console_start_terminal()) return 1;
    auto run = std::make_unique<RunState>();
    page_drill = &run->drill;
    run->drill.settings.restart_hint = in_package ? package_restart_hint : page_restart_hint;
    run->drill.settings.blink_at_start = blink;
    if (results) keep_results_record(run->drill, *results);
    run->drill.results.listener = {report_answer, report_counted, report_end};
    if (!resume) {
        start_up(*run);
        page_bank_fingerprint = bank_fingerprint(run->drill.bank).value_or(0);
        main_loop(*run);
    }
    // A kept run goes on where it was, without the opening screens again.
    start_up_without_screens(*run);
    page_bank_fingerprint = bank_fingerprint(run->drill.bank).value_or(0);
    const SuspendedRunRead read = read_suspended_run(*resume, run->drill, page_bank_fingerprint);
    if (read.run) {
        resume_run(run->drill, *read.run);
        page_kept_run = read.run;
    }
    report_resumed(run->drill, read);
    if (read.run) main_loop_from_format(*run, read.run->format);
    show_opening_screens(run->drill);
    main_loop(*run);
}
