/*
 * Turns the errors that the bank reports as values into the end of the program, so code after a
 * call here can use what was loaded. Both the start-up steps and read_record funnel into
 * end_with_bank_error.
 */
#include "shell/bank_checks.h"

#include "bank/bank_format.h"
#include "console/console.h"

#include <optional>

namespace {

void end_on(const std::optional<BankError>& error) {
    if (error) end_with_bank_error(*error);
}

} // namespace

void end_with_bank_error(const BankError& error) {
    if (error.runtime_error != 0) fatal_error(error.runtime_error, error.location);
    end_with_error(bank_data_error_exit_code, error.damage);
}

void open_question_pools(QuestionBank& bank) {
    end_on(open_pool_files(bank));
}

void read_code_table(QuestionBank& bank) {
    end_on(load_code_table(bank));
}

void read_pool_counts(QuestionBank& bank) {
    end_on(load_pool_counts(bank));
    write_char(key_bell);
    // A space moves the cursor right and two backspaces move it left two, so each pass gains one
    // column leftwards.
    for (int i = 0; i < 80; ++i) {
        write_char(' ');
        write_char(key_backspace);
        write_char(key_backspace);
    }
    flush_output();
}

Question read_record(QuestionBank& bank, int level, int number) {
    RecordRead read = read_record_of_pool(bank, level, number);
    if (read.error) end_with_bank_error(*read.error);
    return std::move(read.question);
}
