#include "files/file_write.h"

#include "files/shown_name.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---------------------------------------------------------------------------------------------
// Replacing files

// Names tried for a temporary or second name before giving up: only a planted file takes one.
constexpr int names_to_try = 100;

// One file of a replacement, from its plan to its end.
struct Target {
    const FileChange* change = nullptr;
    std::string real;      // the file the bytes go to: the path, or where its link points
    std::string directory; // of real
    std::string base;      // real's file name
    bool existed = false;
    struct stat old {};
    std::string temporary; // holds the new bytes until it is renamed into place
    int fd = -1;           // the temporary file, open until it is flushed
    std::string backup;    // a second name of the old file, until all is done
    bool linked = false;   // backup is a hard link made beforehand (else the file is moved there)
    bool moved_aside = false; // real has been renamed to backup
    bool last = false;        // committed last: nothing after it can fail, so it needs no backup
    bool committed = false;   // the new file is in place (or the old one removed)
};

std::string file_kind(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "something other than a file";
}

std::string joined(const std::string& directory, const std::string& name) {
    return (std::filesystem::path(directory) / name).string();
}

// Where a change's bytes go, and what is there now. Returns the reason on a failure.
std::optional<std::string> plan(Target& target) {
    const std::string& path = target.change->path;
    const bool removing = !target.change->bytes;
    target.real = path;
    bool there = ::lstat(path.c_str(), &target.old) == 0;
    if (!there && errno != ENOENT) return std::strerror(errno);
    if (there && S_ISLNK(target.old.st_mode)) {
        if (removing) return std::nullopt; // a link is not the file it names: left alone
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (resolved == nullptr)
            return errno == ENOENT ? "it is a symbolic link to a file that is not there"
                                   : std::string(std::strerror(errno));
        target.real = resolved;
        std::free(resolved);
        there = ::lstat(target.real.c_str(), &target.old) == 0;
        if (!there && errno != ENOENT) return std::strerror(errno);
    }
    const std::filesystem::path real(target.real);
    target.directory = real.has_parent_path() ? real.parent_path().string() : ".";
    target.base = real.filename().string();
    if (!there) return std::nullopt;
    if (!S_ISREG(target.old.st_mode)) {
        if (removing) return std::nullopt;
        return "it is " + file_kind(target.old.st_mode) + ", not a regular file";
    }
    if (!removing && target.old.st_nlink > 1)
        return "it has " + std::to_string(target.old.st_nlink) +
               " hard links, which a new file would not share (a symbolic link is followed)";
    target.existed = true;
    return std::nullopt;
}

// The n-th name tried beside target: base + suffix, then base + ".1" + suffix and so on. Built a
// piece at a time: GCC 12 at -O3 misreads a chain of + as overlapping copies (-Wrestrict).
std::string numbered_name(const Target& target, int n, const char* suffix) {
    std::string name = target.base;
    if (n > 0) {
        name += '.';
        name += std::to_string(n);
    }
    name += suffix;
    return joined(target.directory, name);
}

// Creates a file under the first free name of base + "." + n + suffix beside it, exclusively:
// O_EXCL fails on any name in use, a planted link too, and O_NOFOLLOW makes sure of it.
int create_exclusively(const Target& target, const char* suffix, mode_t mode, std::string& name) {
    for (int n = 0; n < names_to_try; ++n) {
        name = numbered_name(target, n, suffix);
        const int fd =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) {
            if (fd < 0) name.clear();
            return fd;
        }
    }
    name.clear();
    errno = EEXIST;
    return -1;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The new bytes in a temporary file beside the old one, with its mode, owner and group; left
