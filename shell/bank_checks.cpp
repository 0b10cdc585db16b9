#include "shell/bank_checks.h"

#include "bank/question_bank.h"
#include "console/console.h"
#include "drill/bank_reading.h"

#include <optional>

namespace {

void end_on(const std::optional<BankError>& error) {
    if (error) end_with_bank_error(*error);
}

} // namespace

void open_question_pools(QuestionBank& bank) {
    end_on(open_pool_files(bank));
}

void read_code_table(QuestionBank& bank) {
    end_on(load_code_table(bank));
}

void read_pool_counts(QuestionBank& bank) {
    end_on(load_pool_counts(bank));
    write_char(key_bell);
    for (int i = 0; i < 80; ++i) {
        write_char(' ');
        write_char(key_backspace);
        write_char(key_backspace);
    }
    flush_output();
}
