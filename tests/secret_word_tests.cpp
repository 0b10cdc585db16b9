// The access code and the two secret words: masked entry, the refusal and the lockout, the
// explanation, the open word given once, and upper-casing.
#include "support/headless_run.h"

#include "settings/secret_word.h"
#include "settings/settings.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// The console is started again and gets its own script on each call, while state and access stay
// with the caller. That lets a test call this repeatedly and have the entry count and the stored
// word carry over. The result tells three outcomes apart: returned, script_exhausted when the code
// still wants a key, and program_ended.
RunResult run_secret_word(DrillState& state, AccessCodeEntry& access, const std::string& keys) {
    console_start_headless();
    script_keys(keys);
    return run_headless([&] { enter_secret_word(state, access); });
}

// Only the settings are passed on and there is no entry counter, so whatever marks the open word
// as given has to live in the settings.
RunResult run_open_secret_word(DrillState& state, const std::string& keys) {
    console_start_headless();
    script_keys(keys);
    return run_headless([&] { enter_open_secret_word(state.settings); });
}

// Works on its own copy, so the caller's text is untouched. Only A to Z move, by the ASCII
// distance of 32: 'A' is 65 and becomes 'a', 97.
std::string lower(std::string text) {
    for (char& ch : text)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    return text;
}

// True when text, in any letter case, shows anywhere on the screen.
bool screen_shows(const std::string& text) {
    // Both sides are lowered, so a code echoed in upper case would be caught too. An empty text is
    // found in any dump, so pass a non-empty one.
    return lower(screen_dump()).find(lower(text)) != std::string::npos;
}

// Rows count from 1 to screen_rows inclusive. A row holding nothing but blanks counts as empty.
bool screen_is_blank() {
    for (int row = 1; row <= screen_rows; ++row)
        if (!screen_row_trimmed(row).empty()) return false;
    return true;
}

// Compared row by row as exact text, so the spelling, the double space and the line breaks must
// agree with what the screen shows. The same five lines serve both kinds of secret word, starting
// at row 3 for one and row 1 for the other.
const std::string explanation[] = {
    "Please enter your personal SECRET WORD, which will be",
    "displayed ONLY after ALL of the hardest questions have been",
    "answerd CORRECTLY.  This automates determining whether",
    "a student has completed all this drill.  Just ask her or",
    "him for your secret word, which may be changed each run!",
};

