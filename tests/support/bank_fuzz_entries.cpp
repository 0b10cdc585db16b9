#include "support/bank_fuzz_entries.h"

#include "bank/bank_format.h"
#include "bank/question_bank.h"
#include "console/console.h"
#include "shell/bank_checks.h"
#include "tools/pack/bank_writer.h"
#include "tools/source/bank_source.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

const std::string& scratch_directory() {
    static const std::string directory = [] {
        const std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        std::string pattern = (base / "brindlefax-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        return pattern;
    }();
    return directory;
}

void write_scratch(const std::string& name, const std::uint8_t* bytes, std::size_t size) {
    std::ofstream out(std::filesystem::path(scratch_directory()) / name,
                      std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

void require(bool condition) {
    if (!condition) std::abort();
}

// Runs the program's bank operations in the scratch folder; fatal errors and bad-data stops end
// the run as they would end the program.
void load_and_read_all(QuestionBank& bank) {
    const std::string previous = std::filesystem::current_path().string();
    std::filesystem::current_path(scratch_directory());
    try {
        open_question_pools(bank);
        read_code_table(bank);
        read_pool_counts(bank);
        for (int level = 1; level <= level_count; ++level) {
            const int count = bank.pools[static_cast<std::size_t>(level)].question_count;
            require(count >= 1 && count <= max_questions_per_level);
            for (int number = 1; number <= count; ++number) {
                const Question q = read_record(bank, level, number);
                require(q.text.size() <= 255 && q.hint.size() <= 255);
                for (int i = 1; i <= 3; ++i)
                    require(q.choices[static_cast<std::size_t>(i)].size() <= 255);
            }
        }
    } catch (const ProgramEnded& ended) {
        require(ended.exit_code != 0);
    }
    close_pool_files(bank);
    std::filesystem::current_path(previous);
}

} // namespace

void fuzz_bank_load(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return;
    const std::size_t table_size = std::min<std::size_t>(size - 2, data[0] | (data[1] << 8));
    write_scratch(code_table_file_name, data + 2, table_size);
    const std::uint8_t* pool = data + 2 + table_size;
    const std::size_t pool_size = size - 2 - table_size;
    for (int level = 1; level <= level_count; ++level)
        write_scratch(pool_file_name(level), pool, pool_size);

    console_start_headless();
    auto bank = std::make_unique<QuestionBank>();
    load_and_read_all(*bank);
}

void fuzz_bank_source(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<Diagnostic> diagnostics;
    const SourceLevel level = parse_level_source("level1.txt", 1, text, diagnostics);
    std::array<SourceLevel, level_count> levels{level, level, level, level};
    std::vector<Diagnostic> strict;
    check_strict(levels, strict);
    check_giveaways(levels, strict);
    if (has_errors(diagnostics)) return;

    // The screen shows the lines as written; an empty line after the first shows as one space.
    for (const SourceQuestion& q : level.questions)
        for (const auto* lines : {&q.text_lines, &q.hint_lines}) {
            std::vector<std::string> expected = *lines;
            for (std::size_t i = 1; i < expected.size(); ++i)
                if (expected[i].empty()) expected[i].push_back(' ');
            require(lines_of_marked_text(marked_text_of_lines(*lines)) == expected);
        }

    std::array<std::vector<Question>, level_count> questions;
    for (const SourceQuestion& q : level.questions) questions[0].push_back(q.question);
    const BankFiles files = encode_bank(questions);
    const CodeTableText table = parse_code_table(files.code_table);
    require(table.error_number == 0 && table.bad_pair == 0);
    const std::vector<std::uint8_t>& pool = files.pools[1];
    const std::size_t count = pool[0] | (pool[1] << 8);
    require(count == questions[0].size());
    for (std::size_t q = 1; q <= count; ++q) {
        const std::size_t entry = 4 * q - 2;
        const std::size_t position = pool[entry] | (pool[entry + 1] << 8) |
                                     (static_cast<std::size_t>(pool[entry + 2]) << 16) |
                                     (static_cast<std::size_t>(pool[entry + 3]) << 24);
        require(position < pool.size());
        const DecodedRecord decoded =
            decode_record_bytes(table.table, pool.data() + position,
                                std::min<std::size_t>(record_buffer_size, pool.size() - position));
        const Question& want = questions[0][q - 1];
        require(decoded.well_formed);
        require(decoded.question.text == want.text && decoded.question.hint == want.hint &&
                decoded.question.choices == want.choices);
    }
}
