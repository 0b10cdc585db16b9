#pragma once
// A file name or other outside text as a message shows it: a name received with a folder may
// hold control characters (an escape sequence that clears the screen or sets the clipboard), and
// a message must never hand them to the terminal.

#include <string>
#include <string_view>

// text with every control character (C0, DEL and the UTF-8 encoded C1 range) and every byte that
// is not part of valid UTF-8 written as \xHH; all else as it is.
std::string shown_name(std::string_view text);
