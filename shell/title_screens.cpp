#include "shell/title_screens.h"

#include "console/console.h"
#include "drill/drill_state.h"

#include <cstdint>
#include <string>

void write_banner_line(std::string_view text) {
    write_text(" ");
    write_line(text);
}

void write_indented_line(std::string_view text) {
    write_text("   ");
    write_banner_line(text);
}

std::string subject_name(const DrillState& state) {
    return state.bank.subject.empty() ? "Operating Systems" : state.bank.subject;
}

namespace {

constexpr std::string_view title_line =
    "*         ***     Brindlefax : Practice Games      ***          *";
constexpr std::string_view release_date = "12/21/92 Monday";
constexpr std::string_view release_word = " release";

constexpr int title_sparkle_limit = 17000;
constexpr int second_title_sparkle_limit = 9000;
constexpr int title_sparkle_first_column = 4;
constexpr int second_title_sparkle_first_column = 11;
constexpr int sparkle_column_count = 53;

// A sparkle step takes microseconds, so without a pause the effect would flash past on a fast
// terminal. Every five steps the sparkle waits until a millisecond per five steps has passed
// since it began: the title's 16999 steps last about 3.4 s wherever it runs, however coarse the
// sleeps, and a key still ends it within a millisecond. The wait also shows what was drawn.
constexpr int sparkle_steps_per_ms = 5;

std::string release_line(int leading_spaces) {
    std::string text(static_cast<std::size_t>(leading_spaces), ' ');
    text += release_date;
    text += release_word;
    return text;
}

// Redraws characters of line on row 1 in random colours until a key waits or the step limit is
// reached. Column c shows the line's character c - 3, a space past its end. The key is left
// for the caller's prompt.
void sparkle(std::string_view line, int step_limit, int first_column) {
    const std::uint64_t start_ms = console_now_ms();
    int counter = 1;
    while (counter < step_limit && !key_pressed()) {
        const int column = random_int(sparkle_column_count) + first_column;
        go_to(column, 1);
        set_text_colour(random_int(16));
        const auto position = static_cast<std::size_t>(column - 3);
        write_char(position <= line.size() ? static_cast<std::uint8_t>(line[position - 1]) : ' ');
        if (counter % sparkle_steps_per_ms == 0) {
            const std::uint64_t due_ms =
                start_ms + static_cast<std::uint64_t>(counter / sparkle_steps_per_ms);
            const std::uint64_t now_ms = console_now_ms();
            delay_ms(now_ms < due_ms ? static_cast<int>(due_ms - now_ms) : 0);
        }
        ++counter;
    }
}

// "          KELDA Drill:   OPERATING SYSTEMS Games" for the shipped subject.
std::string drill_line(const DrillState& state) {
    return "          KELDA Drill:   " + subject_in_capitals(state) + " Games";
}

std::uint8_t capital_of(std::uint8_t code) {
    if (code >= 'a' && code <= 'z') return static_cast<std::uint8_t>(code - 'a' + 'A');
    switch (code) {
    case 0x81: // u with diaeresis
        return 0x9A;
    case 0x82: // e with acute
        return 0x90;
    case 0x84: // a with diaeresis
        return 0x8E;
    case 0x86: // a with ring
        return 0x8F;
    case 0x87: // c with cedilla
        return 0x80;
    case 0x91: // ae
        return 0x92;
    case 0x94: // o with diaeresis
        return 0x99;
    case 0xA4: // n with tilde
        return 0xA5;
    default:
        return code;
    }
}

void write_prompt(const DrillState& state) {
    set_text_colour(state.settings.foreground_colour + state.settings.blink_attribute);
    write_line("Press any key to continue");
}

} // namespace

std::string subject_in_capitals(const DrillState& state, char space) {
    std::string text = subject_name(state);
    for (char& c : text)
        c = c == ' ' ? space : static_cast<char>(capital_of(static_cast<std::uint8_t>(c)));
    return text;
}

void title_screen(DrillState& state) {
    apply_colours(state.settings);
    set_text_colour(14);

    write_indented_line(title_line);
    write_line();
    write_line();
    write_indented_line(release_line(25));
    write_line();
    write_indented_line("It`s important to know this " + subject_name(state) + " exercise has");
    write_line();
    write_banner_line("                        VARIABLE DIFFICULTY");
    write_line();
    write_banner_line("                        for the purpose of");
    write_line();
    write_banner_line("                            CHALLENGING ");
    write_line();
    write_banner_line(
        "    anyone, by increasing in difficulty to whatever level of experience the");
    write_banner_line("    person has reached, but with an attempt to adjust difficulty, so as to");
    write_line();
    write_banner_line("                          NOT FRUSTRATE");
    write_line();
    write_indented_line(
        " a person by becoming MORE DIFFICULT than their current experience level.");
    write_line();
    write_indented_line(" Thus if you should stumble into some very hard looking questions, don`t");
    write_text("     worry: just ");
    set_text_colour(130);
    write_text("PRESS THE RETURN KEY");
    set_text_colour(14);
    write_banner_line(" if the question looks too hard;");
    write_banner_line("    the system is measuring your experience to set a difficulty level.");
    write_line();

    // The prompt's line end on row 25 scrolls the whole screen up one row.
    write_prompt(state);

    sparkle(title_line, title_sparkle_limit, title_sparkle_first_column);

    set_text_colour(14);
    go_to(4, 1);
    write_text(title_line);
    go_to(1, 24);
    set_text_colour(14);
}

void second_title_screen(DrillState& state) {
    set_text_colour(15);
    const std::string drill = drill_line(state);

    write_indented_line(title_line);
    write_indented_line(drill);
    write_line();
    write_line();
    write_indented_line(release_line(23));
    for (int row = 6; row <= 23; ++row) write_line();
    write_banner_line(
        "DIFFICULTY is ADJUSTED to CHALLENGE WITHOUT FRUSTRATING the user. Beginners");
    // This line end on row 25 scrolls the screen up once, and the prompt's once more.
    write_banner_line("see easier material, but feedback will challenge experts appropriately");
    write_prompt(state);

    sparkle(drill, second_title_sparkle_limit, second_title_sparkle_first_column);

    set_text_colour(14);
    go_to(4, 1);
    write_text(drill);
    write_text("       ");
    go_to(1, 24);
    set_text_colour(14);
}

void instructions_screen(DrillState&) {
    clear_screen();
    write_line();
    write_banner_line("       Please start with choice: M (for Multiple choice)");
    write_line();
    write_banner_line("    This is because some people have found the games to be");
    write_banner_line("      excessively difficult and confusing (e.g. my wife)");
    write_line();
    write_banner_line(" If you choose the Multiple choice version, then you must press either");
    write_line();
    write_banner_line("                      1    2     or    3");
    write_line();
    write_banner_line("               corresponding to your answer choice");
    write_line();
    write_banner_line("     You may change to a game format or back to multiple choice");
    write_banner_line("          on any question by typing the symbol:");
    write_line();
    write_banner_line("                        #");
    write_line();
    write_banner_line("          which is a SHIFT-3 on most keyboards");
    write_line();
    set_text_colour(2);
    write_banner_line("        Good Luck! and have fun. May you learn lots!");
    write_line();
    set_text_colour(15);
}
