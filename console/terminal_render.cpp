/*
 * Brings the terminal up to date with the screen model by appending as few control bytes as it can
 * to a string. RenderState remembers what the terminal shows, where its cursor is and which pen
 * (colours and brightness) is active. render_screen reduces the cells to their visible look,
 * scrolls if that saves work, then sends the cells that differ through Painter, which updates the
 * state with each byte sequence it adds. The output must therefore reach the terminal complete and
 * in order, or the remembered state stops matching it. The capabilities come from
 * load_terminal_caps, which has to succeed first.
 */
#include "console/terminal_render.h"

#include "console/terminal_glyphs.h"

#include <curses.h>
#include <term.h>

namespace {

constexpr int cell_count = screen_columns * screen_rows;
// Both markers are negative, so pen_fits refuses them and the next cell sets a pen. They differ in
// append_pen: an unknown pen needs the attributes switched off first, a reset one does not.
constexpr int pen_unknown = -1;
constexpr int pen_reset = -2; // after exit_attribute_mode: the terminal's default colours

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to ANSI order.
constexpr int ansi_of_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool is_colour(const TerminalCaps& caps) {
    return caps.colours >= 8 && !caps.foreground_set.empty() && !caps.background_set.empty();
}

// tigetstr returns null for an absent capability and -1 for a name that is not a string
// capability; both become an empty string. The text is copied because the terminal entry is freed
// later.
std::string string_capability(const char* name) {
    char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
    return value;
}

bool is_blank(const Cell& cell) {
    return cell.code == ' ';
}

bool operator_equal(const Cell& a, const Cell& b) {
    return a.code == b.code && a.attribute == b.attribute;
}

// Whether drawing cell with the pen in use gives the right look.
bool pen_fits(int pen, const Cell& cell, bool colour) {
    // A blank shows no foreground, so in colour only its background bits matter: pen 0x1F fits a
    // blank of 0x17, and no colour change is sent. Without colours only brightness counts, and a
    // blank fits either pen.
    if (pen < 0) return false;
    if (!colour) return is_blank(cell) || (pen & 0x08) == (cell.attribute & 0x08);
    if (is_blank(cell)) return (pen & 0x70) == (cell.attribute & 0x70);
    return pen == cell.attribute;
}

// Brightness goes out as bold when the terminal has fewer than 16 colours; otherwise
// foreground_index picks the bright half of the palette. Attribute 0x1E gives foreground 3 plus
// bold with 8 colours, but 11 without bold with 16.
bool uses_bold(int attribute, const TerminalCaps& caps) {
    return (attribute & 0x08) != 0 && (caps.colours < 16 || !is_colour(caps));
}

int foreground_index(int attribute, const TerminalCaps& caps) {
    const int base = ansi_of_pc[attribute & 0x07];
    return ((attribute & 0x08) != 0 && caps.colours >= 16) ? base + 8 : base;
}

int background_index(int attribute) {
    return ansi_of_pc[(attribute >> 4) & 0x07];
}

struct Painter {
    const TerminalCaps& caps;
    RenderState& state;
    std::string& out;
    bool colour;

    // Coordinates count from 0. A stored -1 matches no real position, so setting it forces the
    // next move to be sent.
    void move_to(int row, int column) {
        if (state.cursor_row == row && state.cursor_column == column) return;
        out += terminal_parameters(caps.cursor_move, row, column);
        state.cursor_row = row;
        state.cursor_column = column;
    }

    void set_pen(const Cell& cell) {
        if (pen_fits(state.pen, cell, colour)) return;
        append_pen(state.pen, cell.attribute, caps, out);
        state.pen = cell.attribute;
    }

