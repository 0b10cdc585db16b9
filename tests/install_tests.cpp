// The installed program: manual pages that format cleanly, and a Debian package, built by
// scripts/build-deb with Debian's hardening flags (the debian_package test builds it first), that,
// unpacked anywhere, drills on its own bank from an empty folder and on the folder's bank
// otherwise.
#include "support/bank_fixture.h"
#include "support/command_run.h"
#include "support/headless_run.h"
#include "support/pty_terminal.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

// The pages are read from the source tree, so no package is needed. With -ww groff turns on all
// its warnings and with -z it discards the formatted page, so a clean page gives empty output.
TEST(ManualPages, FormatWithoutWarnings) {
    for (const char* page : {"man/brindlefax.6", "man/brindlefax-bank.1"}) {
        const std::string path = std::string(BRINDLEFAX_SOURCE_DIR) + "/" + page;
        const CommandRun result = run_command("groff -ww -man -z -Tutf8 '" + path + "'");
        EXPECT_EQ(result.exit_code, 0) << page;
        EXPECT_EQ(result.output, "") << page; // groff prints every warning
    }
}

// Presses through the title, second title and instruction screens to the main menu.
void reach_main_menu(PtyTerminal& term) {
    // Each screen must show its text before its key is sent, three keys in all, and the menu is
    // awaited last. ASSERT leaves only this helper, so after a failure here the calling test still
    // runs on to its own waits.
    for (std::string_view steady :
         {"VARIABLE DIFFICULTY", "OPERATING SYSTEMS Games", "Good Luck! and have fun"}) {
        ASSERT_TRUE(pty_wait_for_text(term, steady)) << steady << "\n" << pty_screen_dump(term);
        pty_send(term, "x");
    }
    ASSERT_TRUE(pty_wait_for_text(term, "Please enter your choice:")) << pty_screen_dump(term);
}

// The package is unpacked once for the whole suite, and the tests share that tree through the
// static members. A test must therefore leave the tree as it found it; the tests that need a
// folder to run in make their own.
class DebianPackage : public ::testing::Test {
  protected:
    // Leaves one of three states for SetUp: deb empty when there is no dpkg-deb or no package, deb
    // set with unpacked false when extraction failed, or both set.
    static void SetUpTestSuite() {
        if (run_command("command -v dpkg-deb").exit_code != 0) return;
        std::error_code missing;
        // The error_code overload turns a missing deb folder into an empty loop instead of an
        // exception. With several packages in the folder the last one visited is used, and the
        // order of visits is unspecified.
        for (const auto& entry : fs::directory_iterator(BRINDLEFAX_BUILD_DIR "/deb", missing))
            if (entry.path().extension() == ".deb") deb = entry.path().string();
        if (deb.empty()) return;
        work = make_temporary_directory();
        // Extraction with -x only writes the files: nothing is installed, no maintainer script
        // runs and no root rights are needed.
        unpacked = run_command("dpkg-deb -x '" + deb + "' '" + work + "/root'").exit_code == 0;
    }

    void SetUp() override {
        // No package is a reason to skip, but a package that cannot be unpacked is a failure, so
        // the two are told apart here.
        if (deb.empty())
            GTEST_SKIP() << "no package in " BRINDLEFAX_BUILD_DIR "/deb (scripts/build-deb makes "
                            "it) or dpkg-deb is not installed";
        ASSERT_TRUE(unpacked);
    }

    // A function rather than a constant, because work is still empty until SetUpTestSuite has run.
    static std::string program() { return work + "/root/usr/bin/brindlefax"; }

    static inline std::string work;
    static inline std::string deb;
    static inline bool unpacked = false;
};

