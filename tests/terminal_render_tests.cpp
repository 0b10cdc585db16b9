// Drawing the screen model: the bytes sent to a terminal, played into a terminal emulator, must
// show exactly the model, and scrolling must cost a real scroll, not a repaint.
#include "console/terminal_glyphs.h"
#include "console/terminal_render.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <cstdio>
#include <memory>
#include <random>

namespace {

using Screen = std::array<Cell, screen_columns * screen_rows>;

// A terminal emulator of some size that the rendered bytes are played into.
struct Emulator {
    VTerm* vterm = nullptr;
    // Owned by vterm and freed along with it, so it has no cleanup of its own.
    VTermScreen* screen = nullptr;
    Emulator(int columns, int rows) {
        // libvterm takes rows before columns, the reverse of this constructor.
        vterm = vterm_new(rows, columns);
        // Without UTF-8 mode the multi-byte glyphs would be read as separate characters.
        vterm_set_utf8(vterm, 1);
        screen = vterm_obtain_screen(vterm);
        vterm_screen_reset(screen, 1);
    }
    ~Emulator() { vterm_free(vterm); }
    // A copy would free the same terminal twice.
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;
    void feed(const std::string& bytes) { vterm_input_write(vterm, bytes.data(), bytes.size()); }
    VTermScreenCell cell(int column, int row) const { // 0-based
        VTermScreenCell result{};
        vterm_screen_get_cell(screen, VTermPos{row, column}, &result);
        return result;
    }
};

TerminalCaps caps_for(const char* name) {
    std::string error;
    const auto caps = load_terminal_caps(name, -1, error);
    // A failed load is reported but doesn't stop the test, which goes on with default
    // capabilities; further failures after this one may only follow from it.
    if (!caps) ADD_FAILURE() << name << ": " << error;
    return caps.value_or(TerminalCaps{});
}

Screen random_screen(std::mt19937& generator, bool with_blink) {
    Screen screen;
    // Distributes int because the standard doesn't allow character types here; the results are
    // narrowed to bytes below.
    std::uniform_int_distribution<int> byte(0, 255);
    for (Cell& cell : screen) {
        cell.code = static_cast<std::uint8_t>(byte(generator));
        // Bit 7 is the blink bit. Masking with 0x7F gives a steady cell of any foreground and any
        // of the eight backgrounds.
        cell.attribute = static_cast<std::uint8_t>(byte(generator) & (with_blink ? 0xFF : 0x7F));
    }
    return screen;
}

Screen uniform_screen(std::uint8_t attribute) {
    Screen screen;
    screen.fill(Cell{' ', attribute});
    return screen;
}

// PC colours have blue in bit 0 and red in bit 2, ANSI colours the other way round, so the table
// swaps these bits: PC 1 (blue) becomes 4, and PC 3 (cyan) becomes 6.
const int ansi_of_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Gives the palette index, -1 for the terminal's default colour, or -100 for a direct RGB colour.
// Neither negative value can equal an expected index, so both count as wrong wherever a colour is
// compared.
int colour_of(const VTermColor& colour, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
        return -1;
    return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : -100;
}

// Checks every cell of the model's 80x25 against the emulator.
void expect_shows(const Emulator& emulator, const Screen& model, const TerminalCaps& caps,
                  bool blink_visible = true) {
    // Stops after five wrong cells, so that a badly wrong screen doesn't bury the log under 2000
    // messages.
    int mismatches = 0;
    for (int row = 0; row < screen_rows && mismatches < 5; ++row) {
        for (int column = 0; column < screen_columns && mismatches < 5; ++column) {
            const Cell cell = model[static_cast<std::size_t>(row * screen_columns + column)];
            const VTermScreenCell shown = emulator.cell(column, row);
            // Hidden text is expected as a space: a blinking cell in its off phase or, without
            // colours, text whose foreground equals its background and which bold or normal text
            // would otherwise reveal.
            const bool hidden = (blinking(cell.attribute) && !blink_visible) ||
                                (caps.colours < 8 &&
                                 foreground_of(cell.attribute) == background_of(cell.attribute));
            const bool blank = cell.code == 0 || cell.code == 32 || cell.code == 255 || hidden;
            // The emulator reports 0 for an erased cell, which counts as a space here. The
            // renderer may therefore erase an area instead of writing spaces.
            const char32_t glyph =
                shown.chars[0] == 0 ? U' ' : static_cast<char32_t>(shown.chars[0]);
            const char32_t expected_glyph = blank ? U' ' : cp437_to_unicode(cell.code);
            const int background = colour_of(shown.bg, false);
            const int foreground = colour_of(shown.fg, true);
            const int pc_foreground = foreground_of(cell.attribute);
            bool right = glyph == expected_glyph;
            if (caps.colours >= 8) {
                // The background is checked for blank cells too, since it is visible there; a
                // space shows no foreground, so that is skipped for blanks.
                right = right && background == ansi_of_pc[background_of(cell.attribute)];
                if (!blank) {
                    // For attribute 0x1E the foreground is 14: its low three bits give 6, which is
                    // ANSI 3. With 16 colours 8 is added, giving 11; with 8 colours it stays 3 and
                    // the cell must be bold. The background 1 must show as 4.
                    const int expected_foreground =
                        ansi_of_pc[pc_foreground & 7] +
                        (caps.colours >= 16 && pc_foreground >= 8 ? 8 : 0);
                    right = right && foreground == expected_foreground;
                    if (caps.colours < 16)
                        right = right && (shown.attrs.bold != 0) == (pc_foreground >= 8);
                }
            } else if (!blank) {
                // Without colours, bold is the only trace of the attribute left to compare.
                right = right && (shown.attrs.bold != 0) == (pc_foreground >= 8);
            }
            if (!right) {
                ++mismatches;
                ADD_FAILURE() << "cell " << column + 1 << "," << row + 1 << ": code "
                              << int(cell.code) << " attribute " << int(cell.attribute)
                              << " shows U+" << std::hex << static_cast<std::uint32_t>(glyph)
                              << std::dec << " fg " << foreground << " bg " << background
                              << " bold " << int(shown.attrs.bold);
            }
        }
    }
}

// Scrolls a model up one row as the console does, blank row in the given attribute.
void scroll_model(Screen& screen, std::uint8_t attribute) {
    // The ranges overlap, but the destination starts before the source, so copying forward reads
    // each cell before it is overwritten.
    std::copy(screen.begin() + screen_columns, screen.end(), screen.begin());
    std::fill(screen.end() - screen_columns, screen.end(), Cell{' ', attribute});
}

class RenderOnTerminal : public testing::TestWithParam<const char*> {};

TEST_P(RenderOnTerminal, EveryCodeAndAttributeShowsAsTheModelSays) {
    const TerminalCaps caps = caps_for(GetParam());
    // A fixed seed gives the same screens on every run, so a failure can be repeated.
    std::mt19937 generator(7);
    Emulator emulator(80, 25);
    // Kept across the rounds together with the emulator, so the second and third screens are drawn
    // over an earlier one and leftovers from it would show up.
    RenderState state;
    for (int round = 0; round < 3; ++round) {
        const Screen model = random_screen(generator, false);
        std::string out;
        render_screen(model, 0, 1, 1, true, caps, state, out);
        emulator.feed(out);
        expect_shows(emulator, model, caps);
    }
}

TEST_P(RenderOnTerminal, ScrollingKeepsTheScreenRight) {
    const TerminalCaps caps = caps_for(GetParam());
    std::mt19937 generator(11);
    Emulator emulator(80, 25);
    RenderState state;
    Screen model = random_screen(generator, false);
    std::string out;
    render_screen(model, 0, 1, 1, true, caps, state, out);
    std::uint64_t scrolls = 0;
    for (int frame = 0; frame < 30; ++frame) {
        // Scrolls by one, two and three rows in turn, so several rows can be pending in one frame.
        const int rows_up = 1 + frame % 3;
        for (int i = 0; i < rows_up; ++i)
            scroll_model(model, static_cast<std::uint8_t>(frame << 4));
        // The renderer is given the running total of scrolled rows, not the number for this frame:
        // after the first three frames it is 6.
        scrolls += static_cast<std::uint64_t>(rows_up);
        // Changes made after the scroll, one in the new bottom row and one in the middle, must be
        // drawn at their final positions and not be shifted by it.
        model[static_cast<std::size_t>(24 * 80 + frame)] = Cell{219, 0x1E};
        model[static_cast<std::size_t>(3 * 80 + 40)] =
            Cell{static_cast<std::uint8_t>('A' + frame), 0x4F};
        render_screen(model, scrolls, 5, 25, true, caps, state, out);
    }
    // The bytes of all thirty frames are played in one go, so an error in an early frame counts if
    // it is still on the screen at the end.
    emulator.feed(out);
    expect_shows(emulator, model, caps);
}

INSTANTIATE_TEST_SUITE_P(Terminals, RenderOnTerminal,
                         testing::Values("xterm-256color", "xterm", "screen-256color", "linux",
                                         "xterm-mono"));

TEST(Render, CursorStandsAtTheConsoleCursor) {
    const TerminalCaps caps = caps_for("xterm-256color");
    Emulator emulator(80, 25);
    RenderState state;
    std::string out;
    // The cursor is given as column, then row, counted from 1; the emulator counts from 0, hence
    // 16 and 8 below.
    render_screen(uniform_screen(0x0E), 0, 17, 9, true, caps, state, out);
    emulator.feed(out);
    VTermPos cursor{};
    vterm_state_get_cursorpos(vterm_obtain_state(emulator.vterm), &cursor);
    EXPECT_EQ(cursor.col, 16);
    EXPECT_EQ(cursor.row, 8);
}

TEST(Render, BlinkingCellsAlternateBetweenShownAndBlank) {
    const TerminalCaps caps = caps_for("xterm-256color");
    Emulator emulator(80, 25);
    RenderState state;
    Screen model = uniform_screen(0x1E);
    // 0x9E is 0x1E with the blink bit set. The neighbour is steady in the same colours, so it
    // shows that only blinking cells change.
    model[5] = Cell{'B', 0x9E};
    model[6] = Cell{'s', 0x1E};
    // The model stays the same in all three rounds, so the phase alone must cause the cell to be
    // redrawn, including its return after the blank phase.
    for (bool visible : {true, false, true}) {
        std::string out;
        render_screen(model, 0, 1, 1, visible, caps, state, out);
        emulator.feed(out);
        expect_shows(emulator, model, caps, visible);
        // Stricter than expect_shows: in the off phase the cell must hold a written space, since
        // an erased cell would read as 0.
        EXPECT_EQ(emulator.cell(5, 0).chars[0], visible ? U'B' : U' ') << visible;
        EXPECT_EQ(emulator.cell(6, 0).chars[0], U's');
    }
}

TEST(Render, AnUnchangedScreenSendsOnlyTheCursor) {
    const TerminalCaps caps = caps_for("xterm-256color");
    RenderState state;
    std::mt19937 generator(3);
    const Screen model = random_screen(generator, false);
    std::string first;
    render_screen(model, 0, 10, 10, true, caps, state, first);
    std::string second;
    render_screen(model, 0, 10, 10, true, caps, state, second);
    // Eight bytes is exactly the length of a cursor move to 10,10: Esc, [, 10, a semicolon, 10 and
    // H.
    EXPECT_LE(second.size(), 8u);
}

TEST(Render, ALargerTerminalShowsTheScreenTopLeftAndScrollsOnlyItsRows) {
    const TerminalCaps caps = caps_for("xterm-256color");
    Emulator emulator(100, 40);
    // Row 30 is below the 25 rows of the model, so neither the drawing nor the scroll may touch
    // this text.
    emulator.feed("\x1b[30;1Hbelow the screen");
    RenderState state;
    state.valid = true; // keep what the emulator already shows outside the 80x25 area
    state.terminal_columns = 100;
    state.terminal_rows = 40;
    std::mt19937 generator(5);
    Screen model = random_screen(generator, false);
    std::string out;
    render_screen(model, 0, 1, 1, true, caps, state, out);
    scroll_model(model, 0x07);
    render_screen(model, 1, 1, 25, true, caps, state, out);
    emulator.feed(out);
    expect_shows(emulator, model, caps);
    // Index 29 is row 30: a scroll of the whole terminal would have moved the text up to row 29.
    EXPECT_EQ(emulator.cell(0, 29).chars[0], U'b');
}

// On a wider terminal a real scroll spans the whole width: the row it brings in must not take
// the screen's background beyond column 80.
TEST(Render, AScrollOnAWiderTerminalLeavesTheColumnsBeyondTheScreenUncoloured) {
    const TerminalCaps caps = caps_for("xterm-256color");
    Emulator emulator(100, 30);
    RenderState state;
    state.terminal_columns = 100;
    state.terminal_rows = 30;
    std::mt19937 generator(9);
    Screen model = random_screen(generator, false);
    // Gives all cells background 1 and keeps their random foregrounds: 0x7C becomes 0x1C. A
    // background that spilled to the right would then differ from the default.
    for (Cell& cell : model)
        cell.attribute = static_cast<std::uint8_t>(0x10 | (cell.attribute & 0x0F));
    std::string out;
    render_screen(model, 0, 1, 1, true, caps, state, out);
    scroll_model(model, 0x1E);
    const std::size_t before_scroll = out.size();
    render_screen(model, 1, 1, 25, true, caps, state, out);
    // Searches only the second frame's bytes. If the renderer had repainted instead of scrolling,
    // the column check below would pass without testing anything.
    ASSERT_NE(out.find(caps.scroll_line, before_scroll), std::string::npos);
    emulator.feed(out);
    expect_shows(emulator, model, caps);
    // The columns to the right of the model in its bottom row, which is the row that the scroll
    // brings in.
    for (int column = screen_columns; column < 100; ++column) {
        const VTermScreenCell cell = emulator.cell(column, screen_rows - 1);
        EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) << "column " << column + 1;
    }
}