    // Writes a cell at the cursor; the terminal cursor moves right (or waits to wrap).
    void put(int index, const Cell& cell) {
        // The pen must come before the glyph, since the terminal draws with whatever is active
        // when the character arrives.
        set_pen(cell);
        append_utf8(out, cp437_to_unicode(cell.code));
        state.shown[static_cast<std::size_t>(index)] = cell;
        if (++state.cursor_column >= state.terminal_columns) {
            state.cursor_column = -1; // at the right margin: where the next glyph goes varies
            state.cursor_row = -1;
        }
    }
};

} // namespace

std::optional<TerminalCaps> load_terminal_caps(const char* term_name, int fd, std::string& error) {
    // Given a place for its result, setupterm returns on failure; with a null pointer it would
    // print a message and end the process.
    int result = 0;
    if (setupterm(const_cast<char*>(term_name), fd, &result) != OK) {
        if (result == -1) {
            error = "the terminal database (terminfo) could not be found";
        } else {
            error = "the terminal type '";
            error += term_name;
            error += "' is not known";
        }
        return std::nullopt;
    }
    TerminalCaps caps;
    caps.clear_text = string_capability("clear");
    caps.cursor_move = string_capability("cup");
    caps.region_set = string_capability("csr");
    caps.scroll_line = string_capability("ind");
    caps.attributes_off = string_capability("sgr0");
    caps.bold_on = string_capability("bold");
    caps.foreground_set = string_capability("setaf");
    caps.background_set = string_capability("setab");
    caps.cursor_show = string_capability("cnorm");
    caps.bell_text = string_capability("bel");
    // tigetnum answers with a negative number when there is no such value. That becomes 0, which
    // selects the path without colours.
    const int colours = tigetnum("colors");
    caps.colours = colours > 0 ? colours : 0;
    caps.erases_with_background = tigetflag("bce") > 0;
    caps.wraps_late = tigetflag("xenl") > 0;
    caps.wraps_at_margin = tigetflag("am") > 0;
    // Generic and hardcopy terminals are refused, as are those that cannot clear or address the
    // screen, because the renderer depends on both.
    if (tigetflag("gn") > 0 || tigetflag("hc") > 0 || caps.cursor_move.empty() ||
        caps.clear_text.empty()) {
        error = "the terminal type '";
        error += term_name;
        error += "' cannot place text on the screen; a full-screen terminal is needed";
        del_curterm(cur_term);
        return std::nullopt;
    }
    // A character, not "\n": GCC 12 at -O3 reports a false -Wrestrict for the literal.
    if (caps.scroll_line.empty()) caps.scroll_line.assign(1, '\n');
    // Everything needed is copied out; the entry itself is not kept.
    del_curterm(cur_term);
    return caps;
}

// The result of tiparm lies in a buffer that later calls reuse, so it is copied at once. A
// capability that uses one parameter ignores the second.
std::string terminal_parameters(const std::string& capability, int first, int second) {
    const char* text = tiparm(capability.c_str(), first, second);
    return text != nullptr ? std::string(text) : std::string();
}

// Cells that look alike come out equal, so they cause no redraw. In colour, 0x9E becomes 0x1E
// while blinking text is visible and a blank of 0x10 while it is not. The code is never 0 in the
// result, which lets render_screen use 0 for "content not known".
Cell displayed_cell(Cell cell, bool blink_visible, bool colour) {
    // Without colours, text in its own background colour (black on black) stays invisible.
    const bool hidden = !colour && foreground_of(cell.attribute) == background_of(cell.attribute);
    const bool blank = cell.code == 0 || cell.code == ' ' || cell.code == 255 || hidden ||
                       (blinking(cell.attribute) && !blink_visible);
    std::uint8_t attribute = cell.attribute & 0x7F;
    if (!colour) attribute = (attribute & 0x08) != 0 ? 0x0F : 0x07;
    if (blank) return Cell{' ', static_cast<std::uint8_t>(colour ? (attribute & 0x70) : 0x07)};
    return Cell{cell.code, attribute};
}

