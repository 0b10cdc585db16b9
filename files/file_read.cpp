#include "files/file_read.h"

#include "files/shown_name.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string failure(const std::string& path, const std::string& reason) {
    return "cannot read " + shown_name(path) + ": " + reason;
}

const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// A descriptor closed when it goes out of scope.
struct OpenFile {
    int fd = -1;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

// Opens path for reading when it is a regular file. O_NONBLOCK keeps the open of a FIFO from
// waiting for a writer; it changes nothing for a regular file.
std::optional<std::string> open_regular(const std::string& path, OpenFile& file,
                                        struct stat& status) {
    file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file.fd < 0) return failure(path, std::strerror(errno));
    if (::fstat(file.fd, &status) != 0) return failure(path, std::strerror(errno));
    if (!S_ISREG(status.st_mode)) {
        const std::string kind = kind_of(status.st_mode);
        return failure(
            path, kind == "not a regular file" ? kind : "it is " + kind + ", not a regular file");
    }
    return std::nullopt;
}

// Reads into buffer at most size bytes, retrying an interrupted read; -1 on an error.
ssize_t read_some(int fd, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

std::string megabytes_text(std::size_t bytes) {
    return std::to_string(bytes >> 20) + " MiB";
}

} // namespace

std::optional<std::string> read_regular_file(const std::string& path, std::string& bytes,
                                             std::size_t limit) {
    bytes.clear();
    OpenFile file;
    struct stat status {};
    if (auto trouble = open_regular(path, file, status)) return trouble;
    const auto too_large = [&] {
        bytes.clear();
        bytes.shrink_to_fit();
        return failure(path, "it is larger than " + megabytes_text(limit) +
                                 ", far more than such a file holds");
    };
    if (status.st_size > 0 && static_cast<std::uintmax_t>(status.st_size) > limit)
        return too_large();
    bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t have = 0;
    // The file may grow or shrink while it is read: read to its end, within the limit.
    for (;;) {
        if (have == bytes.size())
            bytes.resize(std::min(limit + 1, std::max<std::size_t>(4096, 2 * have)));
        const ssize_t n = read_some(file.fd, bytes.data() + have, bytes.size() - have);
        if (n < 0) {
            bytes.clear();
            return failure(path, std::strerror(errno));
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
        if (have > limit) return too_large();
    }
    bytes.resize(have);
    return std::nullopt;
}

std::string_view without_byte_order_mark(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return text;
}

std::optional<std::string> read_lines(const std::string& path, std::size_t longest_line,
                                      const LineReader& reader) {
    OpenFile file;
    struct stat status {};
    if (auto trouble = open_regular(path, file, status)) return trouble;
    constexpr std::size_t chunk = std::size_t{1} << 16;
    // Room for a chunk read after the longest line kept; it grows only as long lines need.
    const std::size_t largest = longest_line + chunk;
    std::size_t capacity = std::min(largest, std::size_t{1} << 20);
    std::vector<char> buffer(capacity + line_padding);
    std::size_t begin = 0, end = 0, scanned = 0;
    std::int64_t number = 0;
    bool skipping = false; // inside a line longer than longest_line
    for (;;) {
        // Hand on the complete lines in [begin, end).
        while (scanned < end) {
            const void* found = std::memchr(buffer.data() + scanned, '\n', end - scanned);
            if (found == nullptr) {
                scanned = end;
                break;
            }
            const auto at =
                static_cast<std::size_t>(static_cast<const char*>(found) - buffer.data());
            ++number;
            if (skipping) {
                skipping = false;
            } else if (at - begin > longest_line) {
                if (reader.too_long) reader.too_long(number);
            } else {
                reader.line(std::string_view(buffer.data() + begin, at - begin), number);
            }
            begin = scanned = at + 1;
        }
        if (!skipping && end - begin > longest_line) {
            if (reader.too_long) reader.too_long(number + 1);
            skipping = true;
        }
        if (skipping) {
            begin = scanned = end = 0;
        } else if (begin > 0) {
            std::memmove(buffer.data(), buffer.data() + begin, end - begin);
            end -= begin;
            scanned -= begin;
            begin = 0;
        }
        if (capacity - end < chunk && capacity < largest) {
            capacity = std::min(largest, 2 * capacity);
            buffer.resize(capacity + line_padding);
        }
        const ssize_t n = read_some(file.fd, buffer.data() + end, capacity - end);
        if (n < 0) return failure(path, std::strerror(errno));
        if (n == 0) break;
        end += static_cast<std::size_t>(n);
    }
    if (skipping) {
        ++number;
    } else if (end > begin) {
        ++number;
        // The bytes after the last line are those a parser may read: make them blank.
        std::memset(buffer.data() + end, ' ', line_padding);
        reader.line(std::string_view(buffer.data() + begin, end - begin), number);
    }
    return std::nullopt;
}