// A RaceCar frame: the road scrolls up one row and a few cells change.
TEST(Render, AScrollFrameCostsUnderFivePercentOfAFullRepaint) {
    for (const char* name : {"xterm-256color", "linux", "xterm"}) {
        const TerminalCaps caps = caps_for(name);
        // A winding road: every row differs from the one below it.
        const auto road_edge = [](int n) { return 20 + (n * 7) % 11; };
        Screen model = uniform_screen(0x2E);
        // The two road edges are 30 columns apart. The left one is at index 20 in row 0, 27 in row
        // 1 and 23 in row 2, so redrawing without a scroll would change cells in every row.
        for (int row = 0; row < 25; ++row) {
            model[static_cast<std::size_t>(row * 80 + road_edge(row))] = Cell{219, 0x2F};
            model[static_cast<std::size_t>(row * 80 + road_edge(row) + 30)] = Cell{219, 0x2F};
        }
        RenderState state;
        std::string full;
        render_screen(model, 0, 1, 25, true, caps, state, full);
        scroll_model(model, 0x2E);
        // Continues the road as row 25: 175 % 11 is 10, so the edges of the new bottom row are at
        // 30 and 60.
        model[static_cast<std::size_t>(24 * 80 + road_edge(25))] = Cell{219, 0x2F};
        model[static_cast<std::size_t>(24 * 80 + road_edge(25) + 30)] = Cell{219, 0x2F};
        model[static_cast<std::size_t>(20 * 80 + 40)] = Cell{'#', 0x2C};
        std::string frame;
        render_screen(model, 1, 41, 21, true, caps, state, frame);
        Emulator emulator(80, 25);
        // Playing both parts checks that the short frame is also correct, not merely small.
        emulator.feed(full + frame);
        expect_shows(emulator, model, caps);
        EXPECT_LT(static_cast<double>(frame.size()), 0.05 * static_cast<double>(full.size()))
            << name << ": frame " << frame.size() << " bytes, full repaint " << full.size();
        std::printf("%s: scroll frame %zu bytes, full repaint %zu bytes (%.1f %%)\n", name,
                    frame.size(), full.size(),
                    100.0 * static_cast<double>(frame.size()) / static_cast<double>(full.size()));
    }
}

