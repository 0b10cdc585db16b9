/*
 * Holds an 80x25 grid of character cells, a cursor, a clock, random state and sound records in one
 * process-wide record, which free functions read and change. Written text passes byte by byte
 * through put_code into the grid; a terminal run shows it at a flush, which key reads and delays
 * also trigger. A headless run takes keys from a script or feed, moves a virtual clock instead of
 * waiting, and ends by throwing. Each start function replaces the whole record, so scripts, feeds
 * and limits must be set after it.
 */
#include "console/console.h"

#include "console/terminal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

Console the_console;

bool headless() {
    return the_console.mode == ConsoleMode::headless;
}

// Column and row count from 1 and are not checked here, so callers must pass them in range: (80,
// 25) gives index 24 * 80 + 79 = 1999, the last cell.
Cell& cell(int column, int row) {
    return the_console.cells[static_cast<std::size_t>((row - 1) * screen_columns + (column - 1))];
}

std::uint8_t blank_attribute() {
    return the_console.attribute;
}

void scroll_up() {
    Console& c = the_console;
    std::copy(c.cells.begin() + screen_columns, c.cells.end(), c.cells.begin());
    // The new row takes the current attribute, so a background colour set earlier fills it too.
    std::fill(c.cells.end() - screen_columns, c.cells.end(), Cell{' ', blank_attribute()});
    ++c.scroll_count;
}

// The column stays as it is. On row 25 the contents move up and the cursor stays there.
void next_row() {
    Console& c = the_console;
    if (c.cursor_row >= screen_rows) {
        scroll_up();
        c.cursor_row = screen_rows;
    } else {
        ++c.cursor_row;
    }
}

// Only headless runs keep the record (tests read it); a real terminal would grow it for ever.
void record_sound(SoundEventKind kind, int frequency_hz) {
    if (!headless()) return;
    the_console.sound_events.push_back({console_now_ms(), kind, frequency_hz});
}

void ring_bell() {
    record_sound(SoundEventKind::bell, 0);
    if (!headless()) terminal_bell();
}

// Enter only returns to column 1 and line feed only moves down, so a new line needs both. Codes
// without a case, tab and escape among them, are stored as characters.
void put_code(std::uint8_t code) {
    Console& c = the_console;
    ++c.change_count;
    switch (code) {
    case key_bell:
        ring_bell();
        return;
    case key_backspace:
        if (c.cursor_column > 1) --c.cursor_column;
        return;
    case key_enter:
        c.cursor_column = 1;
        return;
    case key_line_feed:
        next_row();
        return;
    default:
        break;
    }
    cell(c.cursor_column, c.cursor_row) = Cell{code, c.attribute};
    // The wrap comes at once after column 80, so a character written at (80, 25) scrolls the
    // screen.
    if (++c.cursor_column > screen_columns) {
        c.cursor_column = 1;
        next_row();
    }
}

// Reaching the limit exactly is still allowed. The throw stops a headless run that would otherwise
// go on waiting in a loop.
void check_time_limit() {
    if (the_console.virtual_now_ms > the_console.virtual_time_limit_ms) throw VirtualTimeLimit{};
}

