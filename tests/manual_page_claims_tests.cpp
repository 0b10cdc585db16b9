// What the manual pages promise about the command line: every option and subcommand they list is
// one the programs take, and every exit status they list is one the programs really end with.
// Each exit status is produced here by a run that ends with it.
#include "support/bank_fixture.h"
#include "support/command_run.h"
#include "support/file_text.h"
#include "support/headless_run.h"
#include "support/pty_terminal.h"

#include <gtest/gtest.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string source_dir = BRINDLEFAX_SOURCE_DIR;
const std::string program = BRINDLEFAX_BINARY;
const std::string bank_tool = std::string(BRINDLEFAX_BUILD_DIR) + "/brindlefax-bank";

std::string page_text(const std::string& page) {
    std::ifstream in(source_dir + "/man/" + page);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << page;
    return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines of one section (".SH NAME" up to the next ".SH").
std::vector<std::string> section(const std::string& page, const std::string& name) {
    std::vector<std::string> out;
    bool inside = false;
    for (const std::string& line : lines_of(page_text(page))) {
        if (line.rfind(".SH", 0) == 0) {
            inside = line == ".SH " + name || line == ".SH \"" + name + "\"";
            continue;
        }
        if (inside) out.push_back(line);
    }
    return out;
}

// Every status a page's EXIT STATUS lists: the numbers of each tag line (the line after .TP).
std::set<int> listed_exit_codes(const std::string& page) {
    std::set<int> codes;
    const std::vector<std::string> lines = section(page, "EXIT STATUS");
    EXPECT_FALSE(lines.empty()) << page << " has no EXIT STATUS section";
    const std::regex number("[0-9]+");
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] != ".TP") continue;
        const std::string& tag = lines[i + 1];
        for (auto it = std::sregex_iterator(tag.begin(), tag.end(), number);
             it != std::sregex_iterator(); ++it)
            codes.insert(std::stoi(it->str()));
    }
    return codes;
}

// Every long option a page mentions anywhere ("\-\-name" in the page source).
std::set<std::string> listed_options(const std::string& page) {
    std::set<std::string> options;
    const std::string text = page_text(page);
    const std::regex option(R"(\\-\\-([a-z][a-z0-9-]*))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
         it != std::sregex_iterator(); ++it)
        options.insert("--" + (*it)[1].str());
    return options;
}

// The subcommands the SYNOPSIS gives, as ".B brindlefax-bank NAME ...".
std::set<std::string> listed_subcommands() {
    std::set<std::string> names;
    const std::regex synopsis_line(R"(^\.B brindlefax-bank ([a-z]+))");
    for (const std::string& line : section("brindlefax-bank.1", "SYNOPSIS")) {
        std::smatch match;
        if (std::regex_search(line, match, synopsis_line)) names.insert(match[1].str());
    }
    return names;
}

// A source folder of four good level files.
std::string good_source() {
    const std::string folder = make_temporary_directory();
    for (int level = 1; level <= 4; ++level)
        write_file(folder + "/level" + std::to_string(level) + ".txt",
                   "Q: Question " + std::to_string(level) + "?\nA: a\nW: b\nW: c\nH: h\n");
    return folder;
}

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

// ---------------------------------------------------------------------------------------------
// Options and subcommands
// ---------------------------------------------------------------------------------------------

// A command line that uses the option in a way the page describes, and the status it must end
// with; an option the program does not know is a usage error (status 2) instead.
struct OptionUse {
    std::string command;
    int exit_code;
};

std::map<std::string, OptionUse> bank_tool_option_uses() {
    const std::string work = make_temporary_directory();
    const std::string gift = work + "/one.gift";
    write_file(gift, "Which call creates a process? {=fork() ~exec() ~wait()}\n");
    const std::string tool = quoted(bank_tool);
    // Each import into a folder of its own, so none finds the question already there.
    const auto import = [&](const std::string& folder) {
        return tool + " import --from gift " + quoted(gift) + " --into " +
               quoted(work + "/" + folder) + " --level 2 --hint 'Think again.'";
    };
    // stats on a results file of no runs yet: every question is listed as never asked.
    const std::string results = work + "/results.jsonl";
    write_file(results, "");
    const auto stats = [&](const std::string& options) {
        return tool + " stats " + quoted(results) + " --bank " + quoted(good_source()) + options;
    };
    return {
        {"--strict", {tool + " check --strict " + quoted(source_dir + "/questions"), 0}},
        {"--bank", {stats(""), 0}},
        {"--format", {stats(" --format csv"), 0}},
        {"--apply", {stats(" --apply"), 0}},
        {"--from", {import("from"), 0}},
        {"--into", {import("into"), 0}},
        {"--level", {import("level"), 0}},
        {"--hint", {import("hint"), 0}},
        {"--to",
         {tool + " export --to gift " + quoted(good_source()) + " " + quoted(work + "/out.gift"),
          0}},
        {"--help", {tool + " --help", 0}},
        {"--version", {tool + " --version", 0}},
    };
}