// Mostly blank, as RaceCar's road is: the few objects must move by a scroll, not be redrawn.
TEST(Render, ASparseScreenScrollsRatherThanRedrawsItsObjects) {
    for (const char* name : {"xterm-256color", "xterm-mono"}) {
        const TerminalCaps caps = caps_for(name);
        Screen model = uniform_screen(0x0F);
        // Twelve objects on the even rows, in columns that wrap at 80: row 12 gives 84 % 80, which
        // is 4.
        for (int row = 0; row < 24; row += 2)
            model[static_cast<std::size_t>(row * 80 + (row * 7) % 80)] = Cell{'2', 0x0F};
        RenderState state;
        std::string full;
        render_screen(model, 0, 1, 1, true, caps, state, full);
        scroll_model(model, 0x0F);
        std::string frame;
        render_screen(model, 1, 1, 1, true, caps, state, frame);
        // The line feed is the sign of a real scroll. The size limit below then rules out
        // redrawing the objects as well, as each would need cursor moves for its old and new
        // place.
        EXPECT_NE(frame.find('\n'), std::string::npos) << name;
        EXPECT_LT(frame.size(), 30u) << name;
        Emulator emulator(80, 25);
        emulator.feed(full + frame);
        expect_shows(emulator, model, caps);
    }
}

