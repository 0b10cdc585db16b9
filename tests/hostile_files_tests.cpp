// A teacher's files where a hostile folder, a full disk or a class's odd files would damage
// them. The writers: every command that writes (pack, unpack, import, export, stats --apply, the
// drill's results append) against links planted at its temporary names, a disk that fills up,
// an immutable file, a file of another owner kept 0600, a shared original behind a link, a file
// with other hard links, a FIFO in a file's place, a results file torn by a killed writer. The
// readers: FIFOs, devices and folders in a file's place, 25 million junk lines, names holding
// escape sequences, a question a spreadsheet would run, a byte-order mark, a run handed in twice
// in other spacing. Cases that need a tmpfs, chattr or another owner run as root only.

#include "support/bank_fixture.h"
#include "support/class_results.h"
#include "support/command_run.h"
#include "support/file_text.h"
#include "support/headless_run.h"

#include "bank/question_hash.h"
#include "shell/results_file.h"
#include "tools/results/results_stats.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::string tool = std::string(BRINDLEFAX_BUILD_DIR) + "/brindlefax-bank";

// A command of the tool, cut off should it hang on a FIFO.
CommandRun run_tool(const std::string& arguments) {
    return run_command("timeout 60 " + tool + " " + arguments);
}

bool is_root() {
    return ::geteuid() == 0;
}

// The record a case appends: more than a page, so that a full disk cannot take it.
std::string appended_record() {
    std::vector<std::string> answers;
    for (int i = 1; i <= 60; ++i) answers.push_back(answer(3, 3, 0x33, i % 2 ? "right" : "wrong"));
    return run_line(answers);
}

// ---------------------------------------------------------------------------------------------
// What a folder holds, to compare before and after

struct Entry {
    std::string bytes; // a file's bytes, or a link's target
    bool link = false;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    bool operator==(const Entry&) const = default;
};

std::map<std::string, Entry> snapshot(const std::string& folder) {
    std::map<std::string, Entry> entries;
    for (const auto& item : fs::directory_iterator(folder)) {
        struct stat status {};
        EXPECT_EQ(::lstat(item.path().c_str(), &status), 0) << item.path();
        Entry entry;
        entry.link = S_ISLNK(status.st_mode);
        entry.bytes = entry.link ? fs::read_symlink(item.path()).string()
                                 : (S_ISREG(status.st_mode) ? read_file(item.path()) : "");
        entry.mode = status.st_mode;
        entry.owner = status.st_uid;
        entry.group = status.st_gid;
        entries[item.path().filename().string()] = entry;
    }
    return entries;
}

std::string names_of(const std::map<std::string, Entry>& entries) {
    std::string names;
    for (const auto& [name, entry] : entries) names += name + " ";
    return names;
}

// ---------------------------------------------------------------------------------------------
// The folders a case works on

enum class Command { pack, unpack, import, export_gift, apply, append };
enum class Trouble {
    planted_links,   // a link to a victim at each temporary name the command could take
    linked_original, // the file written is a link to a shared original
    hard_link,       // the file written has a second hard link
    fifo,            // a FIFO where the file is written
    torn_line,       // the results file ends in half a record
    full_disk,       // the disk fills up half way (root: a small tmpfs)
    immutable,       // the second file written is chattr +i (root)
    foreign_owner,   // the second file written is 0600 and another user's (root)
    read_only,       // the results file is another user's, 0644, appended to by nobody (root)
};

const char* const victim_text = "not to be written\n";

// One case's files: inputs beside disk/, the folder the command writes inside it.
struct Folders {
    std::string base;
    std::string disk;
    bool mounted = false;

