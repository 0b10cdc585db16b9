#include "bank/question_bank.h"

#include "bank/bank_format.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

int runtime_error_for_errno(int error) {
    switch (error) {
    case ENOENT:
        return error_file_not_found;
    case ENOTDIR:
        return error_path_not_found;
    default:
        return error_access_denied;
    }
}

BankError io_error(int runtime_error, std::string location) {
    return BankError{runtime_error, std::move(location), {}};
}

BankError damaged(std::string damage) {
    return BankError{0, {}, std::move(damage)};
}

// An open bank file, or why it cannot be read.
struct OpenedFile {
    int fd = -1;
    std::optional<BankError> error;
};

// Opens a bank file for reading. A directory opens on Linux but can never be read as a file, so
// it is refused here as access denied, before the title screens, like any unreadable file.
OpenedFile open_bank_file(const std::string& file_name) {
    const int fd = ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {-1, io_error(runtime_error_for_errno(errno), "open " + file_name)};
    struct stat status {};
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode))
        return {fd, io_error(error_access_denied, "open " + file_name)};
    return {fd, std::nullopt};
}

// Reads up to size bytes at an absolute position; fewer at the end of the file. -1 on an error.
long read_at(int fd, std::uint8_t* bytes, std::size_t size, long long position) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, bytes + done, size - done,
                                    static_cast<off_t>(position) + static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long>(done);
}

// The whole file's text; std::nullopt on a read error.
std::optional<std::string> read_whole_file(int fd) {
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
}

} // namespace

std::optional<BankError> open_pool_files(QuestionBank& bank) {
    for (int level = 1; level <= level_count; ++level) {
        QuestionPool& pool = bank.pools[static_cast<std::size_t>(level)];
        pool.file_name = pool_file_name(level);
        const OpenedFile opened = open_bank_file(pool.file_name);
        pool.fd = opened.fd;
        if (opened.error) {
            close_pool_files(bank);
            return opened.error;
        }
    }
    return std::nullopt;
}

void close_pool_files(QuestionBank& bank) {
    for (QuestionPool& pool : bank.pools)
        if (pool.fd >= 0) {
            ::close(pool.fd);
            pool.fd = -1;
        }
}

std::optional<BankError> load_code_table(QuestionBank& bank) {
    const std::string file_name = code_table_file_name;
    const OpenedFile opened = open_bank_file(file_name);
    if (opened.error) return opened.error;
    const std::optional<std::string> text = read_whole_file(opened.fd);
    ::close(opened.fd);
    if (!text) return io_error(error_access_denied, "read " + file_name);

    const CodeTableText parsed = parse_code_table(*text);
    if (parsed.error_number != 0)
        return io_error(parsed.error_number,
                        "read " + file_name + " line " + std::to_string(parsed.bad_line));
    if (parsed.bad_pair != 0)
        return damaged("The question bank is damaged: " + file_name + " pair " +
                       std::to_string(parsed.bad_pair) + " of " +
                       std::to_string(parsed.pair_count) + " names node " +
                       std::to_string(parsed.bad_node) +
                       ", outside 1..3000 (node 0: the file ends before its pairs).");
    bank.code_table = parsed.table;
    return std::nullopt;
}

std::optional<BankError> load_pool_counts(QuestionBank& bank) {
    for (int level = 1; level <= level_count; ++level) {
        QuestionPool& pool = bank.pools[static_cast<std::size_t>(level)];
        std::uint8_t bytes[2] = {0, 0};
        if (read_at(pool.fd, bytes, 2, 0) != 2)
            return io_error(error_read_past_end, "read " + pool.file_name + " question count");
        pool.question_count = static_cast<std::int16_t>(
            static_cast<std::uint16_t>(bytes[0] | (static_cast<unsigned>(bytes[1]) << 8)));
    }
    // Counts are judged only once all four are read: a pool too short for its count is a
    // runtime error, and it must not be hidden by an earlier pool's unusable count.
    for (int level = 1; level <= level_count; ++level) {
        const QuestionPool& pool = bank.pools[static_cast<std::size_t>(level)];
        if (pool.question_count < 1 || pool.question_count > max_questions_per_level)
            return damaged("The question bank is damaged: " + pool.file_name +
                           " holds a question count of " + std::to_string(pool.question_count) +
                           ", outside 1..300.");
    }
    return std::nullopt;
}

void load_subject(QuestionBank& bank) {
    bank.subject.clear();
    const int fd = ::open(subject_file_name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    std::uint8_t bytes[256];
    const long got = read_at(fd, bytes, sizeof bytes, 0);
    ::close(fd);
    if (got > 0)
        bank.subject = parse_subject(
            std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(got)));
}

void load_exercises(QuestionBank& bank) {
    bank.exercises.clear();
    // Only a regular file: the list is optional, and a pipe of that name must not hold up the
    // start.
    const int fd = ::open(exercises_file_name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    struct stat status {};
    std::string bytes(exercises_file_limit, '\0');
    const long got =
        ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)
            ? read_at(fd, reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size(), 0)
            : -1;
    ::close(fd);
    if (got > 0)
        bank.exercises =
            parse_exercises(std::string_view(bytes).substr(0, static_cast<std::size_t>(got)));
}

RecordRead read_record_of_pool(QuestionBank& bank, int level, int number) {
    QuestionPool& pool = bank.pools[static_cast<std::size_t>(level)];
    std::uint8_t entry[4] = {0, 0, 0, 0};
    if (read_at(pool.fd, entry, 4, 4LL * number - 2) != 4)
        return {{},
                io_error(error_read_past_end,
                         "read " + pool.file_name + " index entry " + std::to_string(number))};
    const auto position = static_cast<std::int32_t>(static_cast<std::uint32_t>(entry[0]) |
                                                    (static_cast<std::uint32_t>(entry[1]) << 8) |
                                                    (static_cast<std::uint32_t>(entry[2]) << 16) |
                                                    (static_cast<std::uint32_t>(entry[3]) << 24));

    // A record lies after the index; one that points into the header or the index, or before
    // the file, is damaged rather than read.
    const long long record_area = 2 + 4LL * std::max<std::int32_t>(pool.question_count, 0);
    if (position < record_area) return {unreadable_question(pool.file_name, number), std::nullopt};
    const long found = read_at(pool.fd, bank.record_buffer.data(), record_buffer_size, position);
    // No bytes at all (past the end of the file): the buffer still holds the last record.
    if (found <= 0) return {unreadable_question(pool.file_name, number), std::nullopt};
    DecodedRecord decoded = decode_record_bytes(bank.code_table, bank.record_buffer.data(),
                                                static_cast<std::size_t>(found));
    if (!decoded.well_formed) return {unreadable_question(pool.file_name, number), std::nullopt};
    return {std::move(decoded.question), std::nullopt};
}

Question decode_record(const CodeTable& table,
                       const std::array<std::uint8_t, record_buffer_size>& buffer) {
    DecodedRecord decoded = decode_record_bytes(table, buffer.data(), buffer.size());
    if (!decoded.well_formed) return unreadable_question({}, 0);
    return decoded.question;
}
