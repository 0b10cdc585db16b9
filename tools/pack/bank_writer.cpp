#include "tools/pack/bank_writer.h"

#include "bank/bank_format.h"
#include "files/file_write.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <queue>
#include <stdexcept>
#include <utility>

// ---------------------------------------------------------------------------------------------
// 1. The prefix code
// ---------------------------------------------------------------------------------------------

namespace {

// Plain Huffman code lengths of the characters with a non-zero count.
std::array<int, 256> huffman_lengths(const CharacterCounts& counts) {
    struct Node {
        std::uint64_t count = 0;
        int parent = -1;
    };
    std::vector<Node> nodes;
    using Entry = std::pair<std::uint64_t, int>; // count, node index
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    std::array<int, 256> leaf_of{};
    leaf_of.fill(-1);
    for (int c = 0; c < 256; ++c) {
        if (counts[static_cast<std::size_t>(c)] == 0) continue;
        leaf_of[static_cast<std::size_t>(c)] = static_cast<int>(nodes.size());
        queue.emplace(counts[static_cast<std::size_t>(c)], static_cast<int>(nodes.size()));
        nodes.push_back({counts[static_cast<std::size_t>(c)], -1});
    }
    while (queue.size() > 1) {
        const Entry a = queue.top();
        queue.pop();
        const Entry b = queue.top();
        queue.pop();
        const int joined = static_cast<int>(nodes.size());
        nodes.push_back({a.first + b.first, -1});
        nodes[static_cast<std::size_t>(a.second)].parent = joined;
        nodes[static_cast<std::size_t>(b.second)].parent = joined;
        queue.emplace(a.first + b.first, joined);
    }
    std::array<int, 256> lengths{};
    for (int c = 0; c < 256; ++c) {
        int depth = 0;
        for (int n = leaf_of[static_cast<std::size_t>(c)];
             n >= 0 && nodes[static_cast<std::size_t>(n)].parent >= 0;
             n = nodes[static_cast<std::size_t>(n)].parent)
            ++depth;
        lengths[static_cast<std::size_t>(c)] = leaf_of[static_cast<std::size_t>(c)] < 0 ? 0 : depth;
    }
    return lengths;
}

// Kraft sum in units of 2^-11.
std::uint32_t kraft_units(const std::array<int, 256>& lengths) {
    std::uint32_t sum = 0;
    for (const int length : lengths)
        if (length > 0) sum += 1u << (longest_code_bits - length);
    return sum;
}

} // namespace

