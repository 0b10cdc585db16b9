// The real program in a pseudo-terminal on damaged question banks. Each case starts from a good
// bank, damages one thing, and checks the outcome a teacher meets: a fatal error with its message
// and exit code at the moment the damage is read, or, for a record that cannot be decoded, the
// stand-in question that the student answers before the drill goes on. Every way out leaves the
// terminal as it was, ends by exit (never by a crash signal), and is bounded by a timeout.
#include "bank/bank_format.h"
#include "support/bank_fixture.h"
#include "support/file_text.h"
#include "support/headless_run.h"
#include "support/pty_terminal.h"
#include "tools/pack/bank_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---------------------------------------------------------------------------------------------
// Damaging a bank
// ---------------------------------------------------------------------------------------------

struct Bank {
    std::string folder;
    std::string path(const std::string& name) const { return folder + "/" + name; }
    std::string pool(int level) const { return path(pool_file_name(level)); }
    std::string code_table() const { return path(code_table_file_name); }
};

void put_int16(std::string& bytes, std::size_t at, int value) {
    const auto v = static_cast<std::uint16_t>(value);
    bytes[at] = static_cast<char>(v & 0xFF);
    bytes[at + 1] = static_cast<char>(v >> 8);
}

void put_int32(std::string& bytes, std::size_t at, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void set_count(const Bank& bank, int count) {
    std::string bytes = read_file(bank.pool(1));
    put_int16(bytes, 0, count);
    write_file(bank.pool(1), bytes);
}

void cut_pool(const Bank& bank, std::size_t size) {
    std::string bytes = read_file(bank.pool(1));
    bytes.resize(size);
    write_file(bank.pool(1), bytes);
}

// Points every index entry of level 1 at position.
void set_index_entries(const Bank& bank, std::int32_t position) {
    std::string bytes = read_file(bank.pool(1));
    const int count =
        static_cast<std::uint8_t>(bytes[0]) | (static_cast<std::uint8_t>(bytes[1]) << 8);
    for (int q = 1; q <= count; ++q)
        put_int32(bytes, static_cast<std::size_t>(4 * q - 2), position);
    write_file(bank.pool(1), bytes);
}

CodeTable bank_code_table(const Bank& bank) {
    const CodeTableText parsed = parse_code_table(read_file(bank.code_table()));
    EXPECT_EQ(parsed.error_number, 0);
    return parsed.table;
}

// Packs bits least significant bit first, the way records are stored.
std::string pack_bits(const std::vector<int>& bits) {
    std::string bytes((bits.size() + 7) / 8, '\0');
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i] != 0) bytes[i / 8] = static_cast<char>(bytes[i / 8] | (1 << (i % 8)));
    return bytes;
}

// The bits of a character's code, read off its leaf's node number (below the leading 1).
std::vector<int> code_bits(const CodeTable& table, char c) {
    for (int node = 2; node <= code_table_size; ++node) {
        if (table.entries[static_cast<std::size_t>(node)] != static_cast<std::uint8_t>(c)) continue;
        std::vector<int> bits;
        for (int n = node; n > 1; n /= 2) bits.insert(bits.begin(), n % 2);
        return bits;
    }
    ADD_FAILURE() << "no code for '" << c << "'";
    return {};
}

std::string encode_text(const CodeTable& table, std::string_view text) {
    std::vector<int> bits;
    for (const char c : text) {
        const std::vector<int> code = code_bits(table, c);
        bits.insert(bits.end(), code.begin(), code.end());
    }
    return pack_bits(bits);
}

// Bits that lead from the root through inner nodes only to a node number above 3000, when the
// code leaves such a path open.
std::optional<std::vector<int>> path_out_of_table(const CodeTable& table, int node = 1) {
    for (int bit = 0; bit <= 1; ++bit) {
        const int child = 2 * node + bit;
        if (child > code_table_size) return std::vector<int>{bit};
        if (table.entries[static_cast<std::size_t>(child)] != inner_node) continue;
        if (auto rest = path_out_of_table(table, child)) {
            rest->insert(rest->begin(), bit);
            return rest;
        }
    }
    return std::nullopt;
}