// Sends only what changes between the pens. Bold is dropped by switching all attributes off, which
// loses the colours too: with 8 colours, 0x1F to 0x17 sends the reset and both colours, while 0x17
// to 0x1F sends bold alone.
void append_pen(int from_pen, std::uint8_t attribute, const TerminalCaps& caps, std::string& out) {
    const bool colour = is_colour(caps);
    const bool bold = uses_bold(attribute, caps);
    const bool from_bold = from_pen >= 0 && uses_bold(from_pen, caps);
    const bool reset = from_pen == pen_unknown || (from_bold && !bold);
    if (reset) out += caps.attributes_off;
    const bool known = !reset && from_pen >= 0;
    if (bold && !from_bold) out += caps.bold_on;
    if (!colour) return;
    if (!known || foreground_index(from_pen, caps) != foreground_index(attribute, caps))
        out += terminal_parameters(caps.foreground_set, foreground_index(attribute, caps));
    if (!known || background_index(from_pen) != background_index(attribute))
        out += terminal_parameters(caps.background_set, background_index(attribute));
}

void render_screen(const std::array<Cell, screen_columns * screen_rows>& cells,
                   std::uint64_t scroll_count, int cursor_column, int cursor_row,
                   bool blink_visible, const TerminalCaps& caps, RenderState& state,
                   std::string& out) {
    const bool colour = is_colour(caps);
    Painter painter{caps, state, out, colour};
    // Starting from nothing known, the screen is cleared, which also homes the cursor. Filling
    // shown with code 0 makes every wanted cell differ, and taking over scroll_count keeps older
    // scrolls from being replayed.
    if (!state.valid) {
        out += caps.attributes_off;
        out += caps.clear_text;
        state.pen = colour ? pen_reset : 0x07;
        state.shown.fill(Cell{0, 0});
        state.cursor_column = 0;
        state.cursor_row = 0;
        state.valid = true;
        state.scroll_count = scroll_count;
    }

    std::array<Cell, cell_count> wanted;
    for (std::size_t i = 0; i < wanted.size(); ++i)
        wanted[i] = displayed_cell(cells[i], blink_visible, colour);

    // The program scrolled: scroll the terminal too when that leaves less to redraw.
    const std::uint64_t scrolled = scroll_count - state.scroll_count;
    // Updated even if no scroll is sent, so the same lines are not counted again. Should the count
    // ever go down, the unsigned difference becomes huge and fails the range test below.
    state.scroll_count = scroll_count;
    // A line feed scrolls at the bottom of the terminal, so a terminal of another height needs a
    // scroll region ending at the model's last row.
    const bool region_possible = state.terminal_rows == screen_rows || !caps.region_set.empty();
    if (scrolled > 0 && scrolled < static_cast<std::uint64_t>(screen_rows) && region_possible) {
        const int rows_up = static_cast<int>(scrolled);
        const int kept = (screen_rows - rows_up) * screen_columns;
        // Rows scrolled in are blank in the pen's background where the terminal erases with it;
        // elsewhere their look is not known and they are redrawn.
        const Cell bottom = wanted[static_cast<std::size_t>(kept)];
        // A scroll spans the terminal's whole width: on a wider terminal that erases with the
        // pen's background, the pen is reset first so that nothing beyond column 80 is coloured.
        const bool reset_before_scroll =
            colour && caps.erases_with_background && state.terminal_columns != screen_columns;
        // Code 0 equals no wanted cell, so rows whose look after the scroll is uncertain count as
        // different and are redrawn.
        Cell fill{0, 0};
        if (!colour) {
            fill = Cell{' ', 0x07};
        } else if (caps.erases_with_background && !reset_before_scroll) {
            fill = Cell{' ', static_cast<std::uint8_t>(bottom.attribute & 0x70)};
        }
        // Compares the cells to redraw without and with the scroll. With 900 now and 40 after, it
        // scrolls; with 10 now and 8 after, it does not.
        int differ_now = 0;
        int differ_after = 0;
        for (int i = 0; i < cell_count; ++i) {
            const Cell& cell = wanted[static_cast<std::size_t>(i)];
            differ_now += !operator_equal(state.shown[static_cast<std::size_t>(i)], cell);
            const Cell& after =
                i < kept ? state.shown[static_cast<std::size_t>(i + rows_up * screen_columns)]
                         : fill;
            differ_after += !operator_equal(after, cell);
        }
        // A scroll costs about as much as redrawing two cells.
        if (differ_after + 2 < differ_now) {
            // The new rows take the background of the pen active during the line feeds, so it must
            // be set before them for shown to match.
            if (fill.code != 0 && colour) painter.set_pen(fill);
            if (reset_before_scroll) {
                out += caps.attributes_off;
                state.pen = pen_reset;
            }
            const bool region = state.terminal_rows != screen_rows;
            if (region) out += terminal_parameters(caps.region_set, 0, screen_rows - 1);
            // Setting the region may have moved the cursor, so the move to the bottom row must not
            // be skipped. Line feeds scroll only from there.
            state.cursor_row = -1;
            painter.move_to(screen_rows - 1, 0);
            for (int i = 0; i < rows_up; ++i) out += caps.scroll_line;
            if (region) {
                // The full height is restored so that the region does not stay limited to the
                // model's rows.
                out += terminal_parameters(caps.region_set, 0, state.terminal_rows - 1);
                state.cursor_row = -1; // setting the region homes the cursor on many terminals
                state.cursor_column = -1;
            }
            // shown follows the terminal. The ranges overlap, but a forward copy to an earlier
            // position is well defined.
            std::copy(state.shown.begin() + rows_up * screen_columns, state.shown.end(),
                      state.shown.begin());
            std::fill(state.shown.begin() + kept, state.shown.end(), fill);
        }
    }

    // On a terminal of exactly this size that wraps at once, writing the last cell would scroll
    // the whole screen. That cell is left undrawn and shown keeps its old value.
    const bool corner_scrolls = caps.wraps_at_margin && !caps.wraps_late &&
                                state.terminal_columns == screen_columns &&
                                state.terminal_rows == screen_rows;
    for (int row = 0; row < screen_rows; ++row) {
        for (int column = 0; column < screen_columns; ++column) {
            const int index = row * screen_columns + column;
            const Cell& cell = wanted[static_cast<std::size_t>(index)];
            if (operator_equal(state.shown[static_cast<std::size_t>(index)], cell)) continue;
            if (corner_scrolls && index == cell_count - 1) continue; // writing it would scroll
            // A short gap on the same row costs less rewritten than jumped over.
            if (state.cursor_row == row && state.cursor_column >= 0 &&
                state.cursor_column < column && column - state.cursor_column <= 4) {
                // With the cursor at column 10 and the target at 13, the three cells between are
                // written again instead of sending a move. This needs their content known and the
                // current pen right for each, since a pen change would cost more than the jump.
                bool cheap = true;
                for (int between = state.cursor_column; between < column && cheap; ++between) {
                    const Cell& shown =
                        state.shown[static_cast<std::size_t>(row * screen_columns + between)];
                    cheap = shown.code != 0 && pen_fits(state.pen, shown, colour);
                }
                if (cheap)
                    while (state.cursor_column < column)
                        painter.put(row * screen_columns + state.cursor_column,
                                    state.shown[static_cast<std::size_t>(row * screen_columns +
                                                                         state.cursor_column)]);
            }
            // Sends nothing when the previous glyph or the filled gap already left the cursor
            // here, so runs of changed cells go out as plain text.
            painter.move_to(row, column);
            painter.put(index, cell);
        }
    }
    // The caller's cursor counts from 1, the terminal position from 0. This comes last because
    // drawing moves the cursor; if nothing changed, nothing is appended.
    painter.move_to(cursor_row - 1, cursor_column - 1);
}