// open for flush_temporary.
std::optional<std::string> write_temporary(Target& target) {
    // A file that is there keeps its own mode, set once its owner is; a new one gets the umask's.
    const int fd =
        create_exclusively(target, ".partial", target.existed ? 0600 : 0666, target.temporary);
    if (fd < 0) return std::string(std::strerror(errno));
    target.fd = fd;
    std::optional<std::string> trouble;
    if (!write_all(fd, *target.change->bytes)) trouble = std::strerror(errno);
    if (!trouble && target.existed) {
        struct stat now {};
        if (::fstat(fd, &now) != 0) {
            trouble = std::strerror(errno);
        } else if ((now.st_uid != target.old.st_uid || now.st_gid != target.old.st_gid) &&
                   ::fchown(fd, target.old.st_uid, target.old.st_gid) != 0) {
            trouble = std::string("its owner and group could not be kept: ") + std::strerror(errno);
        } else if (::fchmod(fd, target.old.st_mode & 07777) != 0) {
            trouble = std::string("its mode could not be kept: ") + std::strerror(errno);
        }
    }
    return trouble;
}

// The temporary file on disk, and closed.
std::optional<std::string> flush_temporary(Target& target) {
    std::optional<std::string> trouble;
    if (::fsync(target.fd) != 0) trouble = std::strerror(errno);
    if (::close(target.fd) != 0 && !trouble) trouble = std::strerror(errno);
    target.fd = -1;
    return trouble;
}

// A second name for the old file, so that it can be put back. A file system without hard links
// (or a file that refuses them) has it moved aside at the commit instead.
void link_backup(Target& target) {
    for (int n = 0; n < names_to_try; ++n) {
        target.backup = numbered_name(target, n, ".old");
        if (::link(target.real.c_str(), target.backup.c_str()) == 0) {
            target.linked = true;
            return;
        }
        if (errno != EEXIST) break;
    }
    target.backup.clear();
}

// Renames the old file to a free second name (taken exclusively first, so nothing else there is
// replaced).
bool move_aside(Target& target) {
    const int fd = create_exclusively(target, ".old", 0600, target.backup);
    if (fd < 0) return false;
    ::close(fd);
    if (::rename(target.real.c_str(), target.backup.c_str()) != 0) {
        const int error = errno;
        ::unlink(target.backup.c_str());
        target.backup.clear();
        errno = error;
        return false;
    }
    target.moved_aside = true;
    return true;
}

// Puts the new file (or the removal) in place.
bool commit(Target& target) {
    if (target.change->bytes) {
        if (target.existed && !target.linked && !target.last && !move_aside(target)) return false;
        if (::rename(target.temporary.c_str(), target.real.c_str()) != 0) return false;
        target.temporary.clear();
    } else if (target.linked || target.last) {
        if (::unlink(target.real.c_str()) != 0) return false;
    } else if (!move_aside(target)) {
        return false;
    }
    target.committed = true;
    return true;
}

// Undoes what was done for target; returns a line when the old file could not be put back.
std::optional<std::string> roll_back(Target& target) {
    std::optional<std::string> trouble;
    if (target.fd >= 0) ::close(target.fd);
    target.fd = -1;
    if (!target.temporary.empty()) ::unlink(target.temporary.c_str());
    if (target.committed || target.moved_aside) {
        if (target.existed) {
            if (::rename(target.backup.c_str(), target.real.c_str()) != 0)
                trouble = shown_name(target.change->path) +
                          " could not be put back (its old content is in " +
                          shown_name(target.backup) + "): " + std::strerror(errno);
        } else {
            ::unlink(target.real.c_str());
        }
    } else if (target.linked) {
        ::unlink(target.backup.c_str());
    }
    return trouble;
}

void sync_directory(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // Some file systems cannot flush a folder; the files themselves are on disk already.
    ::fsync(fd);
    ::close(fd);
}

// Holds back the signals that end a program while files are being replaced, so that an
// interrupt cannot leave half a change behind.
struct SignalsHeld {
    sigset_t old{};
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, signal);
        sigprocmask(SIG_BLOCK, &held, &old);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &old, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};