// Replaces level 1's records: each of its three questions gets the same damaged record, laid one
// after another at the end of the file, so nothing readable follows any of them.
void replace_level_one_records(const Bank& bank, const std::string& record) {
    const std::vector<std::uint8_t> bytes(record.begin(), record.end());
    const std::vector<std::uint8_t> pool = pool_file_bytes({bytes, bytes, bytes});
    write_file(bank.pool(1), std::string(pool.begin(), pool.end()));
}

// The code table's lines, without their line ends.
std::vector<std::string> table_lines(const Bank& bank) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(bank.code_table()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void write_table_lines(const Bank& bank, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    write_file(bank.code_table(), text);
}

// Changes one line of the code table (1-based).
std::function<void(const Bank&)> edit_table_line(int line,
                                                 std::function<std::string(std::string)> edit) {
    return [line, edit](const Bank& bank) {
        std::vector<std::string> lines = table_lines(bank);
        auto& target = lines.at(static_cast<std::size_t>(line - 1));
        target = edit(target);
        write_table_lines(bank, lines);
    };
}

std::function<void(const Bank&)> set_table_line(int line, std::string value) {
    return edit_table_line(line, [value](const std::string&) { return value; });
}

// Moves the character code of c's pair by delta (a multiple of 256: the same low byte).
std::function<void(const Bank&)> shift_character_code(char c, int delta) {
    return [c, delta](const Bank& bank) {
        std::vector<std::string> lines = table_lines(bank);
        bool found = false;
        for (std::size_t code_line = 3; code_line < lines.size(); code_line += 2) {
            if (std::stoi(lines[code_line]) != static_cast<std::uint8_t>(c)) continue;
            lines[code_line] = std::to_string(static_cast<std::uint8_t>(c) + delta);
            found = true;
        }
        ASSERT_TRUE(found) << "no pair for '" << c << "'";
        write_table_lines(bank, lines);
    };
}

// ---------------------------------------------------------------------------------------------
// The cases
// ---------------------------------------------------------------------------------------------

// When the damage shows, and so how far the student gets.
enum class Outcome {
    stops_before_titles,      // a file that cannot be opened or a code table that cannot be used
    stops_after_instructions, // a question count that cannot be read or used
    stops_at_first_question,  // an index entry that cannot be read
    stand_in_question,        // a record that cannot be decoded: the drill goes on
    runs_normally,            // the questions read as written
};

struct DamageCase {
    std::string name;
    std::function<void(const Bank&)> damage;
    Outcome outcome;
    int exit_code = 0;   // of the stopping outcomes; 0 for the others (left by the final report)
    std::string message; // its key words, as they stand on the screen
    bool needs_unprivileged = false; // file permissions mean nothing to root: run as nobody
    bool few_characters = false;     // a bank whose code leaves part of the tree empty
};

std::ostream& operator<<(std::ostream& out, const DamageCase& c) {
    return out << c.name;
}

std::function<void(const Bank&)> remove_file(const std::string& name) {
    return [name](const Bank& bank) { std::filesystem::remove(bank.path(name)); };
}

std::function<void(const Bank&)> directory_instead_of(const std::string& name) {
    return [name](const Bank& bank) {
        std::filesystem::remove(bank.path(name));
        std::filesystem::create_directory(bank.path(name));
    };
}

std::string count_message(int count) {
    return "The question bank is damaged: QIB.hfT holds a question count of " +
           std::to_string(count) + ", outside 1..300.";
}

std::string node_message(int node) {
    return "names node " + std::to_string(node) + ", outside 1..3000";
}

const std::string stand_in_text = "This question could not be read: record ";

std::vector<DamageCase> damage_cases() {
    std::vector<DamageCase> cases;
    const auto add = [&](std::string name, std::function<void(const Bank&)> damage, Outcome outcome,
                         int exit_code = 0, std::string message = {}) -> DamageCase& {
        DamageCase c;
        c.name = std::move(name);
        c.damage = std::move(damage);
        c.outcome = outcome;
        c.exit_code = exit_code;
        c.message = std::move(message);
        return cases.emplace_back(std::move(c));
    };

    // Files that cannot be opened: met before the title screens.
    for (const char* name : {"QIB.hfT", "QIB.hfE", "QIB.hfM", "QIB.hfH", "QIBCODER"})
        add(std::string("Missing") +
                (name[3] == '.' ? std::string("Pool") + name[6] : std::string("CodeTable")),
            remove_file(name), Outcome::stops_before_titles, 2,
            std::string("Runtime error 002 at open ") + name + ".");
    add("DirectoryForAPool", directory_instead_of("QIB.hfM"), Outcome::stops_before_titles, 5,
        "Runtime error 005 at open QIB.hfM.");
    add("DirectoryForTheCodeTable", directory_instead_of("QIBCODER"), Outcome::stops_before_titles,
        5, "Runtime error 005 at open QIBCODER.");
    add(
        "PoolWithoutReadPermission", [](const Bank& bank) { ::chmod(bank.pool(2).c_str(), 0); },
        Outcome::stops_before_titles, 5, "Runtime error 005 at open QIB.hfE.")
        .needs_unprivileged = true;

    // Pools too short for their count: met after the instruction screen.
    for (std::size_t size : {0u, 1u})
        add(
            size == 0 ? "PoolOfNoBytes" : "PoolOfOneByte",
            [size](const Bank& bank) { cut_pool(bank, size); }, Outcome::stops_after_instructions,
            100, "Runtime error 100 at read QIB.hfT question count.");
    // Two bytes hold a count but no index: met when the first question is read.
    add(
        "PoolOfTwoBytes", [](const Bank& bank) { cut_pool(bank, 2); },
        Outcome::stops_at_first_question, 100, "Runtime error 100 at read QIB.hfT index entry ");

    // Counts outside 1..300, refused after the instruction screen.
    for (const auto& [name, count] : std::vector<std::pair<std::string, int>>{
             {"CountZero", 0}, {"CountMinusOne", -1}, {"Count301", 301}, {"Count32767", 32767}})
        add(
            name, [count = count](const Bank& bank) { set_count(bank, count); },
            Outcome::stops_after_instructions, bank_data_error_exit_code, count_message(count));

    // The count and half of the first index entry.
    add(
        "IndexCutShort", [](const Bank& bank) { cut_pool(bank, 4); },
        Outcome::stops_at_first_question, 100, "Runtime error 100 at read QIB.hfT index entry ");

    // Index entries that locate no record, and records that do not decode: stand-ins.
    for (const auto& [name, position] :
         std::vector<std::pair<std::string, std::int32_t>>{{"IndexEntriesNegative", -1},
                                                           {"IndexEntriesMostNegative", INT32_MIN},
                                                           {"IndexEntriesPastTheEnd", 1000000},
                                                           {"IndexEntriesIntoTheIndex", 2}})
        add(
            name, [position = position](const Bank& bank) { set_index_entries(bank, position); },
            Outcome::stand_in_question);
    add(
        "RecordsWithoutSeparators",
        [](const Bank& bank) {
            const CodeTable table = bank_code_table(bank);
            replace_level_one_records(
                bank, encode_text(table, "Level 1 question 1 right 1.1 wrong 1.1 a hint 1.1"));
        },
        Outcome::stand_in_question);
    add(
        "RecordsOfGarbageBits",
        [](const Bank& bank) {
            std::string garbage(96, '\0');
            std::uint32_t x = 2463534242u; // xorshift: the same garbage every run
            for (char& byte : garbage) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                byte = static_cast<char>(x & 0xFF);
            }
            replace_level_one_records(bank, garbage);
        },
        Outcome::stand_in_question);
    add(
        "RecordsWalkingPastNode3000",
        [](const Bank& bank) {
            const CodeTable table = bank_code_table(bank);
            const auto path = path_out_of_table(table);
            ASSERT_TRUE(path) << "the code of this bank leaves no node empty";
            // A few characters first, so the walk leaves the table mid-record.
            std::vector<int> bits;
            for (const char c : std::string("abc ab")) {
                const std::vector<int> code = code_bits(table, c);
                bits.insert(bits.end(), code.begin(), code.end());
            }
            bits.insert(bits.end(), path->begin(), path->end());
            replace_level_one_records(bank, pack_bits(bits));
        },
        Outcome::stand_in_question)
        .few_characters = true;

    // The code table. Empty: no pairs, every node stays inner, so every record walks out of the
    // table and every question is the stand-in.
    add(
        "CodeTableEmpty", [](const Bank& bank) { write_file(bank.code_table(), ""); },
        Outcome::stand_in_question);
    add("PairCountWithLettersAttached",
        edit_table_line(2, [](std::string line) { return line + "abc"; }),
        Outcome::stops_before_titles, 106, "Runtime error 106 at read QIBCODER line 2.");
    add("FirstLineNotANumber", set_table_line(1, "first"), Outcome::stops_before_titles, 106,
        "Runtime error 106 at read QIBCODER line 1.");
    add("NodeNumberWithLettersAttached",
        edit_table_line(5, [](std::string line) { return line + "x"; }),
        Outcome::stops_before_titles, 106, "Runtime error 106 at read QIBCODER line 5.");
    add("PairCountFollowedByText",
        edit_table_line(2, [](std::string line) { return line + " abc"; }), Outcome::runs_normally);
    add(
        "MorePairsCountedThanGiven",
        [](const Bank& bank) {
            std::vector<std::string> lines = table_lines(bank);
            lines[1] = std::to_string(std::stoi(lines[1]) + 1);
            write_table_lines(bank, lines);
        },
        Outcome::stops_before_titles, bank_data_error_exit_code,
        "names node 0, outside 1..3000 (node 0: the file ends before its pairs).");
    for (const auto& [name, node] : std::vector<std::pair<std::string, int>>{
             {"NodeNumberZero", 0}, {"NodeNumberMinusFive", -5}, {"NodeNumber3001", 3001}})
        add(name, set_table_line(3, std::to_string(node)), Outcome::stops_before_titles,
            bank_data_error_exit_code, node_message(node));
    add("CharacterCodeNegative", shift_character_code('L', -256), Outcome::runs_normally);
    add("CharacterCodeAbove255", shift_character_code('e', 512), Outcome::runs_normally);
    add(
        "CodeTableWithCrLfLineEnds",
        [](const Bank& bank) {
            std::string text;
            for (const char c : read_file(bank.code_table())) {
                if (c == '\n') text += '\r';
                text += c;
            }
            write_file(bank.code_table(), text);
        },
        Outcome::runs_normally);
    add(
        "CodeTableWithoutAFinalLineEnd",
        [](const Bank& bank) {
            std::string text = read_file(bank.code_table());
            ASSERT_EQ(text.back(), '\n');
            text.pop_back();
            write_file(bank.code_table(), text);
        },
        Outcome::runs_normally);
    return cases;
}

