#include "bank/question_hash.h"

#include <cerrno>
#include <unistd.h>

namespace {

constexpr std::uint64_t fnv_offset_basis = 0xcbf29ce484222325ull;
constexpr std::uint64_t fnv_prime = 0x100000001b3ull;
constexpr std::size_t hash_digits = 16;

std::uint64_t add_field(std::uint64_t hash, std::string_view field) {
    for (const char c : field) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= fnv_prime;
    }
    // The zero byte ends the field, so "ab"+"c" and "a"+"bc" hash apart.
    hash *= fnv_prime;
    return hash;
}

} // namespace

std::uint64_t question_hash(const Question& question) {
    std::uint64_t hash = fnv_offset_basis;
    hash = add_field(hash, question.text);
    for (int choice = 1; choice <= 3; ++choice) hash = add_field(hash, question.choices[choice]);
    return hash;
}

std::string question_hash_text(std::uint64_t hash) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(hash_digits, '0');
    for (std::size_t i = hash_digits; i-- > 0; hash >>= 4) text[i] = digits[hash & 0xF];
    return text;
}

std::optional<std::uint64_t> question_hash_of_text(std::string_view text) {
    if (text.size() != hash_digits) return std::nullopt;
    std::uint64_t hash = 0;
    for (const char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        hash = hash << 4 | static_cast<std::uint64_t>(digit);
    }
    return hash;
}

std::optional<std::uint64_t> bank_fingerprint(const QuestionBank& bank) {
    std::uint64_t hash = fnv_offset_basis;
    const auto add_byte = [&](std::uint8_t byte) {
        hash ^= byte;
        hash *= fnv_prime;
    };
    for (std::size_t i = 1; i < bank.code_table.entries.size(); ++i)
        add_byte(bank.code_table.entries[i]);
    for (int level = 1; level <= level_count; ++level) {
        const int fd = bank.pools[static_cast<std::size_t>(level)].fd;
        if (fd < 0) return std::nullopt;
        std::uint8_t chunk[4096];
        for (off_t position = 0;;) {
            const ssize_t got = ::pread(fd, chunk, sizeof chunk, position);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return std::nullopt;
            if (got == 0) break;
            for (ssize_t i = 0; i < got; ++i) add_byte(chunk[i]);
            position += got;
        }
        // The end of each file, so that bytes moved from one pool to the next hash apart.
        hash *= fnv_prime;
    }
    return hash;
}
