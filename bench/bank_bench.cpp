// The question bank's speed: records decoded per second, the time to pack the shipped question
// source (or a generated bank of 300 questions a level when questions/ is incomplete) and to
// write the packed bank to disk.

#include "bank/bank_format.h"
#include "shell/bank_checks.h"
#include "support/bank_fixture.h"
#include "support/headless_run.h"
#include "tools/pack/bank_writer.h"
#include "tools/source/bank_source.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using Levels = std::array<std::vector<Question>, level_count>;

// The shipped questions, or 300 generated ones a level.
const Levels& bench_questions() {
    static const Levels levels = [] {
        Levels shipped;
        const std::filesystem::path folder =
            std::filesystem::path(BRINDLEFAX_SOURCE_DIR) / "questions";
        for (int level = 1; level <= level_count; ++level) {
            std::ifstream in(folder / ("level" + std::to_string(level) + ".txt"), std::ios::binary);
            if (!in) return simple_questions(300);
            std::ostringstream text;
            text << in.rdbuf();
            std::vector<Diagnostic> diagnostics;
            const SourceLevel parsed = parse_level_source("level", level, text.str(), diagnostics);
            if (has_errors(diagnostics)) return simple_questions(300);
            for (const SourceQuestion& q : parsed.questions)
                shipped[static_cast<std::size_t>(level - 1)].push_back(q.question);
        }
        return shipped;
    }();
    return levels;
}

// Every record of the bank, each in its own 2200-byte buffer as read_record would fill it.
struct DecodeSet {
    CodeTable table;
    std::vector<std::array<std::uint8_t, record_buffer_size>> buffers;
};

DecodeSet make_decode_set() {
    const BankFiles files = encode_bank(bench_questions());
    DecodeSet set;
    set.table = parse_code_table(files.code_table).table;
    for (int level = 1; level <= level_count; ++level) {
        const auto& pool = files.pools[static_cast<std::size_t>(level)];
        const std::size_t count = pool[0] | (pool[1] << 8);
        for (std::size_t q = 1; q <= count; ++q) {
            const std::size_t e = 4 * q - 2;
            const std::size_t position = pool[e] | (pool[e + 1] << 8) | (pool[e + 2] << 16) |
                                         (static_cast<std::size_t>(pool[e + 3]) << 24);
            std::array<std::uint8_t, record_buffer_size> buffer{};
            std::copy(pool.begin() + static_cast<long>(position),
                      pool.begin() +
                          static_cast<long>(std::min(pool.size(), position + buffer.size())),
                      buffer.begin());
            set.buffers.push_back(buffer);
        }
    }
    return set;
}

void decode_records(benchmark::State& state) {
    const DecodeSet set = make_decode_set();
    std::size_t characters = 0;
    for (auto _ : state)
        for (const auto& buffer : set.buffers) {
            const Question q = decode_record(set.table, buffer);
            characters += q.text.size();
            benchmark::DoNotOptimize(q);
        }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(set.buffers.size()));
    state.counters["records"] = static_cast<double>(set.buffers.size());
    benchmark::DoNotOptimize(characters);
}
BENCHMARK(decode_records)->Unit(benchmark::kMillisecond);

// read_record as the drill calls it: index entry, record read and decode from the open files.
void read_records_from_files(benchmark::State& state) {
    const std::string directory = make_temporary_directory();
    write_test_bank(directory, bench_questions());
    console_start_headless();
    auto drill = make_started_state();
    run_headless([&] { load_test_bank(*drill, directory); });
    std::int64_t records = 0;
    for (auto _ : state)
        for (int level = 1; level <= level_count; ++level)
            for (int n = 1; n <= drill->bank.pools[level].question_count; ++n) {
                benchmark::DoNotOptimize(read_record(drill->bank, level, n));
                ++records;
            }
    state.SetItemsProcessed(records);
    std::filesystem::remove_all(directory);
}
BENCHMARK(read_records_from_files)->Unit(benchmark::kMillisecond);

// Packing: the prefix code, every record coded and checked, the pool files laid out.
void pack_bank(benchmark::State& state) {
    const Levels& levels = bench_questions();
    for (auto _ : state) benchmark::DoNotOptimize(encode_bank(levels));
    std::size_t questions = 0;
    for (const auto& level : levels) questions += level.size();
    state.counters["questions"] = static_cast<double>(questions);
}
BENCHMARK(pack_bank)->Unit(benchmark::kMillisecond);

// The packed bank written over the one before it in a folder on disk, as pack writes it: each
// file new beside the old, flushed, and all renamed together.
void write_bank(benchmark::State& state) {
    const BankFiles files = encode_bank(bench_questions());
    const std::string directory = make_temporary_directory();
    for (auto _ : state) write_bank_files(directory, files);
    std::filesystem::remove_all(directory);
}
BENCHMARK(write_bank)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
