#include "console/terminal_keys.h"

#include "console/console.h"
#include "console/terminal_glyphs.h"

#include <algorithm>
#include <optional>

namespace {

constexpr char escape = '\x1b';

KeyDecode extended(std::size_t consumed, std::uint8_t scan_code) {
    return {consumed, {key_extended, scan_code}};
}

KeyDecode plain(std::size_t consumed, std::uint8_t code) {
    return {consumed, {code}};
}

KeyDecode ignored(std::size_t consumed) {
    return {consumed, {}};
}

// The scan code of a function key 1..12.
std::uint8_t function_key(int number) {
    if (number == 11) return scan_f11;
    if (number == 12) return scan_f12;
    return static_cast<std::uint8_t>(scan_f1 + number - 1);
}

// Final letters shared by CSI and SS3 sequences: cursor keys, Home, End and F1-F4.
std::optional<std::uint8_t> scan_for_letter(char letter) {
    switch (letter) {
    case 'A':
        return scan_up;
    case 'B':
        return scan_down;
    case 'C':
        return scan_right;
    case 'D':
        return scan_left;
    case 'H':
        return scan_home;
    case 'F':
        return scan_end;
    case 'P':
        return function_key(1);
    case 'Q':
        return function_key(2);
    case 'R':
        return function_key(3);
    case 'S':
        return function_key(4);
    default:
        return std::nullopt;
    }
}

// The "ESC [ n ~" keys of xterm, screen, tmux, rxvt and the Linux console.
std::optional<std::uint8_t> scan_for_tilde(int number) {
    switch (number) {
    case 1:
    case 7:
        return scan_home;
    case 2:
        return scan_insert;
    case 3:
        return scan_delete;
    case 4:
    case 8:
        return scan_end;
    case 5:
        return scan_page_up;
    case 6:
        return scan_page_down;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
        return function_key(number - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
        return function_key(number - 11);
    case 23:
        return function_key(11);
    case 24:
        return function_key(12);
    default:
        return std::nullopt;
    }
}

// A key cut short: wait for the rest, or once input has paused take the Esc on its own.
KeyDecode unfinished(bool input_paused) {
    if (!input_paused) return ignored(0);
    return plain(1, key_escape);
}

// ESC [ ...: parameters, intermediates and a final byte.
KeyDecode decode_csi(std::string_view bytes, bool input_paused) {
    if (bytes.size() < 3) return unfinished(input_paused);
    // The Linux console's F1-F5: ESC [ [ A..E.
    if (bytes[2] == '[') {
        if (bytes.size() < 4) return unfinished(input_paused);
        if (bytes[3] >= 'A' && bytes[3] <= 'E')
            return extended(4, function_key(bytes[3] - 'A' + 1));
        return ignored(4);
    }
    std::size_t at = 2;
    int first_number = -1; // the parameter before any ';' (later ones are modifiers)
    bool in_first = true;
    while (at < bytes.size() && bytes[at] >= 0x30 && bytes[at] <= 0x3F) {
        const char ch = bytes[at];
        if (in_first && ch >= '0' && ch <= '9') {
            first_number = std::min((first_number < 0 ? 0 : first_number) * 10 + (ch - '0'), 10000);
        } else if (ch < '0' || ch > '9') {
            in_first = false;
        }
        ++at;
    }
    while (at < bytes.size() && bytes[at] >= 0x20 && bytes[at] <= 0x2F) ++at;
    if (at >= bytes.size()) return unfinished(input_paused);
    const char final_byte = bytes[at];
    const std::size_t length = at + 1;
    if (final_byte < 0x40 || final_byte > 0x7E) return ignored(at); // not a sequence after all
    if (final_byte == '~') {
        if (const auto scan = scan_for_tilde(first_number)) return extended(length, *scan);
        return ignored(length);
    }
    if (const auto scan = scan_for_letter(final_byte)) return extended(length, *scan);
    return ignored(length);
}

// ESC O x: cursor and keypad keys in application mode, and F1-F4.
KeyDecode decode_ss3(std::string_view bytes, bool input_paused) {
    std::size_t at = 2;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') ++at; // modifiers
    if (at >= bytes.size()) return unfinished(input_paused);
    const char letter = bytes[at];
    const std::size_t length = at + 1;
    if (const auto scan = scan_for_letter(letter)) return extended(length, *scan);
    if (letter == 'M') return plain(length, key_enter);
    if (letter >= 'p' && letter <= 'y')
        return plain(length, static_cast<std::uint8_t>('0' + letter - 'p'));
    constexpr std::string_view keypad_symbols = "*+,-./"; // ESC O j .. ESC O o
    if (letter >= 'j' && letter <= 'o')
        return plain(length, static_cast<std::uint8_t>(keypad_symbols[letter - 'j']));
    return ignored(length);
}

} // namespace

KeyDecode decode_key(std::string_view bytes, bool input_paused) {
    if (bytes.empty()) return ignored(0);
    const auto first = static_cast<unsigned char>(bytes[0]);
    if (bytes[0] == escape) {
        if (bytes.size() < 2) return unfinished(input_paused);
        if (bytes[1] == '[') return decode_csi(bytes, input_paused);
        if (bytes[1] == 'O') {
            if (bytes.size() < 3) return unfinished(input_paused);
            return decode_ss3(bytes, input_paused);
        }
        // Esc followed by another key (Alt-key, or Esc typed twice): the Esc on its own.
        return plain(1, key_escape);
    }
    if (first == 127 || first == key_backspace) return plain(1, key_backspace);
    if (first == key_line_feed) return plain(1, key_enter);
    if (first == 0) return ignored(1); // Ctrl-Space: would read as an extended key's first code
    if (first < 0x80) return plain(1, first);
    const Utf8Decode character = decode_utf8(bytes);
    if (character.status == Utf8Decode::Status::incomplete) {
        if (!input_paused) return ignored(0);
        return ignored(1);
    }
    if (character.status == Utf8Decode::Status::invalid) return ignored(character.length);
    if (const auto code = cp437_from_unicode(character.code_point))
        return plain(character.length, *code);
    return ignored(character.length);
}
