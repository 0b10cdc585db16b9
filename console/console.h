#pragma once
// The console: an 80x25 screen of code page 437 cells, the keyboard, the tone speaker, the clock
// and the random generator. Everything the program shows, hears or reads goes through here.
//
// Sections:
//   1. The screen model and the console record
//   2. Starting and ending (headless and real terminal)
//   3. The console operations the program uses
//   4. Headless scripting and inspection (tests)

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------------------------
// 1. The screen model and the console record
// ---------------------------------------------------------------------------------------------

inline constexpr int screen_columns = 80;
inline constexpr int screen_rows = 25;

// Key codes the program compares against.
inline constexpr std::uint8_t key_extended = 0; // first code of an extended key
inline constexpr std::uint8_t key_bell = 7;
inline constexpr std::uint8_t key_backspace = 8;
inline constexpr std::uint8_t key_tab = 9;
inline constexpr std::uint8_t key_line_feed = 10;
inline constexpr std::uint8_t key_enter = 13;
inline constexpr std::uint8_t key_escape = 27;

// Scan codes, the second code of an extended key.
inline constexpr std::uint8_t scan_up = 72;
inline constexpr std::uint8_t scan_down = 80;
inline constexpr std::uint8_t scan_left = 75;
inline constexpr std::uint8_t scan_right = 77;
inline constexpr std::uint8_t scan_home = 71;
inline constexpr std::uint8_t scan_end = 79;
inline constexpr std::uint8_t scan_page_up = 73;
inline constexpr std::uint8_t scan_page_down = 81;
inline constexpr std::uint8_t scan_insert = 82;
inline constexpr std::uint8_t scan_delete = 83;
inline constexpr std::uint8_t scan_f1 = 59; // F1..F10 are 59..68
inline constexpr std::uint8_t scan_f11 = 133;
inline constexpr std::uint8_t scan_f12 = 134;

// One character cell. The attribute is the PC text attribute byte: bits 0-3 foreground,
// bits 4-6 background, bit 7 blinking.
struct Cell {
    std::uint8_t code = ' ';
    std::uint8_t attribute = 0x0E;
};

inline std::uint8_t foreground_of(std::uint8_t attribute) {
    return attribute & 0x0F;
}
inline std::uint8_t background_of(std::uint8_t attribute) {
    return (attribute >> 4) & 0x07;
}
inline bool blinking(std::uint8_t attribute) {
    return (attribute & 0x80) != 0;
}

enum class ConsoleMode { headless, terminal };

// A key of a headless script: it becomes readable once the virtual clock reaches available_at_ms.
struct ScriptedKey {
    std::uint8_t code = 0;
    std::uint64_t available_at_ms = 0;
};

enum class SoundEventKind { tone_on, tone_off, bell };

// Headless: where the keys come from once the script is used up, for a run whose keys depend on
// what the screen shows (a simulated student). Returns the next key, or none to end the run as
// an exhausted script does.
using KeyFeed = std::function<std::optional<ScriptedKey>()>;

// A tone change or a bell, with the console time at which it happened.
struct SoundEvent {
    std::uint64_t time_ms = 0;
    SoundEventKind kind = SoundEventKind::tone_off;
    int frequency_hz = 0;
};

// The one console of the process.
struct Console {
    ConsoleMode mode = ConsoleMode::headless;

    // The screen as the program wrote it: the truth that char_at and the terminal backend read.
    std::array<Cell, screen_columns * screen_rows> cells{};
    int cursor_column = 1;
    int cursor_row = 1;
    std::uint8_t attribute = 0x0E;  // current text attribute (foreground, background, blink)
    bool colour_display = true;     // false: a monochrome terminal
    std::uint64_t scroll_count = 0; // whole-screen scrolls so far (lets a backend send a scroll)
    std::uint64_t change_count = 0; // any change to cells or cursor

    // The clock. Headless: virtual, advanced only by delays and key waits.
    std::uint64_t virtual_now_ms = 0;
    std::uint64_t virtual_time_limit_ms = 24ull * 3600 * 1000;

    // The random generator (splitmix64), seeded by randomize.
    std::uint64_t random_state = 0x2545F4914F6CDD1Dull;
    std::uint64_t seed_offset = 0; // headless: mixed into every seed so tests can vary runs