// ---------------------------------------------------------------------------------------------
// Driving the program
// ---------------------------------------------------------------------------------------------

// The screen's rows run together, so a message that wrapped past column 80 reads whole.
std::string flat_screen(PtyTerminal& term) {
    std::string text;
    for (int row = 1; row <= term.rows; ++row) text += pty_row_text(term, row);
    return text;
}

// Digit of the choice row that shows text, empty when none does.
std::string digit_of_choice(PtyTerminal& term, std::string_view text) {
    for (int row = 1; row <= term.rows; ++row) {
        const std::string line = pty_row_trimmed(term, row);
        if (line.size() > 3 && line.substr(1, 2) == ": " && line.substr(3) == text)
            return line.substr(0, 1);
    }
    return {};
}

std::array<std::vector<Question>, 4> few_character_questions() {
    std::array<std::vector<Question>, 4> levels;
    for (auto& level : levels)
        for (const char* text : {"abc", "cab", "bca"}) {
            Question q;
            q.text = text;
            q.choices[1] = "a b";
            q.choices[2] = "b c";
            q.choices[3] = "c a";
            q.hint = "ab ba";
            level.push_back(q);
        }
    return levels;
}

// From the main menu: the final report ends the run with exit code 0.
void leave_by_the_final_report(PtyTerminal& term) {
    pty_send(term, "X");
    ASSERT_TRUE(pty_wait_for_text(term, "Your AVERAGE percentage SCORE was"))
        << pty_screen_dump(term);
    pty_send(term, " ");
    ASSERT_TRUE(pty_wait_for_text(term, "see easier material")) << pty_screen_dump(term);
    pty_send(term, " ");
}

