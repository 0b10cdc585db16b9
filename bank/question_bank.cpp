#include "bank/question_bank.h"

#include "console/console.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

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

} // namespace

void open_question_pools(QuestionBank& bank) {
    for (int level = 1; level <= level_count; ++level) {
        QuestionPool& pool = bank.pools[static_cast<std::size_t>(level)];
        pool.file_name = std::string("QIB") + ".hf" + bank.file_letters[static_cast<std::size_t>(level)];
        pool.file_name.resize(std::min<std::size_t>(pool.file_name.size(), 20));
        pool.fd = ::open(pool.file_name.c_str(), O_RDONLY | O_CLOEXEC);
        if (pool.fd < 0) fatal_error(runtime_error_for_errno(errno), "open " + pool.file_name);
    }
}

// Placeholders until the decoder lands.
void read_code_table(QuestionBank&) {}
void read_pool_counts(QuestionBank&) {}
Question read_record(QuestionBank&, int, int) { return {}; }
Question decode_record(const CodeTable&, const std::array<std::uint8_t, record_buffer_size>&) {
    return {};
}
