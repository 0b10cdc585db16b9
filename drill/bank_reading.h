#pragma once
// How the program ends on an error of the question bank, and the record read the drill makes
// while it runs. The bank only reports its errors; these end the program with them.

#include "bank/question_bank.h"

// A runtime error as "Runtime error NNN at LOCATION." with NNN as the exit code; damaged data
// with its message and bank_data_error_exit_code.
[[noreturn]] void end_with_bank_error(const BankError& error);

// Record `number` (1-based) of pool `level`; ends the program when its index entry cannot be read.
Question read_record(QuestionBank& bank, int level, int number);