TEST(Render, DisplayedCellsAsTheTerminalIsToShowThem) {
    struct Case {
        Cell model;
        bool blink_visible;
        bool colour;
        Cell shown;
    };
    // A blank cell keeps only its background, so 0x4F becomes 0x40 whatever its foreground was.
    // Without colours just two attributes remain, 0x0F for foregrounds from 8 up and 0x07 for the
    // rest, and blanks take 0x07.
    const Case cases[] = {
        {{'A', 0x1E}, true, true, {'A', 0x1E}},
        {{'A', 0x9E}, true, true, {'A', 0x1E}},  // blink bit dropped
        {{'A', 0x9E}, false, true, {' ', 0x10}}, // hidden phase: blank in its background
        {{0, 0x4F}, true, true, {' ', 0x40}},
        {{255, 0x4F}, true, true, {' ', 0x40}},
        {{'A', 0x00}, true, true, {'A', 0x00}},  // black on black is drawn as such in colour
        {{'A', 0x1E}, true, false, {'A', 0x0F}}, // monochrome: bright
        {{'A', 0x17}, true, false, {'A', 0x07}}, // monochrome: normal
        {{'A', 0x00}, true, false, {' ', 0x07}}, // monochrome: invisible text stays invisible
        {{'A', 0x8F}, false, false, {' ', 0x07}},
    };
    for (const Case& c : cases) {
        const Cell shown = displayed_cell(c.model, c.blink_visible, c.colour);
        // Converted to int because a byte would be printed as a character.
        EXPECT_EQ(shown.code, c.shown.code) << int(c.model.code) << "/" << int(c.model.attribute);
        EXPECT_EQ(shown.attribute, c.shown.attribute)
            << int(c.model.code) << "/" << int(c.model.attribute);
    }
}

} // namespace
