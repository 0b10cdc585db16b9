// The installed program: manual pages that format cleanly, and a Debian package that, unpacked
// anywhere, drills on its own bank from an empty folder and on the folder's bank otherwise.
#include "support/bank_fixture.h"
#include "support/command_run.h"
#include "support/headless_run.h"
#include "support/pty_terminal.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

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
    for (std::string_view steady :
         {"VARIABLE DIFFICULTY", "OPERATING SYSTEMS Games", "Good Luck! and have fun"}) {
        ASSERT_TRUE(pty_wait_for_text(term, steady)) << steady << "\n" << pty_screen_dump(term);
        pty_send(term, "x");
    }
    ASSERT_TRUE(pty_wait_for_text(term, "Please enter your choice:")) << pty_screen_dump(term);
}

class DebianPackage : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (run_command("command -v cpack && command -v dpkg-deb").exit_code != 0) return;
        work = make_temporary_directory();
        const CommandRun packed = run_command("cd '" + work +
                                              "' && cpack -G DEB --config '" BRINDLEFAX_BUILD_DIR
                                              "/CPackConfig.cmake' -B '" +
                                              work + "/out'");
        pack_log = packed.output;
        for (const auto& entry : fs::directory_iterator(work + "/out"))
            if (entry.path().extension() == ".deb") deb = entry.path().string();
        if (!deb.empty())
            unpacked = run_command("dpkg-deb -x '" + deb + "' '" + work + "/root'").exit_code == 0;
    }

    void SetUp() override {
        if (work.empty()) GTEST_SKIP() << "cpack or dpkg-deb is not installed";
        ASSERT_FALSE(deb.empty()) << pack_log;
        ASSERT_TRUE(unpacked);
    }

    static std::string program() { return work + "/root/usr/bin/brindlefax"; }

    static inline std::string work;
    static inline std::string deb;
    static inline std::string pack_log;
    static inline bool unpacked = false;
};

TEST_F(DebianPackage, HoldsTheProgramsTheBankTheSourceAndTheManualPages) {
    for (const char* path :
         {"usr/bin/brindlefax", "usr/bin/brindlefax-bank", "usr/share/brindlefax/bank/QIBCODER",
          "usr/share/brindlefax/bank/QIB.hfH", "usr/share/brindlefax/questions/level4.txt",
          "usr/share/man/man6/brindlefax.6", "usr/share/man/man1/brindlefax-bank.1",
          "usr/share/doc/brindlefax/README.md"})
        EXPECT_TRUE(fs::exists(work + "/root/" + path)) << path;
    const CommandRun depends = run_command("dpkg-deb -f '" + deb + "' Depends");
    // The console draws through ncurses' terminfo library.
    EXPECT_NE(depends.output.find("libtinfo6"), std::string::npos) << depends.output;
    EXPECT_NE(depends.output.find("libsdl2"), std::string::npos) << depends.output;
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
    ASSERT_TRUE(pty_wait_for_text(*term, "Please enter choice 1, 2 or 3"))
        << pty_screen_dump(*term);
}

TEST_F(DebianPackage, FromAFolderWithABankItDrillsOnThatBank) {
    const std::string bank = make_temporary_directory();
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
    fs::remove(partial + "/QIB.hfM");
    PtyOptions options;
    options.working_directory = partial;
    options.arguments = {program()};
    auto term = pty_start(options);
    ASSERT_TRUE(term);
    ASSERT_TRUE(pty_wait_for_exit(*term));
    EXPECT_EQ(pty_exit_code(*term), 2);
    EXPECT_TRUE(pty_wait_for_text(*term, "Runtime error 002 at")) << pty_screen_dump(*term);
}

} // namespace
