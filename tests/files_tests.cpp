// The files layer's own promises that the commands' tests cannot see: lines read back exactly
// across the reader's chunks (and a line too long skipped, not kept), and what shown_name
// escapes and what it leaves as it is.

#include "support/file_text.h"
#include "support/headless_run.h"

#include "files/file_read.h"
#include "files/shown_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

TEST(LineReading, EveryLineComesBackWholeAcrossChunksAndALongLineIsSkipped) {
    // Lines of many lengths, so that some cross the reader's megabyte chunks, with lines too
    // long among them: in the middle, across a chunk, and last without a line feed.
    constexpr std::size_t longest = 3000;
    std::vector<std::string> lines;
    std::vector<std::int64_t> too_long;
    std::string text;
    std::int64_t number = 0;
    while (text.size() < (std::size_t{5} << 20)) {
        ++number;
        const std::size_t length = number % 97 == 13 ? longest + 1 + number % 7
                                   : number == 50    ? longest
                                                     : (number * 7919u) % longest;
        const std::string line(length, static_cast<char>('a' + number % 26));
        text += line + "\n";
        if (length > longest) {
            too_long.push_back(number);
        } else {
            lines.push_back(line);
        }
    }
    text += std::string(longest + 5, 'z'); // the last line, too long and without its line feed
    too_long.push_back(number + 1);
    const std::string path = make_temporary_directory() + "/lines.txt";
    write_file(path, text);

    std::vector<std::string> read;
    std::vector<std::int64_t> numbers, skipped;
    LineReader reader;
    reader.line = [&](std::string_view line, std::int64_t at) {
        read.emplace_back(line);
        numbers.push_back(at);
    };
    reader.too_long = [&](std::int64_t at) { skipped.push_back(at); };
    ASSERT_FALSE(read_lines(path, longest, reader));
    ASSERT_EQ(read.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(read[i], lines[i]) << "line " << i;
    EXPECT_EQ(skipped, too_long);
    // The numbers count the skipped lines too.
    std::vector<std::int64_t> all(numbers);
    all.insert(all.end(), skipped.begin(), skipped.end());
    std::sort(all.begin(), all.end());
    for (std::size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], static_cast<std::int64_t>(i + 1));
}

TEST(ShownName, ControlCharactersAndBrokenUtf8AreEscapedTheRestKept) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"level1.txt", "level1.txt"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x9A", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x9A"},
        {"a\x1B]52;c;aGk=\x07z", "a\\x1B]52;c;aGk=\\x07z"},
        {"tab\there\nnew", "tab\\x09here\\x0Anew"},
        {"del\x7F", "del\\x7F"},
        {"csi\xC2\x9B"
         "2J",
         "csi\\xC2\\x9B2J"}, // U+009B, the one-byte CSI
        {"nbsp\xC2\xA0", "nbsp\xC2\xA0"},
        {"lone\x9B", "lone\\x9B"},
        {"overlong\xC0\x80", "overlong\\xC0\\x80"},
        {"surrogate\xED\xA0\x80", "surrogate\\xED\\xA0\\x80"},
        {"cut\xE2\x82", "cut\\xE2\\x82"},
    };
    for (const auto& [name, shown] : cases) {
        SCOPED_TRACE(shown);
        EXPECT_EQ(shown_name(name), shown);
    }
}
