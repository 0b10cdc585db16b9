#pragma once
// A folder of question source (level1.txt .. level4.txt) read from disk and packed into a bank:
// the part of `brindlefax-bank pack` that the browser edition also runs on a teacher's folder,
// so both give the same messages and exit codes.

#include "tools/source/bank_source.h"

#include <array>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

// A file that could not be read or written; message is what the bank tool prints after
// "brindlefax-bank: ".
struct FileTrouble {
    std::string message;
};

// The bytes of the regular file at path (files/file_read.h). Throws FileTrouble ("cannot read
// PATH: REASON") when it cannot be read, is not a regular file or is far too large.
std::string read_whole_file(const std::filesystem::path& path);

// Parses directory's four level files, adding their diagnostics. Throws FileTrouble at the first
// one that cannot be read.
std::array<SourceLevel, level_count> read_level_files(const std::string& directory,
                                                      std::vector<Diagnostic>& diagnostics);

// The exercises of directory's exercises.txt (parse_exercises_source), adding its diagnostics;
// none when the folder has no such file. Throws FileTrouble when it cannot be read.
Exercises read_exercises_file(const std::string& directory, std::vector<Diagnostic>& diagnostics);

// What a source folder's bank says of itself: "subject: Computer networks, 12 exercises for the
// completion screens", or for the shipped subject "subject: operating systems (no subject line)".
std::string bank_subject_summary(const std::string& subject, const Exercises& exercises);

// The bank tool's exit codes for packing.
inline constexpr int pack_exit_packed = 0;
inline constexpr int pack_exit_source_errors = 1;
inline constexpr int pack_exit_file_trouble = 3;

// Packs source's level files into a bank in output (created when missing): every diagnostic,
// then any file trouble, goes to messages, one a line. Nothing is written when the source has
// errors. On success, when summary is given, one line goes to it: where the bank was written and
// how many questions each level has. Returns one of the exit codes above.
int pack_source_folder(const std::string& source, const std::string& output, std::ostream& messages,
                       std::ostream* summary = nullptr);