std::uint64_t splitmix_next() {
    // Only this addition changes the state, wrapping modulo 2^64; the mixing below works on a
    // copy, so equal states give equal sequences.
    std::uint64_t z = (the_console.random_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace

Console& console() {
    return the_console;
}

void console_start_headless(bool colour_display) {
    the_console = Console{};
    the_console.mode = ConsoleMode::headless;
    the_console.colour_display = colour_display;
    the_console.attribute = colour_display ? 0x0E : 0x0F;
    // Cells start with attribute 0x0E by default, so a monochrome display needs this refill.
    the_console.cells.fill(Cell{' ', the_console.attribute});
}

bool console_start_terminal() {
    // The reset must precede terminal_open, which stores colour_display in this record.
    the_console = Console{};
    the_console.mode = ConsoleMode::terminal;
    if (!terminal_open()) return false;
    // terminal_open sets colour_display from what the terminal can do.
    the_console.attribute = the_console.colour_display ? 0x0E : 0x0F;
    the_console.cells.fill(Cell{' ', the_console.attribute});
    return true;
}

void end_program(int exit_code) {
    if (headless()) throw ProgramEnded{exit_code, {}};
    terminal_close({});
    std::exit(exit_code);
}

void fatal_error(int error_number, std::string_view location) {
    char number[8];
    std::snprintf(number, sizeof number, "%03d", error_number % 1000);
    std::string message = "Runtime error ";
    message += number;
    message += " at ";
    message += location;
    message += ".";
    if (headless()) {
        // The text also goes into the screen model, so a test can find it there as well as in the
        // exception.
        write_line(message);
        throw ProgramEnded{error_number, message};
    }
    terminal_close(message);
    std::exit(error_number);
}

void end_with_error(int exit_code, std::string_view message) {
    if (headless()) {
        write_line(message);
        throw ProgramEnded{exit_code, std::string(message)};
    }
    terminal_close(message);
    std::exit(exit_code);
}

void clear_screen() {
    Console& c = the_console;
    c.cells.fill(Cell{' ', blank_attribute()});
    c.cursor_column = 1;
    c.cursor_row = 1;
    ++c.change_count;
}

// A position outside the screen is ignored as a whole, leaving the cursor where it was.
void go_to(int column, int row) {
    if (column < 1 || column > screen_columns || row < 1 || row > screen_rows) return;
    the_console.cursor_column = column;
    the_console.cursor_row = row;
    ++the_console.change_count;
}

// Values 16 to 255 also switch blinking on, and the background bits are kept: 30 on attribute 0x1E
// gives 0x9E.
void set_text_colour(int colour) {
    const int value = colour & 0xFF;
    const std::uint8_t blink = value > 15 ? 0x80 : 0x00;
    the_console.attribute =
        static_cast<std::uint8_t>((the_console.attribute & 0x70) | blink | (value & 0x0F));
}

// Keeps blinking and foreground and uses three bits of colour, so 9 acts as 1: 0x0E becomes 0x1E.
void set_background(int colour) {
    the_console.attribute =
        static_cast<std::uint8_t>((the_console.attribute & 0x8F) | ((colour & 0x07) << 4));
}

void write_text(std::string_view text) {
    for (char ch : text) put_code(static_cast<std::uint8_t>(ch));
}

void write_char(std::uint8_t code) {
    put_code(code);
}

void write_number(long long value) {
    write_text(std::to_string(value));
}

// A text that ends exactly at column 80 has already wrapped, so this second row step leaves an
// empty row below it.
void write_line(std::string_view text) {
    write_text(text);
    the_console.cursor_column = 1;
    next_row();
    ++the_console.change_count;
}

void delete_line() {
    Console& c = the_console;
    const auto row_start = c.cells.begin() + (c.cursor_row - 1) * screen_columns;
    // On row 25 the source range is empty, so only the blanking below has an effect.
    std::copy(row_start + screen_columns, c.cells.end(), row_start);
    std::fill(c.cells.end() - screen_columns, c.cells.end(), Cell{' ', blank_attribute()});
    ++c.change_count;
}

std::uint8_t char_at(int column, int row) {
    if (column < 1 || column > screen_columns || row < 1 || row > screen_rows) return ' ';
    return cell(column, row).code;
}

bool key_pressed() {
    Console& c = the_console;
    if (!headless()) return terminal_key_pressed();
    // Only the front key counts: a later one in the queue cannot overtake it, even with an earlier
    // time.
    return !c.keys.empty() && c.keys.front().available_at_ms <= c.virtual_now_ms;
}

std::uint8_t read_key() {
    Console& c = the_console;
    if (!headless()) {
        terminal_flush();
        return terminal_read_key();
    }
    ScriptedKey key;
    if (!c.keys.empty()) {
        key = c.keys.front();
        c.keys.pop_front();
    } else if (const std::optional<ScriptedKey> fed = c.key_feed ? c.key_feed() : std::nullopt) {
        key = *fed;
    } else {
        throw ScriptExhausted{};
    }
    // A key already due costs no time. With the clock at 100, a key for 250 moves it to 250, and
    // one for 50 leaves it at 100.
    if (key.available_at_ms > c.virtual_now_ms) {
        c.virtual_now_ms = key.available_at_ms; // the wait for a key takes virtual time
        check_time_limit();
    }
    return key.code;
}

void discard_waiting_keys() {
    while (key_pressed()) read_key();
}

// Takes the last echoed character off the screen, also when the echo had wrapped onto a new row.
void erase_last_echo() {
    Console& c = the_console;
    if (c.cursor_column > 1) {
        // Steps back, overwrites the character with a blank, which moves the cursor forward again,
        // and steps back once more.
        write_text("\b \b");
    } else if (c.cursor_row > 1) {
        const int row = c.cursor_row - 1;
        go_to(screen_columns, row);
        put_code(' ');
        // The blank written in column 80 wrapped the cursor to the next row, so it has to be put
        // back.
        go_to(screen_columns, row);
    }
}

std::string read_line() {
    std::string line;
    for (;;) {
        const std::uint8_t code = read_key();
        if (code == key_enter) break;
        if (code == 0) {
            // The second code must be consumed here, or it would be taken for a typed character.
            read_key(); // an extended key (arrows and the like) is no part of a typed line
        } else if (code == key_backspace) {
            if (!line.empty()) {
                line.pop_back();
                erase_last_echo();
            }
        } else if (code == key_escape) {
            while (!line.empty()) {
                line.pop_back();
                erase_last_echo();
            }
        } else if (line.size() < 126) {
            // Beyond 126 characters a key is neither stored nor echoed, which keeps line and
            // screen in step for later erasing.
            line.push_back(static_cast<char>(code));
            write_char(code);
        }
    }
    write_line();
    return line;
}

void delay_ms(int milliseconds) {
    if (milliseconds < 0) milliseconds = 0;
    if (!headless()) {
        terminal_flush();
        terminal_delay(milliseconds);
        return;
    }
    the_console.virtual_now_ms += static_cast<std::uint64_t>(milliseconds);
    check_time_limit();
}

void tone_on(int frequency_hz) {
    // Such a low frequency changes nothing, so a tone already sounding goes on.
    if (frequency_hz <= 18) return;
    the_console.tone_hz = frequency_hz;
    record_sound(SoundEventKind::tone_on, frequency_hz);
    if (!headless()) terminal_tone(frequency_hz);
}

void tone_off() {
    the_console.tone_hz = 0;
    record_sound(SoundEventKind::tone_off, 0);
    if (!headless()) terminal_tone(0);
}

void randomize() {
    // Headless seeds repeat for the same clock and offset: 2 ms with offset 5 gives 2000011.
    const std::uint64_t seed =
        headless() ? the_console.virtual_now_ms * 1000003ull + the_console.seed_offset
                   : terminal_time_seed();
    the_console.random_state = seed;
}

double random_real() {
    Console& c = the_console;
    if (!c.scripted_uniforms.empty()) {
        const double u = c.scripted_uniforms.front();
        c.scripted_uniforms.pop_front();
        return u;
    }
    // The top 53 bits, scaled by 2^-53, give an evenly spaced value from 0 up to but not including
    // 1.
    return static_cast<double>(splitmix_next() >> 11) * 0x1.0p-53;
}

int random_int(int n) {
    if (n <= 1) {
        // Even a draw with one possible result uses up a scripted value, so a script holds one
        // value per draw.
        if (!the_console.scripted_uniforms.empty()) the_console.scripted_uniforms.pop_front();
        return 0;
    }
    const int value = static_cast<int>(random_real() * n);
    // A scripted value of 1.0 would give n; the clamp turns it into n - 1.
    return std::clamp(value, 0, n - 1);
}

void flush_output() {
    if (!headless()) terminal_flush();
}

std::uint64_t console_now_ms() {
    return headless() ? the_console.virtual_now_ms : terminal_now_ms();
}

void script_keys(std::string_view codes, std::uint64_t at_ms) {
    for (char ch : codes) script_key(static_cast<std::uint8_t>(ch), at_ms);
}

void script_key(std::uint8_t code, std::uint64_t at_ms) {
    the_console.keys.push_back({code, at_ms});
}

void script_extended_key(std::uint8_t scan_code, std::uint64_t at_ms) {
    // Both codes get the same time, so once the first is readable the second needs no further
    // wait.
    script_key(key_extended, at_ms);
    script_key(scan_code, at_ms);
}

void feed_keys_from(KeyFeed feed) {
    the_console.key_feed = std::move(feed);
}

void script_uniforms(std::initializer_list<double> values) {
    for (double v : values) the_console.scripted_uniforms.push_back(v);
}

std::string screen_row(int row) {
    std::string text(screen_columns, ' ');
    if (row < 1 || row > screen_rows) return text;
    for (int column = 1; column <= screen_columns; ++column)
        text[static_cast<std::size_t>(column - 1)] = static_cast<char>(cell(column, row).code);
    return text;
}

std::string screen_row_trimmed(int row) {
    std::string text = screen_row(row);
    // For a blank row the search returns npos, and adding 1 wraps it to 0, so the whole text is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::uint8_t attribute_at(int column, int row) {
    if (column < 1 || column > screen_columns || row < 1 || row > screen_rows) return 0;
    return cell(column, row).attribute;
}

std::string screen_dump() {
    std::string dump;
    for (int row = 1; row <= screen_rows; ++row) {
        dump += screen_row_trimmed(row);
        dump += '\n';
    }
    return dump;
}