constexpr const char* setpriv_path = "/usr/bin/setpriv";

// True when a user other than the owner may run the program: every folder on its path can be
// searched by others, and the file executed by them.
bool others_can_run(const std::filesystem::path& program) {
    for (std::filesystem::path p = program; !p.empty(); p = p.parent_path()) {
        struct stat status {};
        if (::stat(p.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) return false;
        if (p == p.parent_path()) break;
    }
    return true;
}

// Lets another user into the bank folder and read its files.
void open_to_everyone(const Bank& bank) {
    namespace fs = std::filesystem;
    fs::permissions(bank.folder, fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
    for (const auto& entry : fs::directory_iterator(bank.folder))
        fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write |
                                          fs::perms::group_read | fs::perms::others_read);
}

class DamagedBank : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedBank, EndsAsDocumentedWithTheTerminalRestored) {
    const DamageCase& c = GetParam();
    // Root reads a file whatever its permissions, so as root the program runs as nobody.
    const bool as_nobody = c.needs_unprivileged && ::geteuid() == 0;
    if (as_nobody && (::access(setpriv_path, X_OK) != 0 || !others_can_run(BRINDLEFAX_BINARY)))
        GTEST_SKIP() << "running as root, which reads a file whatever its permissions, and the "
                        "program cannot be run as nobody here ("
                     << setpriv_path << " missing, or the build folder closed to others)";

