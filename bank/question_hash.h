#pragma once
// A short content hash of a question, so that a results record of an answer can be told apart
// from a changed question later held under the same pool and record number. The drill hashes a
// decoded question, the bank tool the same question read from source; both see the same bytes.

#include "bank/question_bank.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// FNV-1a 64 over the question text (with its line-break marks), the right answer and the two
// wrong answers in stored order, code page 437 bytes, each field followed by a zero byte. The
// hint is left out: rewording a hint does not change what the question asks.
std::uint64_t question_hash(const Question& question);

// The hash as 16 lower-case hexadecimal digits.
std::string question_hash_text(std::uint64_t hash);
// Reads 16 hexadecimal digits (either case) back; none for anything else.
std::optional<std::uint64_t> question_hash_of_text(std::string_view text);

// FNV-1a 64 over the code table and the four pool files' bytes: which bank a run's record numbers
// refer to (a kept run is taken up only on the bank it was kept for). Reads the open pools; none
// when one cannot be read.
std::optional<std::uint64_t> bank_fingerprint(const QuestionBank& bank);
