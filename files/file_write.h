#pragma once
// Every file the programs write goes through here, so that none is lost or damaged: a file is
// replaced by writing a new one beside it and renaming it over the old one, several files are
// replaced all together or not at all, and a line is appended to a shared file whole or not at
// all.
//
// Sections:
//   1. Replacing files
//   2. Appending a line to a shared file

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// ---------------------------------------------------------------------------------------------
// 1. Replacing files
// ---------------------------------------------------------------------------------------------

// One file to replace (or to create), or to remove.
struct FileChange {
    std::string path;
    std::optional<std::string_view> bytes; // the new content; none: the file is removed
};

// Makes every change, or none. Each new content goes first into a temporary file created beside
// its file under a name not in use (never through a link planted there), flushed to disk, with
// the old file's mode, owner and group; only when all are written are they renamed into place,
// the old files kept under a second name until every rename has succeeded, and put back when
// one fails. A path that is a symbolic link is written where the link points, so a shared
// original stays shared; a file with other hard links, or something not a regular file, is
// refused, as a new file would not be theirs. A file to remove that is not there, or is not a
// regular file, is left alone.
// Returns, on a failure, the message to show: "cannot write NAME: REASON; nothing was changed"
// (NAME as shown_name shows it). Terminating signals wait until it returns.
std::optional<std::string> replace_files(const std::vector<FileChange>& changes);

// replace_files for one file.
std::optional<std::string> replace_file(const std::string& path, std::string_view bytes);

// Creates the folder at path with the parents it lacks, adding those it made to created (the
// outermost first). Returns the message on a failure: "cannot create NAME: REASON".
std::optional<std::string> create_folders(const std::string& path,
                                          std::vector<std::string>& created);

// Removes the folders create_folders made, innermost first, each only while it is empty: a
// command that failed leaves no folder of its own behind.
void remove_created_folders(const std::vector<std::string>& created);

// ---------------------------------------------------------------------------------------------
// 2. Appending a line to a shared file
// ---------------------------------------------------------------------------------------------

enum class AppendStep { open, kind, lock, write, flush };

// What went wrong: the step and its errno (for kind, the file's type bits instead).
struct AppendFailure {
    AppendStep step = AppendStep::open;
    int error_number = 0;
    mode_t kind = 0;
};

// Appends line (a whole line, line feed included) to the regular file at path, creating it when
// it is not there (mode 0666 less the umask). Under an exclusive lock, so that many programs may
// append at once: a line after a fragment without its line feed (a writer killed half way)
// starts on a line of its own; the line is flushed to disk; when any of it cannot be written,
// the file is cut back to its old length. Uses only async-signal-safe calls and allocates
// nothing, so a signal handler may call it.
std::optional<AppendFailure> append_line(const char* path, std::string_view line);

// The cause of an append failure in a user's words, naming the file's owner, group and mode,
// or the folder, when a permission is missing: "Permission denied: /srv/class/results.jsonl
// (owner alice, group students, rw-r--r--) is not writable by bob".
std::string append_failure_text(const std::string& path, const AppendFailure& failure);
