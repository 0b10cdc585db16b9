#pragma once
// Whole files as bytes, for tests that write a fixture and read back what a program made.

#include <string>

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::string& path);

// Writes the bytes, replacing what the file held.
void write_file(const std::string& path, const std::string& bytes);