// Without a terminal: an option that is answered at once needs none.
std::map<std::string, OptionUse> drill_option_uses() {
    return {
        {"--help", {quoted(program) + " --help </dev/null", 0}},
        {"--version", {quoted(program) + " --version </dev/null", 0}},
    };
}

void expect_every_listed_option_taken(const std::string& page,
                                      const std::map<std::string, OptionUse>& uses) {
    for (const std::string& option : listed_options(page)) {
        SCOPED_TRACE(page + " lists " + option);
        const auto use = uses.find(option);
        if (use == uses.end()) {
            ADD_FAILURE() << "no command line here uses " << option
                          << ": add one that shows the program takes it";
            continue;
        }
        const CommandRun run = run_command(use->second.command);
        EXPECT_EQ(run.exit_code, use->second.exit_code) << use->second.command << "\n"
                                                        << run.output;
    }
}

TEST(ManualPageClaims, EveryOptionTheBankToolsPageListsIsTaken) {
    expect_every_listed_option_taken("brindlefax-bank.1", bank_tool_option_uses());
    // The way options are judged here can fail: an option the tool lacks is a usage error.
    EXPECT_EQ(
        run_command(quoted(bank_tool) + " check --frobnicate " + quoted(source_dir + "/questions"))
            .exit_code,
        2);
}

TEST(ManualPageClaims, EveryOptionTheDrillsPageListsIsTaken) {
    expect_every_listed_option_taken("brindlefax.6", drill_option_uses());
}

TEST(ManualPageClaims, EverySubcommandTheSynopsisListsIsOneTheToolHas) {
    const std::set<std::string> names = listed_subcommands();
    EXPECT_TRUE(names.count("pack") && names.count("check")) << "the synopsis was not read";
    // A subcommand's help shows its own usage line; an unknown name gets the tool's overview.
    const auto has_subcommand = [](const std::string& name) {
        const CommandRun run = run_command(quoted(bank_tool) + " " + name + " --help");
        return run.exit_code == 0 &&
               run.output.find("brindlefax-bank " + name) != std::string::npos;
    };
    for (const std::string& name : names) EXPECT_TRUE(has_subcommand(name)) << name;
    EXPECT_FALSE(has_subcommand("frobnicate"));
}

// ---------------------------------------------------------------------------------------------
// Exit statuses
// ---------------------------------------------------------------------------------------------

// A run that ends with the status, and what it is.
struct ExitRun {
    std::string what;
    std::function<int()> run; // the status the run ended with
};

void expect_listed_statuses_are_real(const std::string& page, const std::map<int, ExitRun>& runs) {
    const std::set<int> listed = listed_exit_codes(page);
    std::set<int> produced;
    for (const auto& [code, run] : runs) produced.insert(code);
    EXPECT_EQ(listed, produced) << page
                                << ": each status it lists needs a run below that ends "
                                   "with it, and each such run a status in the page";
    for (const int code : listed) {
        const auto run = runs.find(code);
        if (run == runs.end()) continue;
        SCOPED_TRACE(page + ": status " + std::to_string(code) + ", " + run->second.what);
        EXPECT_EQ(run->second.run(), code);
    }
}

// The whole drill, headless, on a bank of one question a level damaged by damage, with keys
// given one every ten seconds of virtual time (every wait the drill makes takes a fresh key).
int drill_status(const std::function<void(const std::string&)>& damage, const std::string& keys) {
    const std::string bank = make_temporary_directory();
    write_test_bank(bank, simple_questions(1));
    damage(bank);
    console_start_headless();
    std::uint64_t at_ms = 0;
    for (const char key : keys) script_key(static_cast<std::uint8_t>(key), at_ms += 10000);
    auto state = std::make_unique<DrillState>();
    ScopedWorkingDirectory in_bank(bank);
    const RunResult result = run_whole_program(*state);
    EXPECT_EQ(result.end, RunEnd::program_ended) << screen_dump();
    return result.exit_code;
}

void undamaged(const std::string&) {}

// The built program on a pseudo-terminal in a folder with a bank, ended at the title by end.
int drill_ended_by(const std::function<void(PtyTerminal&)>& end) {
    const std::string bank = make_temporary_directory();
    write_test_bank(bank, simple_questions(1));
    PtyOptions options;
    options.working_directory = bank;
    auto term = pty_start(options);
    if (!term) return -1;
    EXPECT_TRUE(pty_wait_for_text(*term, "VARIABLE DIFFICULTY")) << pty_screen_dump(*term);
    end(*term);
    EXPECT_TRUE(pty_wait_for_exit(*term));
    return pty_exit_code(*term);
}

std::function<int()> drill_signalled(int signal_number) {
    return [signal_number] {
        return drill_ended_by([&](PtyTerminal& term) { pty_signal(term, signal_number); });
    };
}