    // Headless input and records.
    std::deque<ScriptedKey> keys;
    KeyFeed key_feed;                     // asked by read_key when keys is empty
    std::deque<double> scripted_uniforms; // when not empty, random draws take these values in [0,1)
    std::vector<SoundEvent> sound_events;
    int tone_hz = 0; // tone now sounding, 0 for silence
};

Console& console();

// How a headless run ends; thrown out of the program logic so a test can catch it.
struct ProgramEnded {
    int exit_code = 0;
    std::string message; // the fatal error's text, empty for a normal end
};
struct ScriptExhausted {};  // a key was waited for and the script had none left
struct VirtualTimeLimit {}; // the virtual clock passed virtual_time_limit_ms

// ---------------------------------------------------------------------------------------------
// 2. Starting and ending
// ---------------------------------------------------------------------------------------------

// Resets the console to its start state in headless mode (blank screen, yellow on black,
// clock at 0, empty script and records).
void console_start_headless(bool colour_display = true);

// Takes over the real terminal (console/terminal.cpp). Returns false with a message on stderr
// when there is no usable terminal.
bool console_start_terminal();

// Ends the program with an exit code. The terminal is restored, and what the screen shows stays
// visible in it. Headless: throws ProgramEnded.
[[noreturn]] void end_program(int exit_code);

// A fatal input/output error: "Runtime error NNN at LOCATION." and NNN as the exit code.
[[noreturn]] void fatal_error(int error_number, std::string_view location);

// Ends the program because of bad data it cannot run on (a damaged question bank): the terminal
// is restored, message is shown, exit_code returned. Headless: throws ProgramEnded.
[[noreturn]] void end_with_error(int exit_code, std::string_view message);

// A function that the handler of a terminating signal (Ctrl-C, SIGTERM, SIGQUIT, a hang-up)
// and the end on a lost terminal call after the terminal is restored, just before the program
// ends. It may use async-signal-safe calls only. Headless runs never call it.
using EndingSignalHook = void (*)();
void set_ending_signal_hook(EndingSignalHook hook);

// ---------------------------------------------------------------------------------------------
// 3. The console operations
// ---------------------------------------------------------------------------------------------

void clear_screen();
void go_to(int column, int row);
void set_text_colour(int colour);
void set_background(int colour);
void write_text(std::string_view text);
void write_char(std::uint8_t code);
void write_number(long long value);
void write_line(std::string_view text = {});
void delete_line();
std::uint8_t char_at(int column, int row);
bool key_pressed();
std::uint8_t read_key();
// Reads and drops every key already waiting, so none of them reaches the next screen.
void discard_waiting_keys();
std::string read_line();
void delay_ms(int milliseconds);
void tone_on(int frequency_hz);
void tone_off();
void randomize();
int random_int(int n);
double random_real();

// Makes what was written visible now (the console also does this before delays and key waits).
void flush_output();

// Console time in milliseconds (virtual in headless mode).
std::uint64_t console_now_ms();

// a..z to A..Z, every other code unchanged.
inline std::uint8_t upper_case_key(std::uint8_t code) {
    return (code >= 'a' && code <= 'z') ? static_cast<std::uint8_t>(code - 32) : code;
}

// A copy of text with A..Z replaced by a..z and every other byte unchanged.
inline std::string lower_case(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// ---------------------------------------------------------------------------------------------
// 4. Headless scripting and inspection
// ---------------------------------------------------------------------------------------------

// Each byte of codes becomes one key, available from at_ms on.
void script_keys(std::string_view codes, std::uint64_t at_ms = 0);
void script_key(std::uint8_t code, std::uint64_t at_ms = 0);
// An extended key: 0 then the scan code.
void script_extended_key(std::uint8_t scan_code, std::uint64_t at_ms = 0);
// Has read_key ask feed for each key once the script is used up (until the next headless start).
// key_pressed does not ask it: a key the feed gives is pressed only when the program waits for
// one, so nothing it gives is passed over by discard_waiting_keys. A key whose available_at_ms
// is later than now takes that long to come, as a scripted key does.
void feed_keys_from(KeyFeed feed);
// Values that the next random draws return (random_int(n) gives floor(u * n)).
void script_uniforms(std::initializer_list<double> values);

// The 80 characters of a row (1..25), as stored.
std::string screen_row(int row);
// The row with trailing blanks removed.
std::string screen_row_trimmed(int row);
std::uint8_t attribute_at(int column, int row);
// All 25 trimmed rows joined with '\n' (for failure messages).
std::string screen_dump();
