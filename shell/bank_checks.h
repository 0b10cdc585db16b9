#pragma once
// Start-up's three steps on the question bank. Each ends the program on the bank's first error
// (same code, same text as the bank reports it).

struct QuestionBank;

// Opens the four pool files.
void open_question_pools(QuestionBank& bank);
// Reads "QIBCODER" into the code table.
void read_code_table(QuestionBank& bank);
// Reads each pool's question count, then writes the bell and blanks the current row.
void read_pool_counts(QuestionBank& bank);
