#pragma once
// Turns the bytes a terminal sends for keys into the PC key codes the program reads: printable
// characters as their CP437 codes, Enter 13, Backspace 8, Esc 27, Tab 9, and extended keys as 0
// followed by the scan code.

#include <cstdint>
#include <string_view>
#include <vector>

// The first key found at the start of some input bytes.
struct KeyDecode {
    std::size_t consumed = 0;        // bytes used; 0 when the bytes begin an unfinished key
    std::vector<std::uint8_t> codes; // the key's codes: none (an unknown sequence), one or two
};

// Decodes the first key of bytes. When the bytes could be the start of a longer sequence (a lone
// Esc, half a UTF-8 character), the result consumes nothing unless input_paused is set (the escape
// delay passed without more bytes): then a lone Esc is the Esc key and a broken sequence is
// dropped.
KeyDecode decode_key(std::string_view bytes, bool input_paused);