TEST(UpperCase, ChangesOnlyTheLettersAToZ) {
    const std::pair<std::string, std::string> cases[] = {
        {"pelican", "PELICAN"},
        {"MiXeD cAsE", "MIXED CASE"},
        {"az", "AZ"},
        {"@[`{", "@[`{"}, // the neighbours of A..Z and a..z
        {"3 cats, 2 dogs!", "3 CATS, 2 DOGS!"},
        {"\x81\x82\xA4\xE1", "\x81\x82\xA4\xE1"}, // code page 437 letters above 127 stay
        {"", ""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(upper_case(text), expected) << text;
}

TEST(AccessCode, ComesFromTheEnvironmentUpperCasedOrDefaultsToPelican) {
    const char* saved = std::getenv("BRINDLEFAX_ACCESS_CODE");
    // The value is copied before the environment changes, because setenv and unsetenv may
    // invalidate the pointer getenv returned. Afterwards the pointer serves only to tell whether
    // the variable was set.
    const std::string saved_value = saved ? saved : "";

    ::unsetenv("BRINDLEFAX_ACCESS_CODE");
    EXPECT_EQ(access_code_from_environment(), "PELICAN");
    ::setenv("BRINDLEFAX_ACCESS_CODE", "", 1);
    // A variable that is set but empty counts as unset, so an empty access code can't come from
    // the environment.
    EXPECT_EQ(access_code_from_environment(), "PELICAN");
    ::setenv("BRINDLEFAX_ACCESS_CODE", "Owl 42", 1);
    EXPECT_EQ(access_code_from_environment(), "OWL 42");

    // The screen takes the code that start-up read.
    auto state = make_started_state();
    AccessCodeEntry access;
    state->settings.access_code = access_code_from_environment();
    // The code is now OWL 42, so the default one is refused. The space after Enter is the key that
    // dismisses the refusal; without it the run would end as script_exhausted.
    EXPECT_EQ(run_secret_word(*state, access, "pelican\r ").end, RunEnd::returned);
    EXPECT_EQ(state->settings.secret_word, "NO SECRET WORD HAS BEEN GIVEN");
    EXPECT_EQ(run_secret_word(*state, access, "owl 42\rhoot\r").end, RunEnd::returned);
    EXPECT_EQ(state->settings.secret_word, "HOOT");

    // A variable that was unset is removed again and not left empty. The checks above are EXPECT,
    // not ASSERT, so a failed one still reaches this restoring step.
    if (saved)
        ::setenv("BRINDLEFAX_ACCESS_CODE", saved_value.c_str(), 1);
    else
        ::unsetenv("BRINDLEFAX_ACCESS_CODE");
}

TEST(SecretWord, RightCodeInAnyLetterCaseTakesTheWordUpperCased) {
    for (const std::string code : {"PELICAN", "pelican", "PeLiCaN"}) {
        auto state = make_started_state();
        AccessCodeEntry access;
        const RunResult result = run_secret_word(*state, access, code + "\rMy word 7\r");
        ASSERT_EQ(result.end, RunEnd::returned) << code;
        EXPECT_EQ(state->settings.secret_word, "MY WORD 7");
        EXPECT_TRUE(screen_is_blank()) << "the screen is cleared";
        // A right code is counted as an entry as well.
        EXPECT_EQ(access.entries, 1);
    }
}

TEST(SecretWord, RightCodeShowsTheExplanationAndTakesTheWordTwoRowsBelow) {
    auto state = make_started_state();
    AccessCodeEntry access;
    // The script stops before the Enter that would end the word, so the screen can be examined
    // while the word is still being read.
    const RunResult result = run_secret_word(*state, access, "pelican\rsun");
    ASSERT_EQ(result.end, RunEnd::script_exhausted) << "still reading the word";
    EXPECT_EQ(screen_row_trimmed(1), "Please enter the parent/teacher secret access code:");
    EXPECT_EQ(screen_row_trimmed(2), "");
    for (int line = 0; line < 5; ++line) EXPECT_EQ(screen_row_trimmed(3 + line), explanation[line]);
    EXPECT_EQ(screen_row_trimmed(8), "");
    EXPECT_EQ(screen_row_trimmed(9), "");
    EXPECT_EQ(screen_row_trimmed(10), "sun") << "the word itself is echoed";
}

TEST(SecretWord, WrongCodeShowsTheRefusalWithThePromptBelowIt) {
    auto state = make_started_state();
    AccessCodeEntry access;
    // No key follows Enter, so the run stops at the refusal's prompt with the message still on the
    // screen.
    const RunResult waiting = run_secret_word(*state, access, "heron\r");
    ASSERT_EQ(waiting.end, RunEnd::script_exhausted) << "waiting for a key";
    EXPECT_EQ(screen_row_trimmed(10),
              std::string(14, ' ') + "Sorry that is not the correct access code");
    EXPECT_EQ(screen_row_trimmed(12), std::string(14, ' ') + "(you get five tries)");
    EXPECT_EQ(screen_row_trimmed(14), std::string(14, ' ') + "Please press any key to continue:");
    EXPECT_EQ(screen_row_trimmed(1), "");

    // The same access is used again, so this is the second entry. The first one counted although
    // its refusal was never dismissed.
    EXPECT_EQ(run_secret_word(*state, access, "heron\r ").end, RunEnd::returned);
    EXPECT_EQ(state->settings.secret_word, "NO SECRET WORD HAS BEEN GIVEN");
    EXPECT_EQ(access.entries, 2);
}

TEST(SecretWord, CodeMustMatchAsAWholeTextSpacesIncluded) {
    for (const std::string code : {" PELICAN", "PELICAN ", "PELI CAN", "PELICANS", "PELICA", ""}) {
        auto state = make_started_state();
        AccessCodeEntry access;
        // The final space separates the outcomes. A refusal takes it as the key to continue and
        // returns, whereas an accepted code would read it as the start of a word and run out of
        // script.
        const RunResult result = run_secret_word(*state, access, code + "\r ");
        ASSERT_EQ(result.end, RunEnd::returned) << "[" << code << "]";
        EXPECT_EQ(screen_row_trimmed(1), "") << "[" << code << "] refusal, screen cleared";
        EXPECT_EQ(state->settings.secret_word, "NO SECRET WORD HAS BEEN GIVEN");
    }
}

TEST(SecretWord, BackspaceRemovesTheLastCharacterTakenAndExtendedKeysAreDropped) {
    // An extended key arrives as two characters, a null and then its scan code. The braces build
    // both, since a plain C string would end at the null.
    const std::string arrow_left{'\0', static_cast<char>(scan_left)};
    // Each script must come out as PELICAN. Backspace on an empty entry does nothing, and "pexx"
    // with two backspaces is "pe", which "lican" completes. The F1 script is given its length of
    // 10 because it contains a null.
    const std::string accepted[] = {
        "pelicanx\b\r",
        "\b\bpelican\r",
        "pexx\b\blican\r",
        "peli" + arrow_left + "can\r",   // the 75 of the arrow is not a K
        std::string("pelican\0;\r", 10), // F1
    };
    for (const std::string& keys : accepted) {
        auto state = make_started_state();
        AccessCodeEntry access;
        ASSERT_EQ(run_secret_word(*state, access, keys + "w\r").end, RunEnd::returned);
        EXPECT_EQ(state->settings.secret_word, "W") << keys;
    }
    // These end up as PELICA, PELICAAN and PELICA. In the last one the N follows a null, so it is
    // a scan code and is dropped with it; taken as a letter it would still not complete the code.
    const std::string refused[] = {"pelican\b\r", "pelicaan\r", std::string("pelica\0N\r", 9)};
    for (const std::string& keys : refused) {
        auto state = make_started_state();
        AccessCodeEntry access;
        ASSERT_EQ(run_secret_word(*state, access, keys + " ").end, RunEnd::returned);
        EXPECT_EQ(state->settings.secret_word, "NO SECRET WORD HAS BEEN GIVEN") << keys;
    }
}

TEST(SecretWord, EntryHoldsAtMost255Characters) {
    auto state = make_started_state();
    AccessCodeEntry access;
    state->settings.access_code = std::string(255, 'A');
    // Of the 300 letters the first 255 are kept and match the code of 255. Enter still works when
    // the entry is full.
    ASSERT_EQ(run_secret_word(*state, access, std::string(300, 'a') + "\rw\r").end,
              RunEnd::returned);
    EXPECT_EQ(state->settings.secret_word, "W") << "codes beyond 255 are ignored";

    // The other side of the limit: 255 typed letters against a code of 254 must be refused, which
    // shows that the 255th is kept. The word from the first half stays.
    state->settings.access_code = std::string(254, 'A');
    ASSERT_EQ(run_secret_word(*state, access, std::string(255, 'a') + "\r ").end, RunEnd::returned);
    EXPECT_EQ(state->settings.secret_word, "W");
}

// Neither while it is typed nor afterwards does any part of the code show, nor is it kept.
TEST(SecretWord, TypedCodeNeverShowsAndIsNotKept) {
    for (const std::string code : {"pelican", "zebrafinch"}) {
        // Runs from no key at all up to the whole code, always without Enter, so every stage of
        // typing is examined.
        for (std::size_t typed = 0; typed <= code.size(); ++typed) {
            auto state = make_started_state();
            AccessCodeEntry access;
            ASSERT_EQ(run_secret_word(*state, access, code.substr(0, typed)).end,
                      RunEnd::script_exhausted);
            EXPECT_EQ(screen_row_trimmed(1), "Please enter the parent/teacher secret access code:");
            for (int row = 2; row <= screen_rows; ++row)
                EXPECT_EQ(screen_row_trimmed(row), "") << code << " after " << typed << " keys";
            // The cursor stays at the start of the entry row however many keys were typed, so not
            // even the length of the code shows.
            EXPECT_EQ(console().cursor_row, 2);
            EXPECT_EQ(console().cursor_column, 1);
        }
        auto state = make_started_state();
        AccessCodeEntry access;
        ASSERT_EQ(run_secret_word(*state, access, code + "\r").end, RunEnd::script_exhausted);
        EXPECT_FALSE(screen_shows(code)) << screen_dump();
        EXPECT_EQ(access.typed, "");
        // One script serves both codes. After the right one, "word" and Enter are taken as the
        // word; after the wrong one, the w dismisses the refusal. The keys left over are not read.
        ASSERT_EQ(run_secret_word(*state, access, code + "\rword\r ").end, RunEnd::returned);
        EXPECT_FALSE(screen_shows(code)) << screen_dump();
        EXPECT_EQ(access.typed, "");
    }
}

TEST(SecretWord, TheWordMayBeReplacedAtEveryRightCode) {
    auto state = make_started_state();
    AccessCodeEntry access;
    run_secret_word(*state, access, "PELICAN\rfirst\r");
    EXPECT_EQ(state->settings.secret_word, "FIRST");
    run_secret_word(*state, access, "pelican\rsecond one\r");
    EXPECT_EQ(state->settings.secret_word, "SECOND ONE");
    // Enter alone is accepted as a word and replaces the earlier one with an empty text.
    run_secret_word(*state, access, "pelican\r\r");
    EXPECT_EQ(state->settings.secret_word, "");
}

// Expects five entries to be counted already, so that this wrong code is the sixth or later. Row 4
// is built from program_name, so it doesn't fit a state with a restart hint. The wrong code must
// not occur in the texts on the screen, or the check that it is hidden would fail.
void expect_lockout(DrillState& state, AccessCodeEntry& access, const std::string& wrong_code) {
    // No key follows Enter, because the program ends without waiting for one.
    const RunResult ended = run_secret_word(state, access, wrong_code + "\r");
    ASSERT_EQ(ended.end, RunEnd::program_ended);
    EXPECT_EQ(ended.exit_code, 77) << "a refusal, not a success";
    EXPECT_EQ(ended.message, "");
    EXPECT_EQ(screen_row_trimmed(1), "Please enter the parent/teacher secret access code:");
    EXPECT_EQ(screen_row_trimmed(2), "") << "the row of the masked entry";
    EXPECT_EQ(screen_row_trimmed(3), "");
    EXPECT_EQ(screen_row_trimmed(4),
              "Terminating.  Type " + state.settings.program_name + " to restart this program");
    EXPECT_EQ(console().cursor_row, 5);
    EXPECT_FALSE(screen_shows(wrong_code));
    EXPECT_EQ(access.typed, "");
}

TEST(SecretWord, FiveWrongCodesAreRefusedAndTheSixthEndsTheProgram) {
    auto state = make_started_state();
    AccessCodeEntry access;
    for (int entry = 1; entry <= 5; ++entry) {
        ASSERT_EQ(run_secret_word(*state, access, "gull\r ").end, RunEnd::returned) << entry;
        EXPECT_EQ(access.entries, entry);
    }
    expect_lockout(*state, access, "gull");
}

// Every entry counts towards the five, right ones too, and a right code is always accepted.
TEST(SecretWord, ARightCodeAfterFiveEntriesStillWorksAndTheNextWrongOneEnds) {
    auto state = make_started_state();
    AccessCodeEntry access;
    for (int entry = 1; entry <= 5; ++entry) run_secret_word(*state, access, "tern\r ");
    // This is the sixth entry. The limit is applied only when a code is wrong, so a right one
    // still leads to the word.
    ASSERT_EQ(run_secret_word(*state, access, "pelican\rlate word\r").end, RunEnd::returned);
    EXPECT_EQ(state->settings.secret_word, "LATE WORD");
    ASSERT_EQ(run_secret_word(*state, access, "Pelican\ragain\r").end, RunEnd::returned);
    EXPECT_EQ(state->settings.secret_word, "AGAIN");
    // Five wrong entries and two right ones make seven; a right code does not set the count back.
    EXPECT_EQ(access.entries, 7);
    expect_lockout(*state, access, "tern");

    auto only_right = make_started_state();
    AccessCodeEntry only_right_access;
    // Five right codes use up the tries, so the first wrong one already ends the program.
    for (int entry = 1; entry <= 5; ++entry)
        run_secret_word(*only_right, only_right_access, "pelican\rw\r");
    expect_lockout(*only_right, only_right_access, "pelican!");
}

// The restart line names the command that really starts the program.
TEST(SecretWord, TheLockoutNamesTheCommandTheProgramWasStartedBy) {
    auto state = make_started_state();
    AccessCodeEntry access;
    EXPECT_EQ(state->settings.program_name, "brindlefax");
    state->settings.program_name = "osdrill";
    // Setting the count directly stands for five earlier entries, so the next wrong code is the
    // sixth.
    access.entries = 5;
    expect_lockout(*state, access, "gull");
    EXPECT_EQ(screen_row_trimmed(4), "Terminating.  Type osdrill to restart this program");
}

// Where no command starts the program (the browser page), the entry point names its own way to
// start again, in the same row.
TEST(SecretWord, TheLockoutGivesTheEntryPointsRestartHintWhereItHasOne) {
    auto state = make_started_state();
    AccessCodeEntry access;
    // The hint replaces the whole sentence after "Terminating.", not just the program name, so
    // expect_lockout can't be used here.
    state->settings.restart_hint = "Use Start again to restart this program";
    access.entries = 5;
    const RunResult ended = run_secret_word(*state, access, "gull\r");
    ASSERT_EQ(ended.end, RunEnd::program_ended);
    EXPECT_EQ(ended.exit_code, 77);
    EXPECT_EQ(screen_row_trimmed(4), "Terminating.  Use Start again to restart this program");
    EXPECT_EQ(console().cursor_row, 5);
}

TEST(ProgramName, IsTheLastPartOfTheStartingCommand) {
    // The argument is held as const char* because one case is a null pointer, which a std::string
    // must not be built from. An empty argument, or one ending in a slash, leaves no last part and
    // gives the default name.
    const std::pair<const char*, std::string> cases[] = {
        {"/usr/bin/brindlefax", "brindlefax"},
        {"./build/osdrill", "osdrill"},
        {"quiz", "quiz"},
        {"", "brindlefax"},
        {"/usr/bin/", "brindlefax"},
        {nullptr, "brindlefax"},
    };
    for (const auto& [argv0, expected] : cases) {
        SCOPED_TRACE(argv0 != nullptr ? argv0 : "(none)");
        EXPECT_EQ(program_name_from(argv0), expected);
    }
}

TEST(OpenSecretWord, IsTakenOnceUpperCasedAfterTheExplanation) {
    auto state = make_started_state();
    // No access code is asked for, so the explanation starts on row 1. Without Enter nothing is
    // stored, which is why the next run on the same state can still take the word.
    ASSERT_EQ(run_open_secret_word(*state, "blue Moon").end, RunEnd::script_exhausted);
    for (int line = 0; line < 5; ++line) EXPECT_EQ(screen_row_trimmed(1 + line), explanation[line]);
    EXPECT_EQ(screen_row_trimmed(6), "");
    EXPECT_EQ(screen_row_trimmed(7), "");
    EXPECT_EQ(screen_row_trimmed(8), "blue Moon");

    ASSERT_EQ(run_open_secret_word(*state, "blue Moon\r").end, RunEnd::returned);
    EXPECT_EQ(state->settings.open_secret_word, "BLUE MOON");
    EXPECT_TRUE(screen_is_blank());
}

TEST(OpenSecretWord, ASecondVisitShowsTheRefusalAndKeepsTheWord) {
    auto state = make_started_state();
    run_open_secret_word(*state, "first\r");
    // An empty script shows that the refusal appears without any key being read.
    ASSERT_EQ(run_open_secret_word(*state, "").end, RunEnd::script_exhausted);
    EXPECT_EQ(screen_row_trimmed(1), "Your secret word has already been given and cannot be");
    EXPECT_EQ(screen_row_trimmed(2), "changed until the next run of this program.  This was");
    EXPECT_EQ(screen_row_trimmed(3), "done so that people cannot change the word, once you");
    EXPECT_EQ(screen_row_trimmed(4), "have entered it.");
    EXPECT_EQ(screen_row_trimmed(5), "Please press any key to continue:");

    // The s only dismisses the refusal and the remaining keys go unread, so the first word stays.
    ASSERT_EQ(run_open_secret_word(*state, "second\r").end, RunEnd::returned);
    EXPECT_EQ(state->settings.open_secret_word, "FIRST");
}

TEST(OpenSecretWord, TheStartValueTypedInAnyCaseLeavesItOpenAndAnEmptyWordClosesIt) {
    auto state = make_started_state();
    // Upper-casing turns this into NONE GIVEN, the text that counts as no word given, so the next
    // visit asks again.
    run_open_secret_word(*state, "none given\r");
    EXPECT_EQ(state->settings.open_secret_word, "NONE GIVEN");
    // An empty word differs from the start value, so it counts as given. On the next visit the l
    // of "later" dismisses the refusal and nothing is stored.
    run_open_secret_word(*state, "\r");
    EXPECT_EQ(state->settings.open_secret_word, "");
    run_open_secret_word(*state, "later\r ");
    EXPECT_EQ(state->settings.open_secret_word, "");
    EXPECT_EQ(screen_row_trimmed(1), "") << "the refusal's key cleared the screen";
}

} // namespace
