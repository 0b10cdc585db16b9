#pragma once
// How the program ends on an error of the question bank, start-up's three steps on the bank,
// and a record read that ends the program when it fails. The bank only reports its errors.

#include "bank/question_bank.h"

// A runtime error as "Runtime error NNN at LOCATION." with NNN as the exit code; damaged data
// with its message and bank_data_error_exit_code.
[[noreturn]] void end_with_bank_error(const BankError& error);

// Opens the four pool files.
void open_question_pools(QuestionBank& bank);
// Reads "QIBCODER" into the code table.
void read_code_table(QuestionBank& bank);
// Reads each pool's question count, then writes the bell and blanks the current row.
void read_pool_counts(QuestionBank& bank);
// Record `number` (1-based) of pool `level`, read outside the drill (whose reads hand a failure
// back as DrillOutcome::bank_failed); ends the program when its index entry cannot be read.
Question read_record(QuestionBank& bank, int level, int number);