PrefixCode build_prefix_code(const CharacterCounts& counts) {
    if (counts[inner_node] != 0)
        throw std::invalid_argument("the character ` cannot be coded (it marks inner nodes)");
    std::array<int, 256> lengths = huffman_lengths(counts);
    for (int& length : lengths)
        if (length > 0) length = std::clamp(length, shortest_code_bits, longest_code_bits);

    // Order by how often a character occurs, most often first; ties by character.
    std::vector<int> by_count;
    for (int c = 0; c < 256; ++c)
        if (lengths[static_cast<std::size_t>(c)] > 0) by_count.push_back(c);
    std::stable_sort(by_count.begin(), by_count.end(), [&](int a, int b) {
        return counts[static_cast<std::size_t>(a)] > counts[static_cast<std::size_t>(b)];
    });

    // Clamping can overfill the code space: lengthen the rarest characters that still can grow.
    const std::uint32_t full = 1u << longest_code_bits;
    while (kraft_units(lengths) > full) {
        for (auto it = by_count.rbegin(); it != by_count.rend(); ++it) {
            int& length = lengths[static_cast<std::size_t>(*it)];
            if (length < longest_code_bits) {
                ++length;
                break;
            }
        }
    }
    // Then give back what is left to the commonest characters.
    for (const int c : by_count) {
        int& length = lengths[static_cast<std::size_t>(c)];
        while (length > shortest_code_bits &&
               kraft_units(lengths) + (1u << (longest_code_bits - length)) <= full)
            --length;
    }

    // Lay the codes out longest first from code value 0 up, so the long codes take the lowest
    // node numbers of their length: 255 codes of 11 bits reach node 2048 + 254 at most.
    std::vector<int> by_length = by_count;
    std::stable_sort(by_length.begin(), by_length.end(), [&](int a, int b) {
        const int la = lengths[static_cast<std::size_t>(a)];
        const int lb = lengths[static_cast<std::size_t>(b)];
        return la != lb ? la > lb : a < b;
    });
    PrefixCode code;
    std::uint32_t value = 0;
    int current_length = by_length.empty() ? 0 : lengths[static_cast<std::size_t>(by_length[0])];
    for (const int c : by_length) {
        const int length = lengths[static_cast<std::size_t>(c)];
        while (current_length > length) {
            value = (value + 1) / 2;
            --current_length;
        }
        code.length[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(length);
        code.node[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>((1u << length) + value);
        ++value;
    }
    return code;
}

std::string code_table_text(const PrefixCode& code) {
    int pairs = 0;
    for (const std::uint8_t length : code.length)
        if (length > 0) ++pairs;
    std::string text = "1\n" + std::to_string(pairs) + "\n";
    for (int c = 0; c < 256; ++c) {
        if (code.length[static_cast<std::size_t>(c)] == 0) continue;
        text += std::to_string(code.node[static_cast<std::size_t>(c)]) + "\n" + std::to_string(c) +
                "\n";
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// 2. Records and pool files
// ---------------------------------------------------------------------------------------------

std::string record_characters(const Question& question) {
    std::string characters;
    for (const std::string* field : {&question.text, &question.choices[1], &question.choices[2],
                                     &question.choices[3], &question.hint}) {
        characters += *field;
        characters += field_separator;
    }
    return characters;
}

void count_characters(std::string_view text, CharacterCounts& counts) {
    for (const char c : text) ++counts[static_cast<std::uint8_t>(c)];
}

std::vector<std::uint8_t> encode_characters(const PrefixCode& code, std::string_view characters) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(characters.size());
    unsigned bit_count = 0;
    for (const char ch : characters) {
        const auto c = static_cast<std::uint8_t>(ch);
        const int length = code.length[c];
        if (length == 0)
            throw std::invalid_argument("character " + std::to_string(c) + " has no code");
        const unsigned node = code.node[c];
        for (int i = length - 1; i >= 0; --i) {
            if (bit_count % 8 == 0) bytes.push_back(0);
            if ((node >> i) & 1u)
                bytes.back() = static_cast<std::uint8_t>(bytes.back() | (1u << (bit_count % 8)));
            ++bit_count;
        }
    }
    return bytes;
}

std::vector<std::uint8_t> pool_file_bytes(const std::vector<std::vector<std::uint8_t>>& records) {
    const std::size_t count = records.size();
    std::vector<std::uint8_t> bytes;
    bytes.push_back(static_cast<std::uint8_t>(count & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((count >> 8) & 0xFF));
    std::uint32_t position = static_cast<std::uint32_t>(2 + 4 * count);
    for (const auto& record : records) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<std::uint8_t>((position >> shift) & 0xFF));
        position += static_cast<std::uint32_t>(record.size());
    }
    for (const auto& record : records) bytes.insert(bytes.end(), record.begin(), record.end());
    return bytes;
}

// ---------------------------------------------------------------------------------------------
// 3. Writing a bank directory
// ---------------------------------------------------------------------------------------------

namespace {

bool decodes_to(const CodeTable& table, const std::vector<std::uint8_t>& record,
                const Question& q) {
    const DecodedRecord decoded = decode_record_bytes(table, record.data(), record.size());
    return decoded.well_formed && decoded.question.text == q.text &&
           decoded.question.choices == q.choices && decoded.question.hint == q.hint;
}

} // namespace

std::vector<std::uint8_t> encode_question(const PrefixCode& code, const CodeTable& table,
                                          const Question& question) {
    std::vector<std::uint8_t> record = encode_characters(code, record_characters(question));
    if (decodes_to(table, record, question)) return record;
    // A text of 250 or 251 characters fills the decoder's working text with its separator, so
    // a character of the right answer decoded from the same byte is lost. A sixth "@" takes its
    // place in that byte; the decoder drops it with the rest of the separator.
    std::string characters = record_characters(question);
    // A character, not "@": GCC 12 at -O3 reports a false -Wrestrict for the literal.
    characters.insert(question.text.size(), 1, '@');
    record = encode_characters(code, characters);
    if (decodes_to(table, record, question)) return record;
    throw std::invalid_argument("the question cannot be coded so that it reads back: " +
                                question.text);
}

BankFiles encode_bank(const std::array<std::vector<Question>, level_count>& levels) {
    CharacterCounts counts{};
    for (int level = 1; level <= level_count; ++level) {
        const auto& questions = levels[static_cast<std::size_t>(level - 1)];
        if (questions.size() > static_cast<std::size_t>(max_questions_per_level))
            throw std::invalid_argument("level " + std::to_string(level) +
                                        " has more than 300 questions");
        for (const Question& q : questions) {
            for (const std::string* field :
                 {&q.text, &q.choices[1], &q.choices[2], &q.choices[3], &q.hint})
                if (field->find_first_of("@`") != std::string::npos)
                    throw std::invalid_argument("a field holds \"@\" or \"`\": " + *field);
            count_characters(record_characters(q), counts);
        }
    }
    const PrefixCode code = build_prefix_code(counts);
    BankFiles files;
    files.code_table = code_table_text(code);
    const CodeTable table = parse_code_table(files.code_table).table;
    for (int level = 1; level <= level_count; ++level) {
        std::vector<std::vector<std::uint8_t>> records;
        for (const Question& q : levels[static_cast<std::size_t>(level - 1)])
            records.push_back(encode_question(code, table, q));
        files.pools[static_cast<std::size_t>(level)] = pool_file_bytes(records);
    }
    return files;
}

namespace {

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace

void write_bank_files(const std::string& directory, const BankFiles& files) {
    const std::filesystem::path dir(directory);
    std::vector<FileChange> changes;
    changes.push_back({(dir / code_table_file_name).string(), files.code_table});
    for (int level = 1; level <= level_count; ++level)
        changes.push_back({(dir / pool_file_name(level)).string(),
                           as_text(files.pools[static_cast<std::size_t>(level)])});
    // A subject file left by an earlier bank goes when this one names none.
    const std::string subject_text = files.subject + "\n";
    changes.push_back(
        {(dir / subject_file_name).string(),
         files.subject.empty() ? std::nullopt : std::optional<std::string_view>(subject_text)});
    const std::string exercises_text = exercises_file_text(files.exercises);
    changes.push_back(
        {(dir / exercises_file_name).string(),
         files.exercises.empty() ? std::nullopt : std::optional<std::string_view>(exercises_text)});
    if (const auto trouble = replace_files(changes)) throw std::runtime_error(*trouble);
}