TEST_F(DebianPackage, HoldsTheProgramsTheBankTheSourceAndTheManualPages) {
    for (const char* path :
         {"usr/bin/brindlefax", "usr/bin/brindlefax-bank", "usr/share/brindlefax/bank/QIBCODER",
          "usr/share/brindlefax/bank/QIB.hfH", "usr/share/brindlefax/questions/level4.txt",
          "usr/share/man/man6/brindlefax.6.gz", "usr/share/man/man1/brindlefax-bank.1.gz",
          "usr/share/doc/brindlefax/README.md.gz", "usr/share/doc/brindlefax/copyright",
          "usr/share/doc/brindlefax/changelog.gz"})
        EXPECT_TRUE(fs::exists(work + "/root/" + path)) << path;
    // Only parts of the package names are matched, so version constraints and suffixes may change:
    // libsdl2 is found in libsdl2-2.0-0.
    const CommandRun depends = run_command("dpkg-deb -f '" + deb + "' Depends");
    // The console draws through ncurses' terminfo library.
    EXPECT_NE(depends.output.find("libtinfo6"), std::string::npos) << depends.output;
    EXPECT_NE(depends.output.find("libsdl2"), std::string::npos) << depends.output;
    // The bank's folder holds the five bank files and nothing of the build beside them.
    std::set<std::string> bank_folder;
    for (const auto& entry : fs::directory_iterator(work + "/root/usr/share/brindlefax/bank"))
        bank_folder.insert(entry.path().filename().string());
    // Comparing whole sets catches a stray file as well as a missing one, whatever order the
    // folder is listed in.
    EXPECT_EQ(bank_folder,
              (std::set<std::string>{"QIBCODER", "QIB.hfT", "QIB.hfE", "QIB.hfM", "QIB.hfH"}));
}

TEST_F(DebianPackage, LintianFindsNoErrors) {
    if (run_command("command -v lintian").exit_code != 0)
        GTEST_SKIP() << "lintian is not installed";
    // Warnings are allowed (and listed in the output on failure); errors are not.
    const CommandRun lint = run_command("lintian --fail-on error '" + deb + "'");
    EXPECT_EQ(lint.exit_code, 0) << lint.output;
    // The newline ties the match to the start of a line, so the same letters inside a message do
    // not count. An error on the very first line is left to the exit status above.
    EXPECT_EQ(lint.output.find("\nE: "), std::string::npos) << lint.output;
}

// Fortified functions, bind-now, RELRO and PIE, as every Debian package is built.
TEST_F(DebianPackage, ProgramsAreBuiltWithDebiansHardeningFlags) {
    for (const char* binary : {"usr/bin/brindlefax", "usr/bin/brindlefax-bank"}) {
        SCOPED_TRACE(binary);
        const std::string path = "'" + work + "/root/" + binary + "'";
        const CommandRun dynamic = run_command("readelf -d " + path);
        EXPECT_NE(dynamic.output.find("BIND_NOW"), std::string::npos) << dynamic.output;
        const CommandRun symbols = run_command("readelf --dyn-syms --wide " + path);
        // Fortified glibc calls carry this ending before their version, as in __printf_chk@GLIBC.
        // The stack protector's __stack_chk_fail@ does not match, so it cannot pass for
        // fortification.
        EXPECT_NE(symbols.output.find("_chk@"), std::string::npos) << symbols.output;
        const CommandRun headers = run_command("readelf -h -l --wide " + path);
        EXPECT_NE(headers.output.find("GNU_RELRO"), std::string::npos) << headers.output;
        // Shared libraries are of type DYN too; the words in parentheses are how readelf tells a
        // position-independent program from them.
        EXPECT_NE(headers.output.find("DYN (Position-Independent Executable file)"),
                  std::string::npos)
            << headers.output;
    }
    // The readelf checks come first so that they count even without lintian: a failure already
    // recorded outweighs the skip.
    if (run_command("command -v lintian").exit_code != 0)
        GTEST_SKIP() << "lintian is not installed";
    // Without --display-info lintian keeps its info-level tags to itself, and an empty result
    // would prove less.
    const CommandRun lint = run_command("lintian --display-info --tags "
                                        "hardening-no-bindnow,hardening-no-fortify-functions,"
                                        "hardening-no-relro,hardening-no-pie '" +
                                        deb + "'");
    EXPECT_EQ(lint.output.find("hardening-"), std::string::npos) << lint.output;
}