    explicit Folders(bool tmpfs) : base(make_temporary_directory()), disk(base + "/disk") {
        fs::create_directory(disk);
        if (tmpfs) {
            mounted = ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") == 0;
            EXPECT_TRUE(mounted) << "mount tmpfs: " << std::strerror(errno);
        }
        std::array<std::string, level_count> texts, other;
        for (int level = 1; level <= level_count; ++level) {
            texts[level - 1] = level_text(level, 8);
            other[level - 1] = level_text(level, 6);
        }
        write_levels(disk + "/src", texts);
        write_levels(base + "/older-src", other);
        const auto levels = parse_levels(texts);
        write_file(base + "/class.jsonl", model_class(levels, fixture_difficulty, 400, 20));
        // A bank of other questions to unpack, and the bank to repack made from it.
        EXPECT_EQ(run_tool("pack " + base + "/older-src " + base + "/other-bank").exit_code, 0);
        EXPECT_EQ(run_tool("pack " + base + "/older-src " + disk + "/bank").exit_code, 0);
        std::string gift;
        for (int level = 1; level <= level_count; ++level)
            gift += "$CATEGORY: level" + std::to_string(level) + "\n\nNew question " +
                    std::to_string(level) + "? {=yes ~no ~maybe ####Think.}\n\n";
        write_file(base + "/extra.gift", gift);
        fs::create_directory(disk + "/out");
        write_file(disk + "/out/bank.gift", "// an older export\n");
        fs::create_directory(disk + "/results");
        write_file(disk + "/results/class.jsonl", run_line({answer(1, 1, 0x11, "right")}) +
                                                      run_line({answer(2, 2, 0x22, "wrong")}));
        write_file(base + "/victim", victim_text);
        fs::create_directory(base + "/shared");
    }
    ~Folders() {
        if (mounted) ::umount2(disk.c_str(), MNT_DETACH);
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
    Folders(const Folders&) = delete;
    Folders& operator=(const Folders&) = delete;

    static void write_levels(const std::string& folder,
                             const std::array<std::string, level_count>& texts) {
        fs::create_directory(folder);
        for (int level = 1; level <= level_count; ++level)
            write_file(folder + "/level" + std::to_string(level) + ".txt", texts[level - 1]);
    }

    // The folder the command writes, and the files it writes there (the second is the one a
    // case makes trouble for: the first is then already written and must be put back).
    std::string written_folder(Command command) const {
        switch (command) {
        case Command::pack:
            return disk + "/bank";
        case Command::export_gift:
            return disk + "/out";
        case Command::append:
            return disk + "/results";
        default:
            return disk + "/src";
        }
    }
    static std::vector<std::string> written_files(Command command) {
        switch (command) {
        case Command::pack:
            return {"QIBCODER", "QIB.hfT", "QIB.hfE", "QIB.hfM", "QIB.hfH"};
        case Command::export_gift:
            return {"bank.gift"};
        case Command::append:
            return {"class.jsonl"};
        case Command::apply:
            return {"level2.txt", "level3.txt"};
        default:
            return {"level1.txt", "level2.txt", "level3.txt", "level4.txt"};
        }
    }
    static std::string troubled_file(Command command) {
        const auto files = written_files(command);
        return files[std::min<std::size_t>(1, files.size() - 1)];
    }

    // Runs the command; the append reports as the tool would (3 and the message on a failure).
    CommandRun run(Command command, bool as_nobody = false) const {
        if (as_nobody) return run_as_nobody(command);
        switch (command) {
        case Command::pack:
            return run_tool("pack " + disk + "/src " + disk + "/bank");
        case Command::unpack:
            return run_tool("unpack " + base + "/other-bank " + disk + "/src");
        case Command::import:
            return run_tool("import --from gift " + base + "/extra.gift --into " + disk + "/src");
        case Command::export_gift:
            return run_tool("export --to gift " + disk + "/src " + disk + "/out/bank.gift");
        case Command::apply:
            return run_tool("stats " + base + "/class.jsonl --bank " + disk + "/src --apply");
        case Command::append: {
            const auto failure =
                append_results_line(disk + "/results/class.jsonl", appended_record());
            return failure ? CommandRun{3, *failure} : CommandRun{0, ""};
        }
        }
        return {};
    }

    // The command in a child process of user and group nobody, its output through a pipe.
    CommandRun run_as_nobody(Command command) const {
        constexpr uid_t nobody = 65534;
        int output[2];
        EXPECT_EQ(::pipe(output), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(output[0]);
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) _exit(99);
            const CommandRun run = this->run(command);
            if (::write(output[1], run.output.data(), run.output.size()) < 0) _exit(98);
            _exit(run.exit_code);
        }
        ::close(output[1]);
        CommandRun run;
        char chunk[4096];
        for (ssize_t n = 0; (n = ::read(output[0], chunk, sizeof chunk)) > 0;)
            run.output.append(chunk, static_cast<std::size_t>(n));
        ::close(output[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    // Fills the disk but for pages_free pages of 4096 bytes.
    void fill(int pages_free) const {
        const std::string filler = disk + "/filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const std::string page(4096, 'f');
        off_t size = 0;
        for (ssize_t n = 0; (n = ::write(fd, page.data(), page.size())) > 0;) size += n;
        ASSERT_EQ(::ftruncate(fd, std::max<off_t>(0, size - 4096 * pages_free)), 0);
        ::close(fd);
    }
};

struct WriterCase {
    Command command;
    Trouble trouble;
    const char* what;
};

bool needs_root(Trouble trouble) {
    return trouble == Trouble::full_disk || trouble == Trouble::immutable ||
           trouble == Trouble::foreign_owner || trouble == Trouble::read_only;
}

const std::vector<WriterCase> writer_cases = {
    {Command::pack, Trouble::planted_links, "pack past links at its temporary names"},
    {Command::unpack, Trouble::planted_links, "unpack past links at its temporary names"},
    {Command::import, Trouble::planted_links, "import past links at its temporary names"},
    {Command::export_gift, Trouble::planted_links, "export past links at its temporary names"},
    {Command::apply, Trouble::planted_links, "stats --apply past links at its temporary names"},
    {Command::apply, Trouble::linked_original, "stats --apply writes a shared original"},
    {Command::export_gift, Trouble::linked_original, "export writes a shared original"},
    {Command::apply, Trouble::hard_link, "stats --apply refuses a file with two hard links"},
    {Command::export_gift, Trouble::fifo, "export refuses a FIFO"},
    {Command::append, Trouble::fifo, "the results append refuses a FIFO"},
    {Command::append, Trouble::torn_line, "the results append after a torn record"},
    {Command::pack, Trouble::full_disk, "pack on a full disk"},
    {Command::unpack, Trouble::full_disk, "unpack on a full disk"},
    {Command::import, Trouble::full_disk, "import on a full disk"},
    {Command::export_gift, Trouble::full_disk, "export on a full disk"},
    {Command::apply, Trouble::full_disk, "stats --apply on a full disk"},
    {Command::append, Trouble::full_disk, "the results append on a full disk"},
    {Command::apply, Trouble::immutable, "stats --apply with an immutable level file"},
    {Command::pack, Trouble::immutable, "pack with an immutable pool file"},
    {Command::apply, Trouble::foreign_owner, "stats --apply keeps another owner's 0600 file"},
    {Command::unpack, Trouble::foreign_owner, "unpack keeps another owner's 0600 file"},
    {Command::append, Trouble::read_only, "the results append names who may not write"},
};

void run_writer_case(const WriterCase& c) {
    SCOPED_TRACE(c.what);
    // What the command writes when nothing is in its way.
    const Folders clean(false);
    ASSERT_EQ(clean.run(c.command).exit_code, 0);
    const auto expected = snapshot(clean.written_folder(c.command));

    const Folders folders(c.trouble == Trouble::full_disk);
    if (c.trouble == Trouble::full_disk && !folders.mounted) return;
    const std::string folder = folders.written_folder(c.command);
    const std::string troubled = folder + "/" + Folders::troubled_file(c.command);
    const std::string victim = folders.base + "/victim";
    const std::string shared = folders.base + "/shared/" + Folders::troubled_file(c.command);
    constexpr uid_t other_user = 4321;
    switch (c.trouble) {
    case Trouble::planted_links:
        for (const std::string& name : Folders::written_files(c.command))
            for (const char* suffix : {".partial", ".1.partial", ".old"})
                fs::create_symlink(victim, folder + "/" + name + suffix);
        break;
    case Trouble::linked_original:
        fs::rename(troubled, shared);
        fs::create_symlink(shared, troubled);
        break;
    case Trouble::hard_link:
        fs::create_hard_link(troubled, shared);
        break;
    case Trouble::fifo:
        fs::remove(troubled);
        ASSERT_EQ(::mkfifo(troubled.c_str(), 0600), 0);
        break;
    case Trouble::torn_line:
        write_file(troubled, read_file(troubled) + "{\"brindlefax_results\":1,\"start\":\"2026");
        break;
    case Trouble::full_disk:
        // One page left: the first file of several fits, the next does not; an export or an
        // append (one file) gets none.
        folders.fill(c.command == Command::export_gift || c.command == Command::append ? 0 : 1);
        break;
    case Trouble::immutable:
        ASSERT_EQ(std::system(("chattr +i " + troubled).c_str()), 0);
        break;
    case Trouble::foreign_owner:
        ASSERT_EQ(::chown(troubled.c_str(), other_user, other_user), 0);
        ASSERT_EQ(::chmod(troubled.c_str(), 0600), 0);
        break;
    case Trouble::read_only:
        // The first student's run made the file, as the umask allowed: the next cannot append.
        ASSERT_EQ(::chown(troubled.c_str(), other_user, other_user), 0);
        ASSERT_EQ(::chmod(troubled.c_str(), 0644), 0);
        ASSERT_EQ(::chmod(folders.base.c_str(), 0755), 0); // mkdtemp's 0700 would hide the file
        break;
    }
    const auto before = snapshot(folder);

    const CommandRun run = folders.run(c.command, c.trouble == Trouble::read_only);
    if (c.trouble == Trouble::immutable) {
        EXPECT_EQ(std::system(("chattr -i " + troubled).c_str()), 0);
    }
    const auto after = snapshot(folder);

    switch (c.trouble) {
    case Trouble::planted_links:
    case Trouble::linked_original:
    case Trouble::foreign_owner: {
        EXPECT_EQ(run.exit_code, 0) << run.output;
        EXPECT_EQ(read_file(victim), victim_text) << "written through a planted link";
        for (const auto& [name, entry] : expected) {
            ASSERT_TRUE(after.count(name)) << name;
            const bool is_troubled = name == Folders::troubled_file(c.command);
            if (c.trouble == Trouble::linked_original && is_troubled) {
                EXPECT_TRUE(after.at(name).link) << "the link is still a link";
                EXPECT_EQ(read_file(shared), entry.bytes) << "the original is written";
            } else {
                EXPECT_EQ(after.at(name).bytes, entry.bytes) << name;
            }
            if (c.trouble == Trouble::foreign_owner && is_troubled) {
                EXPECT_EQ(after.at(name).owner, other_user) << name;
                EXPECT_EQ(after.at(name).group, other_user) << name;
                EXPECT_EQ(after.at(name).mode & 07777, 0600u) << name;
            }
        }
        // Nothing else is left in the folder: only the planted links, untouched.
        for (const auto& [name, entry] : after)
            if (!expected.count(name)) {
                EXPECT_TRUE(before.count(name) && before.at(name) == entry) << "left: " << name;
            }
        break;
    }
    case Trouble::torn_line: {
        EXPECT_EQ(run.exit_code, 0) << run.output;
        const std::string text = read_file(troubled);
        EXPECT_EQ(text, before.at("class.jsonl").bytes + "\n" + appended_record())
            << "the record starts a line of its own";
        ResultsTally tally;
        std::vector<Diagnostic> skipped;
        read_results("class.jsonl", text, tally, skipped);
        EXPECT_EQ(tally.runs, 3);
        ASSERT_EQ(skipped.size(), 1u);
        EXPECT_EQ(skipped[0].line, 3);
        break;
    }
    default: {
        EXPECT_EQ(run.exit_code, 3) << run.output;
        const std::string cause = c.trouble == Trouble::full_disk   ? "No space left on device"
                                  : c.trouble == Trouble::immutable ? "Operation not permitted"
                                  : c.trouble == Trouble::hard_link ? "it has 2 hard links"
                                  : c.trouble == Trouble::read_only
                                      ? "Permission denied: " + troubled +
                                            " (owner 4321, group 4321, rw-r--r--) is "
                                            "not writable by nobody"
                                      : "FIFO, not a regular file";
        EXPECT_NE(run.output.find(cause), std::string::npos) << run.output;
        if (c.command != Command::append) {
            EXPECT_NE(run.output.find("; nothing was changed\n"), std::string::npos) << run.output;
        }
        EXPECT_EQ(after, before) << "before: " << names_of(before)
                                 << "\nafter:  " << names_of(after);
    }
    }
}

} // namespace

TEST(HostileWriters, EveryCommandWritesSafelyOrChangesNothing) {
    for (const WriterCase& c : writer_cases)
        if (!needs_root(c.trouble)) run_writer_case(c);
}

TEST(HostileWriters, AFullDiskAnImmutableFileAndAnotherOwnersFile) {
    if (!is_root()) GTEST_SKIP() << "needs root (a small tmpfs, chattr +i, chown to another user)";
    // Root in a container may lack the right to mount, or a temporary folder on a file system
    // without chattr: then these cases cannot be made.
    const std::string probe = make_temporary_directory();
    const bool can_mount = ::mount("tmpfs", probe.c_str(), "tmpfs", 0, "size=64k") == 0 &&
                           ::umount2(probe.c_str(), MNT_DETACH) == 0;
    write_file(probe + "/file", "");
    const bool can_chattr =
        std::system(("chattr +i " + probe + "/file 2>/dev/null").c_str()) == 0 &&
        std::system(("chattr -i " + probe + "/file").c_str()) == 0;
    fs::remove_all(probe);
    if (!can_mount || !can_chattr)
        GTEST_SKIP() << "needs root that may " << (can_mount ? "" : "mount a tmpfs ")
                     << (can_chattr ? "" : "chattr +i in " + fs::temp_directory_path().string());
    for (const WriterCase& c : writer_cases)
        if (needs_root(c.trouble)) run_writer_case(c);
}

namespace {

// ---------------------------------------------------------------------------------------------
// The readers

// A results record of one answer to question 1.1 of level_text(1, 8), as the drill writes it.
std::string one_run(const std::array<SourceLevel, level_count>& levels) {
    return run_line({answer(1, 1, hash_of(levels, 1, 1), "right")});
}

struct ReaderCase {
    const char* what;
    // Prepares base (which holds src/, the level files of 8 questions a level) and returns the
    // command's arguments.
    std::function<std::string(const std::string& base)> prepare;
    int exit_code;
    std::vector<std::string> said; // parts of the output
};

std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

} // namespace

TEST(HostileReaders, OnlyRegularFilesAreReadAndNothingOutsideIsEchoedRaw) {
    std::array<std::string, level_count> texts;
    for (int level = 1; level <= level_count; ++level) texts[level - 1] = level_text(level, 8);
    const auto levels = parse_levels(texts);
    const std::string escape_name = "class\x1B]52;c;aGk=\x07.jsonl";
    const std::vector<ReaderCase> cases = {
        {"a FIFO as a results file",
         [](const std::string& base) {
             EXPECT_EQ(::mkfifo((base + "/class.jsonl").c_str(), 0600), 0);
             return "stats " + base + "/class.jsonl --bank " + base + "/src";
         },
         3,
         {"class.jsonl: it is a FIFO, not a regular file\n"}},
        {"a device as a results file",
         [](const std::string& base) { return "stats /dev/zero --bank " + base + "/src"; },
         3,
         {"cannot read /dev/zero: it is a character device, not a regular file\n"}},
        {"a folder as a results file",
         [](const std::string& base) { return "stats " + base + " --bank " + base + "/src"; },
         3,
         {": it is a folder, not a regular file\n"}},
        {"a level file linked to a device",
         [](const std::string& base) {
             fs::remove(base + "/src/level2.txt");
             fs::create_symlink("/dev/zero", base + "/src/level2.txt");
             return "check " + base + "/src";
         },
         3,
         {"level2.txt: it is a character device, not a regular file\n"}},
        {"a FIFO as a level file",
         [](const std::string& base) {
             fs::remove(base + "/src/level3.txt");
             EXPECT_EQ(::mkfifo((base + "/src/level3.txt").c_str(), 0600), 0);
             return "check " + base + "/src";
         },
         3,
         {"level3.txt: it is a FIFO, not a regular file\n"}},
        {"a results file named with an escape sequence",
         [&](const std::string& base) {
             write_file(base + "/" + escape_name, "junk\n" + one_run(levels));
             return "stats " + quoted(base + "/" + escape_name) + " --bank " + base + "/src";
         },
         4,
         {"class\\x1B]52;c;aGk=\\x07.jsonl:1: skipped: not JSON\n"}},
        {"a bank folder named with a screen clear",
         [](const std::string& base) {
             return "pack " + base + "/src " + quoted(base + "/bank\x1B[2J");
         },
         0,
         {"bank\\x1B[2J: bank written with 8, 8, 8 and 8 questions"}},
        {"an argument with an escape sequence",
         [](const std::string& base) { return "check " + base + "/src 'more\x1B[2J'"; },
         2,
         {"The following argument was not expected: more\\x1B[2J\n"}},
        {"a question that a spreadsheet would run",
         [&](const std::string& base) {
             write_file(base + "/src/level1.txt",
                        texts[0] + "\n\nQ: =SUM(A1:A9)\nA: 45\nW: 9\nW: 0\nH: Add them.\n");
             write_file(base + "/class.jsonl", one_run(levels));
             return "stats " + base + "/class.jsonl --bank " + base + "/src --format csv";
         },
         0,
         {",'=SUM(A1:A9)\n"}},
        {"a byte-order mark before the first record",
         [&](const std::string& base) {
             write_file(base + "/class.jsonl", "\xEF\xBB\xBF" + one_run(levels));
             return "stats " + base + "/class.jsonl --bank " + base + "/src";
         },
         0,
         {"1 run: 1 answer right or wrong, and 0 too-hard presses\n"}},
        {"a run handed in twice, spaced and ordered otherwise",
         [&](const std::string& base) {
             const std::string hash = question_hash_text(hash_of(levels, 1, 1));
             write_file(base + "/class.jsonl",
                        one_run(levels) +
                            "{ \"score\": 100, \"right\": 1, \"answered\": 1.0,"
                            "  \"answers\": [ {\"target\": 0.830, \"outcome\": \"right\", "
                            "\"format\": \"Bomber\", \"hash\": \"" +
                            hash +
                            "\", \"record\": 1, \"pool\": \"QIB.hfE\", \"level\": 1} ],"
                            " \"ended_by\": \"final report\", \"end\": \"2026-12-20T13:10:00Z\","
                            " \"start\": \"2026-12-20T13:00:00Z\", \"brindlefax_results\": 1 }\n");
             return "stats " + base + "/class.jsonl --bank " + base + "/src";
         },
         0,
         {"1 run: 1 answer right or wrong, and 0 too-hard presses\n1 duplicate record left out"}},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string base = make_temporary_directory();
        Folders::write_levels(base + "/src", texts);
        const CommandRun run = run_tool(c.prepare(base));
        EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
        for (const std::string& part : c.said)
            EXPECT_NE(run.output.find(part), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find_first_of("\x1B\x07"), std::string::npos)
            << "a control character reached the terminal";
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
}

// A results file of 25 million junk lines (50 MB) with one record at its end: the record is
// counted, the first skipped lines are shown and the rest counted, in memory far below the file's
// size (the whole process, as the operating system measured it).
TEST(HostileReaders, TwentyFiveMillionJunkLinesAreCountedInLittleMemory) {
    std::array<std::string, level_count> texts;
    for (int level = 1; level <= level_count; ++level) texts[level - 1] = level_text(level, 8);
    const std::string base = make_temporary_directory();
    Folders::write_levels(base + "/src", texts);
    const std::string results = base + "/junk.jsonl";
    constexpr long long junk_lines = 25'000'000;
    {
        const std::string block(1 << 20, 'x');
        std::string lines;
        for (std::size_t i = 0; i < block.size() / 2; ++i) lines += "x\n";
        const int fd = ::open(results.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        long long written = 0;
        while (written < junk_lines) {
            const auto count =
                std::min<long long>(junk_lines - written, static_cast<long long>(lines.size() / 2));
            ASSERT_EQ(::write(fd, lines.data(), static_cast<std::size_t>(2 * count)), 2 * count);
            written += count;
        }
        const std::string record = one_run(parse_levels(texts));
        ASSERT_EQ(::write(fd, record.data(), record.size()), static_cast<ssize_t>(record.size()));
        ::close(fd);
    }

    const std::string output = base + "/output";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const std::string bank = base + "/src";
    std::vector<const char*> arguments = {tool.c_str(), "stats",      results.c_str(),
                                          "--bank",     bank.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, tool.c_str(), &actions, nullptr,
                          const_cast<char* const*>(arguments.data()), environ),
              0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    ASSERT_EQ(::wait4(pid, &status, 0, &usage), pid);
    const std::string said = read_file(output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << said.substr(0, 2000);
    constexpr long limit_kib = 100 * 1024;
    EXPECT_LT(usage.ru_maxrss, limit_kib) << "peak resident memory in KiB";
    EXPECT_NE(said.find(results + ":10: skipped: not JSON\n" + results + ": " +
                        std::to_string(junk_lines - skipped_lines_shown) + " more lines skipped\n"),
              std::string::npos)
        << said.substr(0, 2000);
    EXPECT_EQ(said.find(results + ":11:"), std::string::npos) << "only the first lines shown";
    EXPECT_NE(said.find("1 run: 1 answer right or wrong, and 0 too-hard presses\n"),
              std::string::npos)
        << said.substr(0, 2000);
    std::error_code ignored;
    fs::remove_all(base, ignored);
}