std::string failed(const Target& target, const std::string& reason, std::vector<Target>& all,
                   std::size_t touched) {
    std::string message = std::string(target.change->bytes ? "cannot write " : "cannot remove ") +
                          shown_name(target.change->path) + ": " + reason;
    std::string not_restored;
    for (std::size_t i = touched; i-- > 0;)
        if (const auto trouble = roll_back(all[i])) not_restored += "; " + *trouble;
    return message + (not_restored.empty() ? "; nothing was changed" : not_restored);
}

} // namespace

std::optional<std::string> replace_files(const std::vector<FileChange>& changes) {
    const SignalsHeld held;
    std::vector<Target> targets(changes.size());
    for (std::size_t i = 0; i < changes.size(); ++i) {
        targets[i].change = &changes[i];
        if (const auto trouble = plan(targets[i])) return failed(targets[i], *trouble, targets, 0);
    }
    // Two names of one file (two links to one original) cannot take two contents.
    std::set<std::pair<dev_t, ino_t>> files;
    std::set<std::string> new_files;
    for (const Target& target : targets) {
        const bool repeated = target.existed
                                  ? !files.insert({target.old.st_dev, target.old.st_ino}).second
                                  : !target.real.empty() && !new_files.insert(target.real).second;
        if (repeated)
            return failed(target, "it is the same file as another one being written", targets, 0);
    }
    for (std::size_t i = targets.size(); i-- > 0;)
        if (targets[i].change->bytes || targets[i].existed) {
            targets[i].last = true;
            break;
        }
    for (std::size_t i = 0; i < targets.size(); ++i) {
        Target& target = targets[i];
        if (target.change->bytes) {
            if (const auto trouble = write_temporary(target))
                return failed(target, *trouble, targets, i + 1);
        } else if (!target.existed) {
            continue;
        }
        if (target.existed && !target.last) link_backup(target);
    }
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE) // not in the browser edition
    // Every file's writing started first: the flushes after it then wait on one journal commit,
    // not one each.
    for (const Target& target : targets)
        if (target.fd >= 0) ::sync_file_range(target.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    for (Target& target : targets)
        if (target.fd >= 0)
            if (const auto trouble = flush_temporary(target))
                return failed(target, *trouble, targets, targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        Target& target = targets[i];
        if (!target.change->bytes && !target.existed) continue;
        if (!commit(target)) return failed(target, std::strerror(errno), targets, targets.size());
    }
    std::set<std::string> directories;
    for (const Target& target : targets)
        if (target.committed) directories.insert(target.directory);
    for (const std::string& directory : directories) sync_directory(directory);
    for (const Target& target : targets)
        if (!target.backup.empty()) ::unlink(target.backup.c_str());
    return std::nullopt;
}

std::optional<std::string> replace_file(const std::string& path, std::string_view bytes) {
    return replace_files({FileChange{path, bytes}});
}

std::optional<std::string> create_folders(const std::string& path,
                                          std::vector<std::string>& created) {
    std::vector<std::string> missing;
    std::filesystem::path innermost(path);
    if (!innermost.has_filename()) innermost = innermost.parent_path(); // "out/"
    for (std::filesystem::path folder = innermost; !folder.empty(); folder = folder.parent_path()) {
        struct stat status {};
        if (::stat(folder.c_str(), &status) == 0) break;
        missing.push_back(folder.string());
        if (folder == folder.parent_path()) break;
    }
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
        if (::mkdir(folder->c_str(), 0777) == 0) {
            created.push_back(*folder);
        } else if (errno != EEXIST) {
            return "cannot create " + shown_name(*folder) + ": " + std::strerror(errno);
        }
    }
    return std::nullopt;
}

void remove_created_folders(const std::vector<std::string>& created) {
    for (auto folder = created.rbegin(); folder != created.rend(); ++folder)
        if (::rmdir(folder->c_str()) != 0) break;
}

// ---------------------------------------------------------------------------------------------
// Appending a line

