// The browser backend behind the console operations, built only by the web build (emscripten)
// in place of the terminal one: the screen model goes to a canvas, keys come from the page's key
// events, tones go to Web Audio. The page side is console/web/web_console.js; the calls into it
// are declared here and defined in console/web/console_library.js.
//
// Waiting for a key or a delay suspends the program (ASYNCIFY) and hands the browser its event
// loop back: the program resumes when a key arrives or the time is up, never polling.
#if defined(__EMSCRIPTEN__)

#include "console/console.h"
#include "console/terminal.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

extern "C" {
// Draws the cells that changed since the last call (cells: 2000 code/attribute byte pairs).
void brindlefax_web_draw(const void* cells, int cursor_column, int cursor_row, int blink_visible);
// -1 when no key code waits, otherwise the next one (taken).
int brindlefax_web_take_key();
int brindlefax_web_key_waiting();
// Suspends until a key arrives or timeout_ms passes (-1: no limit). ASYNCIFY import. why tells
// the page what the program is doing meanwhile (WaitReason), so that it knows when a screen is
// complete: a key read or a key test means the program waits for the student.
void brindlefax_web_wait(int timeout_ms, int why);
void brindlefax_web_tone(int frequency_hz, double at_ms);
void brindlefax_web_bell(double at_ms);
// The program has ended; message (may be empty) is the fatal error or bad-data line.
void brindlefax_web_closed(const char* message, int length);
double brindlefax_web_time_of_day_ms();
}

namespace {

constexpr int blink_phase_ms = 250; // shown, then blank, each this long, as on the terminal
constexpr int longest_hold_ms = 50; // the most the program keeps the browser from its events

// Why the program waits, as the page sees it.
enum class WaitReason : int { delay = 0, key_read = 1, key_test = 2 };

bool page_open = false;
std::uint64_t last_yield_ms = 0;

std::uint64_t now_ms() {
    return static_cast<std::uint64_t>(emscripten_get_now());
}

bool blink_visible(std::uint64_t at_ms) {
    return (at_ms / blink_phase_ms) % 2 == 0;
}

int ms_to_next_blink_phase(std::uint64_t at_ms) {
    return static_cast<int>(blink_phase_ms - at_ms % blink_phase_ms);
}

bool screen_has_blinking_text() {
    for (const Cell& cell : console().cells)
        if (blinking(cell.attribute) && cell.code != 0 && cell.code != ' ' && cell.code != 255)
            return true;
    return false;
}

// Sleeps until a key or the timeout (-1: no limit); the page's events are handled meanwhile.
void wait_for_event(int timeout_ms, WaitReason why) {
    brindlefax_web_wait(timeout_ms, static_cast<int>(why));
    last_yield_ms = now_ms();
}

// with_cursor false: no cursor (column and row 0), once the program takes no more keys.
void draw(bool visible, bool with_cursor = true) {
    const Console& c = console();
    static_assert(sizeof(Cell) == 2, "the page reads the cells as byte pairs");
    brindlefax_web_draw(c.cells.data(), with_cursor ? c.cursor_column : 0,
                        with_cursor ? c.cursor_row : 0, visible ? 1 : 0);
}

// A program that asks for no wait of its own (a key test in a loop, delays of 0 ms while it
// catches up) still lets the browser in now and then, so that keys arrive and frames show, as
// they would on a terminal.
void let_the_browser_in(WaitReason why) {
    if (now_ms() - last_yield_ms < longest_hold_ms) return;
    if (page_open) draw(blink_visible(now_ms()));
    wait_for_event(0, why);
}

} // namespace

bool terminal_open() {
    console().colour_display = true;
    page_open = true;
    return true;
}

void terminal_flush() {
    if (page_open) draw(blink_visible(now_ms()));
}

bool terminal_key_pressed() {
    if (brindlefax_web_key_waiting() != 0) return true;
    let_the_browser_in(WaitReason::key_test);
    return brindlefax_web_key_waiting() != 0;
}

std::uint8_t terminal_read_key() {
    for (;;) {
        const int code = brindlefax_web_take_key();
        if (code >= 0) return static_cast<std::uint8_t>(code);
        terminal_flush();
        // Blinking text needs a redraw at each phase; otherwise sleep until a key comes.
        wait_for_event(screen_has_blinking_text() ? ms_to_next_blink_phase(now_ms()) : -1,
                       WaitReason::key_read);
    }
}

void terminal_delay(int milliseconds) {
    const std::uint64_t deadline = now_ms() + static_cast<std::uint64_t>(std::max(milliseconds, 0));
    bool shown_phase = blink_visible(now_ms());
    for (;;) {
        const std::uint64_t now = now_ms();
        if (now >= deadline) {
            let_the_browser_in(WaitReason::delay);
            return;
        }
        int timeout_ms = static_cast<int>(deadline - now);
        const bool blinking_text = screen_has_blinking_text();
        if (blinking_text) timeout_ms = std::min(timeout_ms, ms_to_next_blink_phase(now));
        wait_for_event(timeout_ms, WaitReason::delay);
        if (blinking_text && blink_visible(now_ms()) != shown_phase) {
            shown_phase = blink_visible(now_ms());
            terminal_flush();
        }
    }
}

std::uint64_t terminal_now_ms() {
    return now_ms();
}

std::uint64_t terminal_time_seed() {
    // Milliseconds since 1970 with the sub-millisecond part of the page clock mixed in.
    return static_cast<std::uint64_t>(brindlefax_web_time_of_day_ms()) * 1000u +
           static_cast<std::uint64_t>(emscripten_get_now() * 1000.0) % 1000u;
}

void terminal_bell() {
    brindlefax_web_bell(emscripten_get_now());
}

void terminal_tone(int frequency_hz) {
    brindlefax_web_tone(frequency_hz, emscripten_get_now());
}

void terminal_close(std::string_view message) {
    // The last screen stays, blinking text shown. A fatal error's message goes on it below the
    // last text, as the headless console writes it: the page has no terminal to print it after.
    if (page_open) {
        if (!message.empty()) write_line(message);
        draw(true, false);
    }
    page_open = false;
    brindlefax_web_closed(message.data(), static_cast<int>(message.size()));
}

#endif