TEST(ManualPageClaims, EveryExitStatusTheDrillsPageListsIsOneItEndsWith) {
    const std::string titles = "   "; // the two title screens and the instructions
    const std::string lockout = "u1\r u2\r u3\r u4\r u5\r u6\r";
    const std::map<int, ExitRun> runs = {
        {0, {"the final report", [&] { return drill_status(undamaged, titles + "X  "); }}},
        {1, {"no terminal", [] { return run_command(quoted(program) + " </dev/null").exit_code; }}},
        {2,
         {"a bank file missing",
          [&] {
              return drill_status([](const std::string& bank) { fs::remove(bank + "/QIB.hfM"); },
                                  titles);
          }}},
        {5,
         {"a bank file that cannot be read",
          [&] {
              return drill_status(
                  [](const std::string& bank) {
                      fs::remove(bank + "/QIB.hfM");
                      fs::create_directory(bank + "/QIB.hfM");
                  },
                  titles);
          }}},
        {65,
         {"a pool's question count outside 1..300",
          [&] {
              return drill_status(
                  [](const std::string& bank) {
                      std::fstream pool(bank + "/QIB.hfT",
                                        std::ios::binary | std::ios::in | std::ios::out);
                      pool.write("\0\0", 2);
                  },
                  titles);
          }}},
        {77,
         {"the access code refused a sixth time",
          [&] { return drill_status(undamaged, titles + lockout); }}},
        {100,
         {"a pool that ends before its question count",
          [&] {
              return drill_status(
                  [](const std::string& bank) { fs::resize_file(bank + "/QIB.hfT", 0); }, titles);
          }}},
        {106,
         {"a code table line that is not a number",
          [&] {
              return drill_status(
                  [](const std::string& bank) {
                      std::ifstream in(bank + "/QIBCODER");
                      std::ostringstream rest;
                      std::string first;
                      std::getline(in, first);
                      rest << in.rdbuf();
                      write_file(bank + "/QIBCODER", "first\n" + rest.str());
                  },
                  titles);
          }}},
        {129, {"a hang-up (SIGHUP)", drill_signalled(SIGHUP)}},
        {130,
         {"Ctrl-C",
          [] { return drill_ended_by([](PtyTerminal& term) { pty_send(term, "\x03"); }); }}},
        {131, {"SIGQUIT", drill_signalled(SIGQUIT)}},
        {143, {"SIGTERM", drill_signalled(SIGTERM)}},
    };
    expect_listed_statuses_are_real("brindlefax.6", runs);

    // The drill's own --help lists the same statuses as its page.
    const CommandRun help = run_command(quoted(program) + " --help </dev/null");
    const std::size_t from = help.output.find("Exit status:");
    ASSERT_NE(from, std::string::npos) << help.output;
    std::set<int> in_help;
    const std::regex status_line(R"(^  ([0-9]+(, [0-9]+)*)( |$))");
    const std::regex number("[0-9]+");
    for (const std::string& line : lines_of(help.output.substr(from))) {
        std::smatch match;
        if (!std::regex_search(line, match, status_line)) continue;
        const std::string codes = match[1].str();
        for (auto it = std::sregex_iterator(codes.begin(), codes.end(), number);
             it != std::sregex_iterator(); ++it)
            in_help.insert(std::stoi(it->str()));
    }
    EXPECT_EQ(in_help, listed_exit_codes("brindlefax.6")) << help.output;
}

TEST(ManualPageClaims, EveryExitStatusTheBankToolsPageListsIsOneItEndsWith) {
    const std::string tool = quoted(bank_tool);
    const auto status = [](const std::string& command) { return run_command(command).exit_code; };
    const std::string work = make_temporary_directory();
    const std::string broken = make_temporary_directory();
    for (int level = 1; level <= 4; ++level)
        write_file(broken + "/level" + std::to_string(level) + ".txt", "Q: q\nA: a\nH: h\n");
    const std::string true_false = work + "/tf.gift";
    write_file(true_false, "Sky is blue. {T}\n\nOne? {=a ~b ~c ####h}\n");
    const std::map<int, ExitRun> runs = {
        {0,
         {"check of good source",
          [&] { return status(tool + " check " + quoted(good_source())); }}},
        {1,
         {"check of source with errors",
          [&] { return status(tool + " check " + quoted(broken)); }}},
        {2, {"a bad command line", [&] { return status(tool + " pack only-one-folder"); }}},
        {3,
         {"a folder without level files",
          [&] { return status(tool + " check " + quoted(work + "/nothing")); }}},
        {4,
         {"an import that skips a question",
          [&] {
              return status(tool + " import --from gift " + quoted(true_false) + " --into " +
                            quoted(work + "/into") + " --level 1");
          }}},
    };
    expect_listed_statuses_are_real("brindlefax-bank.1", runs);
}

} // namespace