namespace {

bool write_whole(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::optional<AppendFailure> append_line(const char* path, std::string_view line) {
    // Read and write, to see how the file ends; a file others may only append to (write
    // permission alone) is opened for writing, and its line then always starts a new one.
    constexpr int flags = O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    bool readable = true;
    int fd = ::open(path, O_RDWR | flags, 0666);
    if (fd < 0 && errno == EACCES) {
        readable = false;
        fd = ::open(path, O_WRONLY | flags, 0666);
    }
    if (fd < 0) return AppendFailure{AppendStep::open, errno, 0};
    const auto fail = [&](AppendStep step, int error_number, mode_t kind = 0) {
        ::close(fd);
        return AppendFailure{step, error_number, kind};
    };
    struct stat status {};
    if (::fstat(fd, &status) != 0) return fail(AppendStep::open, errno);
    if (!S_ISREG(status.st_mode)) return fail(AppendStep::kind, 0, status.st_mode & S_IFMT);
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR) return fail(AppendStep::lock, errno);
    // The length now, under the lock: what the file is cut back to.
    if (::fstat(fd, &status) != 0) return fail(AppendStep::open, errno);
    const off_t old_length = status.st_size;
    bool new_line_first = false;
    if (old_length > 0) {
        char last = '\n';
        new_line_first = !readable || ::lseek(fd, old_length - 1, SEEK_SET) < 0 ||
                         ::read(fd, &last, 1) != 1 || last != '\n';
    }
    const bool written =
        (!new_line_first || write_whole(fd, "\n", 1)) && write_whole(fd, line.data(), line.size());
    const int write_error = errno;
    const bool flushed = written && ::fsync(fd) == 0;
    if (!flushed) {
        const int error = written ? errno : write_error;
        // What went out may be half a line: the file goes back to what it was.
        while (::ftruncate(fd, old_length) != 0 && errno == EINTR) {}
        return fail(written ? AppendStep::flush : AppendStep::write, error);
    }
    if (::close(fd) != 0) return AppendFailure{AppendStep::flush, errno, 0};
    return std::nullopt;
}

namespace {

std::string user_name(uid_t uid) {
    if (const passwd* entry = ::getpwuid(uid)) return entry->pw_name;
    return std::to_string(uid);
}

std::string group_name(gid_t gid) {
    if (const group* entry = ::getgrgid(gid)) return entry->gr_name;
    return std::to_string(gid);
}

std::string permissions(mode_t mode) {
    std::string text;
    for (int shift = 6; shift >= 0; shift -= 3) {
        text += (mode >> shift & 4) ? 'r' : '-';
        text += (mode >> shift & 2) ? 'w' : '-';
        text += (mode >> shift & 1) ? 'x' : '-';
    }
    return text;
}

} // namespace

std::string append_failure_text(const std::string& path, const AppendFailure& failure) {
    const std::string name = shown_name(path);
    if (failure.step == AppendStep::kind)
        return name + " is " + file_kind(failure.kind) + ", not a regular file";
    struct stat there {};
    if (failure.step == AppendStep::open && ::stat(path.c_str(), &there) == 0 &&
        !S_ISREG(there.st_mode))
        return name + " is " + file_kind(there.st_mode) + ", not a regular file";
    std::string text = std::strerror(failure.error_number);
    if (failure.step == AppendStep::open && failure.error_number == EACCES) {
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0) {
            text += ": " + name + " (owner " + user_name(status.st_uid) + ", group " +
                    group_name(status.st_gid) + ", " + permissions(status.st_mode) +
                    ") is not writable by " + user_name(::geteuid());
        } else {
            const std::filesystem::path folder = std::filesystem::path(path).has_parent_path()
                                                     ? std::filesystem::path(path).parent_path()
                                                     : std::filesystem::path(".");
            text += ": " + user_name(::geteuid()) + " cannot create files in " +
                    shown_name(folder.string());
        }
    } else if (failure.error_number == ENOSPC || failure.error_number == EDQUOT) {
        text += " (the disk or the quota is full)";
    }
    return text;
}