    const Bank bank{make_temporary_directory()};
    write_test_bank(bank.folder,
                    c.few_characters ? few_character_questions() : simple_questions(3));
    if (as_nobody) open_to_everyone(bank);
    c.damage(bank);
    if (HasFatalFailure()) return;

    PtyOptions options;
    options.working_directory = bank.folder;
    if (as_nobody)
        options.arguments = {setpriv_path, "--reuid=65534", "--regid=65534", "--clear-groups",
                             BRINDLEFAX_BINARY};
    auto term = pty_start(options);
    ASSERT_TRUE(term);

    switch (c.outcome) {
    case Outcome::stops_before_titles:
        break;
    case Outcome::stops_after_instructions:
        ASSERT_TRUE(pty_wait_for_text(*term, "VARIABLE DIFFICULTY")) << pty_screen_dump(*term);
        pty_send(*term, " ");
        ASSERT_TRUE(pty_wait_for_text(*term, "DIFFICULTY is ADJUSTED")) << pty_screen_dump(*term);
        pty_send(*term, " ");
        break;
    case Outcome::stops_at_first_question:
        ASSERT_TRUE(pty_go_to_main_menu(*term)) << pty_screen_dump(*term);
        pty_send(*term, "M");
        break;
    case Outcome::stand_in_question: {
        ASSERT_TRUE(pty_go_to_main_menu(*term)) << pty_screen_dump(*term);
        pty_send(*term, "M");
        // Level 1 comes first, and every one of its records is damaged.
        ASSERT_TRUE(pty_wait_for_text(*term, stand_in_text)) << pty_screen_dump(*term);
        ASSERT_TRUE(pty_wait_for_text(*term, "3: ")) << pty_screen_dump(*term);
        const std::string right = digit_of_choice(*term, "The question bank is damaged");
        ASSERT_FALSE(right.empty()) << pty_screen_dump(*term);
        EXPECT_FALSE(digit_of_choice(*term, "The question was read").empty());
        EXPECT_FALSE(digit_of_choice(*term, "There is no question").empty());
        pty_send(*term, right);
        // The result screen shows the stand-in's hint; a key leads on to the next question.
        ASSERT_TRUE(pty_wait_for_text(*term, "The question bank needs repair"))
            << pty_screen_dump(*term);
        pty_send(*term, " ");
        ASSERT_TRUE(pty_wait_for_text(*term, "Please enter choice 1, 2 or 3"))
            << pty_screen_dump(*term);
        pty_send(*term, "#");
        ASSERT_TRUE(pty_wait_for_row_text(*term, 25, "Please enter your choice"))
            << pty_screen_dump(*term);
        leave_by_the_final_report(*term);
        break;
    }
    case Outcome::runs_normally: {
        ASSERT_TRUE(pty_go_to_main_menu(*term)) << pty_screen_dump(*term);
        pty_send(*term, "M");
        ASSERT_TRUE(pty_wait_for_text(*term, "Please enter choice 1, 2 or 3"))
            << pty_screen_dump(*term);
        ASSERT_TRUE(pty_wait_for_text(*term, "3: ")) << pty_screen_dump(*term);
        // A level 1 question, every character as written.
        const std::string screen = pty_screen_dump(*term);
        const std::size_t at = screen.find("Level 1 question ");
        ASSERT_NE(at, std::string::npos) << screen;
        const std::string number = screen.substr(at + 17, 1);
        EXPECT_FALSE(digit_of_choice(*term, "right 1." + number).empty()) << screen;
        EXPECT_FALSE(digit_of_choice(*term, "wrong 1." + number + " a").empty()) << screen;
        EXPECT_EQ(screen.find(stand_in_text), std::string::npos) << screen;
        pty_send(*term, "#");
        ASSERT_TRUE(pty_wait_for_row_text(*term, 25, "Please enter your choice"))
            << pty_screen_dump(*term);
        leave_by_the_final_report(*term);
        break;
    }
    }
    if (HasFatalFailure()) return;

    ASSERT_TRUE(pty_wait_for_exit(*term)) << "still running:\n" << pty_screen_dump(*term);
    EXPECT_EQ(pty_exit_signal(*term), 0);
    EXPECT_EQ(pty_exit_code(*term), c.exit_code) << pty_screen_dump(*term);
    if (!c.message.empty()) {
        EXPECT_NE(flat_screen(*term).find(c.message), std::string::npos)
            << "expected: " << c.message << "\n"
            << pty_screen_dump(*term);
    }
    if (c.outcome == Outcome::stops_before_titles) {
        EXPECT_EQ(term->output_log.find("VARIABLE DIFFICULTY"), std::string::npos);
    }
    if (c.outcome != Outcome::stand_in_question) {
        EXPECT_EQ(term->output_log.find(stand_in_text), std::string::npos);
    }
    EXPECT_TRUE(same_terminal_modes(pty_modes(*term), term->modes_before))
        << "before: " << describe_terminal_modes(term->modes_before)
        << "\nafter:  " << describe_terminal_modes(pty_modes(*term));
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedBank, ::testing::ValuesIn(damage_cases()),
                         [](const ::testing::TestParamInfo<DamageCase>& param_info) {
                             return param_info.param.name;
                         });

} // namespace
