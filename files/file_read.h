#pragma once
// Reading files that come from outside the program (a colleague's folder, a class's results):
// only regular files are opened, so a FIFO cannot hang a command and a device cannot fill its
// memory; a whole file is read only up to a limit; a long file is read a line at a time, in
// memory that does not grow with the file.
//
// Sections:
//   1. Whole files
//   2. Files read line by line

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// ---------------------------------------------------------------------------------------------
// 1. Whole files
// ---------------------------------------------------------------------------------------------

// Far more than any level file, bank file or interchange file holds (a level of 300 questions
// is under a megabyte).
inline constexpr std::size_t whole_file_limit = std::size_t{16} << 20;

// Reads the regular file at path into bytes. On a failure returns the message, e.g.
// "cannot read NAME: No such file or directory" or "cannot read NAME: it is a FIFO, not a
// regular file", NAME as shown_name shows it; bytes is then empty.
std::optional<std::string> read_regular_file(const std::string& path, std::string& bytes,
                                             std::size_t limit = whole_file_limit);

// text without a UTF-8 byte-order mark at its start (some editors begin a file with one).
std::string_view without_byte_order_mark(std::string_view text);

// ---------------------------------------------------------------------------------------------
// 2. Files read line by line
// ---------------------------------------------------------------------------------------------

// Every line handed to a line reader is followed in memory by at least this many readable
// bytes, which a parser may read past its end (simdjson's padding).
inline constexpr std::size_t line_padding = 64;

// What read_lines does with each line: line gets its text (without the line feed) and its
// number from 1; too_long gets the number of a line longer than the limit, which is skipped
// without being kept.
struct LineReader {
    std::function<void(std::string_view text, std::int64_t number)> line;
    std::function<void(std::int64_t number)> too_long;
};

// Reads the regular file at path a line at a time (the last line need not end in a line feed),
// in memory of about its longest line plus a megabyte however long the file. Returns the message of
// read_regular_file's form on a failure; the lines read before it have been handed on.
std::optional<std::string> read_lines(const std::string& path, std::size_t longest_line,
                                      const LineReader& reader);
