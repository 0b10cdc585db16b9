/*
 * Turns an error reported by a bank read into the end of the program, so read_record either
 * returns a question or doesn't return.
 */
#include "drill/bank_reading.h"

#include "bank/bank_format.h"
#include "console/console.h"

void end_with_bank_error(const BankError& error) {
    if (error.runtime_error != 0) fatal_error(error.runtime_error, error.location);
    end_with_error(bank_data_error_exit_code, error.damage);
}

Question read_record(QuestionBank& bank, int level, int number) {
    RecordRead read = read_record_of_pool(bank, level, number);
    if (read.error) end_with_bank_error(*read.error);
    return std::move(read.question);
}