TEST_F(DebianPackage, ShipsStrippedProgramsAndDebianShapedDocuments) {
    for (const char* binary : {"usr/bin/brindlefax", "usr/bin/brindlefax-bank"}) {
        const CommandRun sections =
            run_command("readelf -S --wide '" + work + "/root/" + binary + "'");
        // The checks below look for text that must be absent, which the output of a failed readelf
        // would also satisfy, so the run must have succeeded first.
        ASSERT_EQ(sections.exit_code, 0) << sections.output;
        EXPECT_EQ(sections.output.find(".debug_"), std::string::npos) << binary;
        // Stripping removes .symtab but keeps .dynsym, which the loader needs and which this
        // pattern does not match.
        EXPECT_EQ(sections.output.find(".symtab"), std::string::npos) << binary;
    }
    const std::string doc = work + "/root/usr/share/doc/brindlefax/";
    const CommandRun copyright = run_command("head -n 1 '" + doc + "copyright'");
    EXPECT_EQ(copyright.output,
              "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n");
    // The newest changelog entry is the packaged version.
    const CommandRun version = run_command("dpkg-deb -f '" + deb + "' Version");
    const CommandRun changelog = run_command("gzip -dc '" + doc + "changelog.gz' | head -n 1");
    // Searching backwards from position 0 makes this a starts-with test. The version is cut at its
    // newline: 1.2 gives "brindlefax (1.2) ", and the closing bracket keeps an entry for 1.20 from
    // matching.
    EXPECT_EQ(changelog.output.rfind(
                  "brindlefax (" + version.output.substr(0, version.output.find('\n')) + ") ", 0),
              0u)
        << changelog.output << version.output;
    // The README is there whole, compressed; no document over 4 KB is left uncompressed (the
    // copyright file must stay plain).
    EXPECT_EQ(run_command("gzip -dc '" + doc + "README.md.gz' | cmp - '" +
                          std::string(BRINDLEFAX_SOURCE_DIR) + "/README.md'")
                  .exit_code,
              0);
    for (const auto& entry : fs::directory_iterator(doc)) {
        if (entry.path().extension() != ".gz" && entry.path().filename() != "copyright") {
            EXPECT_LE(entry.file_size(), 4096u) << entry.path();
        }
    }
    for (const char* page : {"man/man6/brindlefax.6.gz", "man/man1/brindlefax-bank.1.gz"}) {
        const CommandRun text =
            run_command("gzip -dc '" + work + "/root/usr/share/" + page + "' | head -c 4");
        // Four bytes are enough to show that the file decompresses and opens with the title macro,
        // with no comment line before it.
        EXPECT_EQ(text.output, ".TH ") << page;
    }
}

TEST_F(DebianPackage, FromAnEmptyFolderItDrillsOnTheInstalledBank) {
    const std::string empty = make_temporary_directory();
    PtyOptions options;
    options.working_directory = empty;
    options.arguments = {program()};
    auto term = pty_start(options);
    ASSERT_TRUE(term);
    reach_main_menu(*term);
    pty_send(*term, "m");
    // The prompt is awaited rather than a question's text, so the test holds whatever the
    // installed questions say.
    ASSERT_TRUE(pty_wait_for_text(*term, "Please enter choice 1, 2 or 3"))
        << pty_screen_dump(*term);
}

TEST_F(DebianPackage, FromAFolderWithABankItDrillsOnThatBank) {
    const std::string bank = make_temporary_directory();
    // The generated question text is what tells this bank from the installed one.
    write_test_bank(bank, simple_questions(1));
    PtyOptions options;
    options.working_directory = bank;
    options.arguments = {program()};
    auto term = pty_start(options);
    ASSERT_TRUE(term);
    reach_main_menu(*term);
    pty_send(*term, "m");
    ASSERT_TRUE(pty_wait_for_text(*term, "Level 1 question 1")) << pty_screen_dump(*term);
}

TEST_F(DebianPackage, AFolderWithSomeOfTheBankFilesIsTheMissingFileError) {
    const std::string partial = make_temporary_directory();
    write_test_bank(partial, simple_questions(1));
    // Four of the five files remain, so the folder is neither empty nor complete. The program must
    // stop here and not fall back to the installed bank.
    fs::remove(partial + "/QIB.hfM");
    PtyOptions options;
    options.working_directory = partial;
    options.arguments = {program()};
    auto term = pty_start(options);
    ASSERT_TRUE(term);
    // No key is sent, so the program has to end by itself. The message is then looked for on the
    // screen it left behind, only up to "at", since what follows is not checked.
    ASSERT_TRUE(pty_wait_for_exit(*term));
    EXPECT_EQ(pty_exit_code(*term), 2);
    EXPECT_TRUE(pty_wait_for_text(*term, "Runtime error 002 at")) << pty_screen_dump(*term);
}

} // namespace
