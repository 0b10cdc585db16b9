#pragma once
// Drawing the console's screen model on a terminal: the terminal's capabilities (from terminfo)
// and the smallest update that brings what the terminal shows to what the model holds.

#include "console/console.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// What a terminal type can do, read from its terminfo entry.
struct TerminalCaps {
    std::string clear_text;
    std::string cursor_move; // parameters: row, column (0-based)
    std::string region_set;  // parameters: top, bottom row (0-based); may be empty
    std::string scroll_line; // at the bottom of the region: scrolls it up one row
    std::string attributes_off;
    std::string bold_on;
    std::string foreground_set; // parameter: colour index
    std::string background_set;
    std::string cursor_show;
    std::string bell_text;
    int colours = 0;                     // 0: monochrome
    bool erases_with_background = false; // scrolled-in rows take the current background
    bool wraps_late = false;             // writing the last column waits before wrapping
    bool wraps_at_margin = true;
};

// Reads the terminfo entry of term_name for the terminal on fd. On failure gives a message
// suitable for the user.
std::optional<TerminalCaps> load_terminal_caps(const char* term_name, int fd, std::string& error);

// What the terminal shows now, as far as this program knows.
struct RenderState {
    std::array<Cell, screen_columns * screen_rows> shown{}; // code 0: not known
    bool valid = false;             // false: the next update clears and redraws everything
    std::uint64_t scroll_count = 0; // the model's scroll_count when last drawn
    int pen = -1;                   // attribute the terminal draws with now, -1 not known
    int cursor_column = -1;         // 0-based terminal cursor, -1 not known
    int cursor_row = -1;
    int terminal_columns = screen_columns;
    int terminal_rows = screen_rows;
};

// The cell as the terminal is to show it: every blank code becomes the space, a blinking cell in
// its hidden phase becomes a blank in its background, and the blink bit is dropped (the console
// draws blinking itself). Blanks keep only their background, and on a monochrome terminal only
// the brightness of the foreground counts (text in its own background colour stays blank).
Cell displayed_cell(Cell cell, bool blink_visible, bool colour);

// Appends to out the bytes that make the terminal show cells (the model), with the cursor at the
// 1-based cursor_column/row. A grown scroll_count becomes a real scroll of the 25-row region when
// that saves bytes.
void render_screen(const std::array<Cell, screen_columns * screen_rows>& cells,
                   std::uint64_t scroll_count, int cursor_column, int cursor_row,
                   bool blink_visible, const TerminalCaps& caps, RenderState& state,
                   std::string& out);

// The pen bytes for an attribute (reset, bold, colours), starting from a known pen or none.
void append_pen(int from_pen, std::uint8_t attribute, const TerminalCaps& caps, std::string& out);

// A terminfo string with parameters filled in.
std::string terminal_parameters(const std::string& capability, int first, int second = 0);
