// brindlefax-bank: packs question source files into the drill's question bank, unpacks a bank
// back into source, checks source files, imports and exports questions as GIFT and Aiken, levels
// the questions by the drill's results records, and finds the question behind a learning
// platform's interaction id.

#include "bank/bank_format.h"
#include "bank/question_hash.h"
#include "files/file_read.h"
#include "files/file_write.h"
#include "files/shown_name.h"
#include "tools/interchange/interchange.h"
#include "tools/pack/bank_writer.h"
#include "tools/pack/source_folder.h"
#include "tools/results/results_stats.h"
#include "tools/source/bank_source.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>

namespace {

constexpr int exit_ok = 0;
constexpr int exit_source_errors = 1;
constexpr int exit_usage = 2;
constexpr int exit_file_trouble = 3;
constexpr int exit_some_skipped = 4;

// An import of a file that is mostly not questions lists this many and counts the rest.
constexpr std::size_t skipped_questions_shown = 200;

// Help texts fit an 80-column terminal: each paragraph (lines not starting with a space) is
// refilled to help_width; an indented line is kept as it is.
constexpr std::size_t help_width = 79;

std::string wrapped(const std::string& text) {
    std::string out, line;
    const auto end_line = [&] {
        if (!line.empty()) out += line + "\n";
        line.clear();
    };
    std::istringstream in(text);
    for (std::string source_line; std::getline(in, source_line);) {
        if (source_line.empty() || source_line.front() == ' ') {
            end_line();
            out += source_line + "\n";
            continue;
        }
        std::istringstream words(source_line);
        for (std::string word; words >> word;) {
            if (!line.empty() && line.size() + 1 + word.size() > help_width) end_line();
            line += (line.empty() ? "" : " ") + word;
        }
    }
    end_line();
    if (!text.empty() && text.back() != '\n' && !out.empty()) out.pop_back();
    return out;
}

constexpr const char* overview = R"(brindlefax-bank: the question bank of the Brindlefax drill.

Source: UTF-8 files level1.txt .. level4.txt (level 1 easiest). A line starting with # is a
comment; questions are separated by blank lines. Each question is a block of tagged lines,
the tag followed by one space that is not part of the text:
  Q: a line of the question text (repeat for more lines; further spaces are
     indentation)
  A: the right answer (once)
  W: a wrong answer (exactly twice)
  H: a line of the hint (repeat for more lines)
Trailing spaces are dropped. Line breaks of Q: and H: become the drill's line-break marks.
A bank of another subject names it in a comment "# subject: NAME" at the top of level1.txt,
before its first question; the drill shows it in place of operating systems. A file
exercises.txt beside the level files gives the exercises that the completion screens suggest
in place of the shipped ones: each as the screen shows it (78 characters a line, 18 lines,
40 exercises at most), a blank line between two, # lines comments. A bank of another subject
without them shows one line there instead. check and pack say the subject and the exercises
they found.

Bank: QIBCODER (the code table) and QIB.hfT, QIB.hfE, QIB.hfM, QIB.hfH (levels 1 to 4),
QIBSUBJECT when the source names a subject, and QIBEXERCISES when it has exercises.txt.

Limits: characters of code page 437 only; no "@" or "`" anywhere; no upper-case Z in Q: or
H: lines (Z is the line-break mark): write "at", an apostrophe and a lower-case z instead; question text 251 characters, hint 247 (line breaks
counting); a choice 77 characters on one line; 1 to 300 questions a level; no question text
twice in a level; a subject of 1 to 34 characters. Warnings: a question too long for a game's screen (18 line breaks for
multiple choice, 3 Bomber, 5 RaceCar, 2 Dezide Ziz Izaz), a line wider than 80 columns, a
choice over 68 characters.

Exit codes: 0 done; 1 the source has errors (or breaks a --strict rule), or question found no
question of the hash; 2 bad command line;
3 a file could not be read or written, or a bank to unpack is damaged; 4 import skipped some
questions, or stats skipped some lines of the results files.

The drill itself stops with exit code 65 when a bank's question count is outside 1..300 or
its code table names a node outside 1..3000.

The tool reads no environment variables; the banks and sources are the folders named on its
command line. brindlefax --help tells where the drill looks for its bank.)";

constexpr const char* strict_rules = R"(

--strict adds the bank's quality rules, each an error: question text at most 2 lines of at
most 79 characters; each choice at most 60 characters; hint at most 3 lines, the first at
most 68 characters, the others 78; the right answer the strictly longest choice in at most
40 % of a level's questions; no choice saying "all of the above", "none of the above",
"both", "neither", "a and b" or "all of these"; no question text twice in the bank; 75 to
300 questions a level; every question directly after a comment "# area: NAME", NAME one of
the bank's areas: for a bank of another subject those its own # area: lines name, for one on
operating systems (no subject line) the fifteen below; each level touching two thirds of them
(10 of the fifteen) and each area with 12 questions in the bank; and every warning counts as
an error.

It also lists possible give-aways, as warnings that stay warnings: a hint saying a word of
the right answer that the question and both wrong answers lack; a right answer that is the
only choice sharing a word with the question; a hint saying "not the X" of a wrong answer's
word, or speaking of "the other two". Words match ignoring case and the endings -s, -es,
-ed, -ing, -ment; words under 3 letters and common ones are skipped. Once a reviewer has
judged a question fair, a comment "# giveaway: ok" (a reason may follow) among the comment
lines directly above it silences these.

Areas of operating systems: )";

// Parses the four level files; every diagnostic goes to stderr.
std::array<SourceLevel, level_count> read_sources(const std::string& directory, bool strict,
                                                  std::vector<Diagnostic>& diagnostics) {
    std::array<SourceLevel, level_count> levels = read_level_files(directory, diagnostics);
    if (strict) {
        for (Diagnostic& d : diagnostics) d.error = true;
        check_strict(levels, diagnostics);
        check_giveaways(levels, diagnostics);
    }
    for (const Diagnostic& d : diagnostics) std::cerr << diagnostic_text(d) << "\n";
    return levels;
}

// Replaces the files in folder (created when missing) all together, or none; a folder made for
// them goes again when they cannot be written.
void write_into_folder(const std::string& folder, const std::vector<FileChange>& changes) {
    std::vector<std::string> created;
    if (auto trouble = create_folders(folder, created)) throw FileTrouble{*trouble};
    if (auto trouble = replace_files(changes)) {
        remove_created_folders(created);
        throw FileTrouble{*trouble};
    }
}

int check(const std::string& source, bool strict) {
    std::vector<Diagnostic> diagnostics;
    const auto levels = read_sources(source, strict, diagnostics);
    std::vector<Diagnostic> exercise_diagnostics;
    const Exercises exercises = read_exercises_file(source, exercise_diagnostics);
    for (Diagnostic& d : exercise_diagnostics) {
        if (strict) d.error = true;
        std::cerr << diagnostic_text(d) << "\n";
        diagnostics.push_back(std::move(d));
    }
    if (has_errors(diagnostics)) return exit_source_errors;
    std::size_t total = 0;
    for (const SourceLevel& level : levels) total += level.questions.size();
    const auto warnings = std::count_if(diagnostics.begin(), diagnostics.end(),
                                        [](const Diagnostic& d) { return !d.error; });
    std::cout << shown_name(source) << ": " << total << " questions, no errors";
    if (warnings > 0) std::cout << ", " << warnings << (warnings == 1 ? " warning" : " warnings");
    std::cout << "; " << bank_subject_summary(levels[0].subject, exercises) << "\n";
    return exit_ok;
}

int pack(const std::string& source, const std::string& output) {
    return pack_source_folder(source, output, std::cerr, &std::cout);
}

// A source file cannot hold control characters (pack refuses them), so a bank whose questions
// hold one cannot be unpacked into source that packs again.
void refuse_control_characters(const Question& q, const std::string& record) {
    const std::pair<const char*, const std::string*> fields[] = {
        {"question text", &q.text},
        {"right answer", &q.choices[1]},
        {"first wrong answer", &q.choices[2]},
        {"second wrong answer", &q.choices[3]},
        {"hint", &q.hint}};
    for (const auto& [name, text] : fields)
        for (const char c : *text) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x20 && byte != 0x7F) continue;
            char code[8];
            std::snprintf(code, sizeof code, "0x%02X", byte);
            throw FileTrouble{record + ": its " + name + " holds the control character " + code +
                              ", which a source file cannot hold; nothing was written"};
        }
}

std::vector<Question> read_pool(const std::filesystem::path& path, const CodeTable& table) {
    const std::string name = path.filename().string();
    const std::string bytes = read_whole_file(path);
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    if (bytes.size() < 2) throw FileTrouble{name + ": shorter than its question count"};
    const auto count =
        static_cast<std::int16_t>(static_cast<std::uint16_t>(byte(0) | byte(1) << 8));
    if (count < 1 || count > max_questions_per_level)
        throw FileTrouble{name + ": question count " + std::to_string(count) +
                          " is outside 1..300"};
    std::vector<Question> questions;
    for (int q = 1; q <= count; ++q) {
        const std::size_t entry = 4 * static_cast<std::size_t>(q) - 2;
        if (entry + 4 > bytes.size())
            throw FileTrouble{name + ": the index ends before entry " + std::to_string(q)};
        const auto position =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(byte(entry)) |
                                      static_cast<std::uint32_t>(byte(entry + 1)) << 8 |
                                      static_cast<std::uint32_t>(byte(entry + 2)) << 16 |
                                      static_cast<std::uint32_t>(byte(entry + 3)) << 24);
        const std::string record = name + " record " + std::to_string(q);
        if (position < 2 + 4 * count || static_cast<std::size_t>(position) >= bytes.size())
            throw FileTrouble{record + ": its index entry points outside the record area"};
        const std::size_t available = std::min<std::size_t>(
            record_buffer_size, bytes.size() - static_cast<std::size_t>(position));
        const DecodedRecord decoded = decode_record_bytes(
            table, reinterpret_cast<const std::uint8_t*>(bytes.data()) + position, available);
        if (!decoded.well_formed) throw FileTrouble{record + ": cannot be decoded"};
        refuse_control_characters(decoded.question, record);
        questions.push_back(decoded.question);
    }
    return questions;
}

// The questions of the bank in BANK_DIR, level by level, its subject and its exercises.
struct BankQuestions {
    std::array<std::vector<Question>, level_count + 1> levels;
    std::string subject;
    Exercises exercises;
};

BankQuestions read_bank(const std::string& bank) {
    const std::filesystem::path directory(bank);
    const CodeTableText parsed =
        parse_code_table(read_whole_file(directory / code_table_file_name));
    if (parsed.error_number != 0)
        throw FileTrouble{std::string(code_table_file_name) + ":" +
                          std::to_string(parsed.bad_line) + ": not a whole number"};
    if (parsed.ends_before_pair)
        throw FileTrouble{std::string(code_table_file_name) + ": the file ends before pair " +
                          std::to_string(parsed.bad_pair) + " of the " +
                          std::to_string(parsed.pair_count) +
                          " it counts: it is cut short or damaged"};
    if (parsed.bad_pair != 0)
        throw FileTrouble{std::string(code_table_file_name) + ": pair " +
                          std::to_string(parsed.bad_pair) + " names node " +
                          std::to_string(parsed.bad_node) + ", outside 1..3000"};
    std::error_code missing;
    const std::string subject =
        std::filesystem::is_regular_file(directory / subject_file_name, missing)
            ? parse_subject(read_whole_file(directory / subject_file_name))
            : std::string();
    const Exercises exercises =
        std::filesystem::is_regular_file(directory / exercises_file_name, missing)
            ? parse_exercises(read_whole_file(directory / exercises_file_name))
            : Exercises{};
    BankQuestions read{{}, subject, exercises};
    for (int level = 1; level <= level_count; ++level)
        read.levels[static_cast<std::size_t>(level)] =
            read_pool(directory / pool_file_name(level), parsed.table);
    return read;
}

int unpack(const std::string& bank, const std::string& output) {
    const BankQuestions read = read_bank(bank);
    std::array<std::string, level_count + 1> texts;
    for (int level = 1; level <= level_count; ++level)
        texts[static_cast<std::size_t>(level)] =
            level_source_text(level, read.levels[static_cast<std::size_t>(level)],
                              level == 1 ? std::string_view(read.subject) : std::string_view());
    std::vector<FileChange> changes;
    for (int level = 1; level <= level_count; ++level)
        changes.push_back(
            {(std::filesystem::path(output) / ("level" + std::to_string(level) + ".txt")).string(),
             texts[static_cast<std::size_t>(level)]});
    // An exercises.txt left in the folder by an earlier unpack goes when this bank has none.
    const std::string exercises_text = exercises_source_text(read.exercises);
    changes.push_back(
        {(std::filesystem::path(output) / exercises_source_name).string(),
         read.exercises.empty() ? std::nullopt : std::optional<std::string_view>(exercises_text)});
    write_into_folder(output, changes);
    return exit_ok;
}

constexpr const char* import_help = R"(Append the questions of FILE to the level files of SRC_DIR
(creating the folder and files as needed), then check the level files as check does.

GIFT: multiple-choice questions {=right ~wrong ~wrong} with one right and two or more wrong
answers are taken. Of more than two wrong answers two are kept: the first two in the file, or
where weights (~%-50%wrong) set them apart, the two least penalised, the closest mistakes; an
answer of partial credit (~%50%) is not wrong and never kept. Each answer dropped is listed on
stderr as FILE:line: dropped:, naming the level file and line where its question now stands,
so that it can go there in place of a kept one. The hint is the general feedback (####text inside the braces), else --hint;
an answer's own feedback (=right#text) is dropped, because the drill shows the hint before the
student answers. ::title:: and // comment lines are ignored. $CATEGORY: lines whose last part
is level1..level4 or trivial, easy, medium, hard (any case) set the level of the questions
after them; other questions get --level. Escapes \: \# \= \{ \} \~ \\ are honoured and \n is a
line break. A line break in the file itself is a space. Text after the answer block stays in
the question, with _____ where the block was. [plain] and [moodle] texts are taken as they are;
[html] and [markdown] texts have their markup removed: HTML tags dropped (<br> and block tags
such as <p> become line breaks), entities decoded, spaces collapsed; Markdown emphasis, code
marks, link targets and heading marks dropped.

Aiken: question lines, then choices "A. text" or "A) text", then "ANSWER: X"; three choices
or more (the first two wrong ones kept, the others listed as dropped); the level from --level
and the hint from --hint, both required.

Every question not taken is listed on stderr as FILE:line: skipped: reason: other question
types (true/false, short answer, matching, numerical, essay, description), fewer than two
wrong answers or more than one right one, a right answer of partial credit (=%50%), no level,
no hint, a text that breaks the bank's limits or uses
a character outside code page 437, "@", "`" or an upper-case Z in the text or hint, or a
question text its level already has. The rest is still imported. When no question has the shape
of the format (no answer block in braces for GIFT, no choice or ANSWER: line for Aiken), one
line says the file does not look like that format and names the other one.

Exit 0 all imported, 4 some skipped, 1 the level files have errors after the import (wins
over 4), 2 usage, 3 a file cannot be read or written.)";

int import_questions(const std::string& format, const std::string& file, const std::string& into,
                     const ImportSettings& settings) {
    if (format == "aiken" && (!settings.level || !settings.hint)) {
        std::cerr << "brindlefax-bank: import --from aiken needs --level and --hint\n";
        return exit_usage;
    }
    const std::string text = read_whole_file(file);
    const InterchangeRead read =
        format == "gift" ? read_gift(file, text, settings) : read_aiken(file, text, settings);
    const auto level_path = [&](int level) {
        return std::filesystem::path(into) / ("level" + std::to_string(level) + ".txt");
    };
    std::array<std::optional<std::string>, level_count + 1> existing;
    for (int level = 1; level <= level_count; ++level)
        if (std::filesystem::exists(level_path(level)))
            existing[static_cast<std::size_t>(level)] = read_whole_file(level_path(level));
    const ImportPlan plan = plan_import(read, existing);
    // A file of the other format would give a reason for every question; one line says why.
    // Nothing is taken from it, so the folder is left as it is and the line stands alone.
    if (read.not_this_format) {
        std::cerr << shown_name(file) << ": " << *read.not_this_format << "\n";
        return exit_some_skipped;
    }
    for (std::size_t i = 0; i < plan.skipped.size() && i < skipped_questions_shown; ++i)
        std::cerr << skipped_text(plan.skipped[i]) << "\n";
    if (plan.skipped.size() > skipped_questions_shown)
        std::cerr << shown_name(file) << ": " << plan.skipped.size() - skipped_questions_shown
                  << " more questions skipped\n";
    for (std::size_t i = 0; i < plan.dropped.size() && i < skipped_questions_shown; ++i)
        std::cerr << dropped_text(plan.dropped[i]) << "\n";
    if (plan.dropped.size() > skipped_questions_shown)
        std::cerr << shown_name(file) << ": " << plan.dropped.size() - skipped_questions_shown
                  << " more answers dropped\n";

    std::vector<FileChange> changes;
    for (int level = 1; level <= level_count; ++level)
        if (const auto& new_text = plan.level_texts[static_cast<std::size_t>(level)])
            changes.push_back({level_path(level).string(), *new_text});
    write_into_folder(into, changes);

    // The checks of check; a level file not there yet is only noted, as an import may fill
    // the levels one at a time.
    std::vector<Diagnostic> diagnostics;
    std::string missing;
    for (int level = 1; level <= level_count; ++level) {
        if (!std::filesystem::exists(level_path(level))) {
            missing += (missing.empty() ? "" : ", ") + level_path(level).filename().string();
            continue;
        }
        parse_level_source(level_path(level).string(), level, read_whole_file(level_path(level)),
                           diagnostics);
    }
    for (const Diagnostic& d : diagnostics) std::cerr << diagnostic_text(d) << "\n";
    int imported = 0;
    for (const int count : plan.imported) imported += count;
    std::cout << shown_name(file) << ": " << imported << " imported into " << shown_name(into)
              << ", " << plan.skipped.size() << " skipped\n";
    if (!missing.empty())
        std::cout << shown_name(into) << ": " << missing
                  << " not there yet; pack needs all four levels\n";
    if (has_errors(diagnostics)) return exit_source_errors;
    return plan.skipped.empty() ? exit_ok : exit_some_skipped;
}

int export_bank(const std::string& source, const std::string& file) {
    std::vector<Diagnostic> diagnostics;
    const auto levels = read_sources(source, false, diagnostics);
    if (has_errors(diagnostics)) return exit_source_errors;
    if (auto trouble = replace_file(file, gift_of_bank(levels))) throw FileTrouble{*trouble};
    return exit_ok;
}

constexpr const char* stats_help = R"(Question statistics from the drill's results files (the
JSON Lines that the drill appends to the file named by BRINDLEFAX_RESULTS), against the level
files of --bank SOURCE_DIR.

Per question: answers (right or wrong; too-hard presses are counted apart and are not answers),
the share right, and its difficulty with a standard error, estimated from all answers together
with an ability per run (marginal maximum likelihood; a student of ability a answers a question
of difficulty d and discrimination s right with chance g + (1-g)/(1+exp(s(d-a))), g the chance
of a right guess, estimated for all questions between 0 and 1/3, and s each question's own,
log-normal around 1). Difficulties are in logits, higher is harder, 0 the mean question; a
standard error of 0.5 or more means the difficulty is not known to within a level yet. The
share right alone misleads, as the drill moves the level after every answer and the abler
students answer the upper levels. Runs all right or all wrong on the questions with a
difficulty are counted apart. Questions are listed farthest outside their level first; a legend
above the table says what each column means.

Each boundary between two levels lies midway between their median difficulties (from questions
with at least 20 answers, 5 a level). A move of one level is suggested for a question with at
least 20 answers whose difficulty lies beyond the boundary with the neighbouring level by more
than two standard errors. A line above the table says why no move can be judged (one run,
answers at one level only, none matching the bank, too few answers). Answers given at another
level (before a move) count for the difficulty and are listed apart. A record of a run already
read (files that overlap, or the same run spaced or ordered otherwise) is counted once.

Answers are matched to questions by a content hash (FNV-1a 64 over the question text, the right
answer and the two wrong answers, code page 437, each followed by a zero byte; not the hint),
so a question moved to another level keeps its answers. Answers whose hash matches no question
of the bank (the question was changed or removed) are reported apart, with the level and record
number they were asked under. Questions never asked are listed. A line that is not a complete
results record (or not JSON) is reported on stderr as FILE:LINE: skipped: reason (the first ten
of each file; the rest are counted), and the rest is still read. A text cell of the CSV that a
spreadsheet would take for a formula begins with an apostrophe.

--apply moves each suggested question, with the comment lines directly above it, from its
level file to the end of the other level's file, then checks the level files as check does.
Review the change with diff before packing.

Exit 0 done, 1 the level files have errors (after --apply), 2 usage, 3 a file cannot be read or
written, 4 some lines of the results files were skipped (the statistics are still written).)";

int stats(const std::vector<std::string>& results, const std::string& source, bool csv,
          bool apply) {
    std::vector<Diagnostic> diagnostics;
    const auto levels = read_sources(source, false, diagnostics);
    if (has_errors(diagnostics)) return exit_source_errors;
    ResultsTally tally;
    SkippedLines skipped;
    for (const std::string& file : results)
        if (auto trouble = read_results_file(file, tally, skipped)) throw FileTrouble{*trouble};
    for (const Diagnostic& d : skipped.shown)
        std::cerr << shown_name(d.file) << ":" << d.line << ": skipped: " << d.message << "\n";
    for (const SkippedLines::More& more : skipped.more)
        std::cerr << shown_name(more.file) << ": "
                  << count_of(more.lines, "more line", "more lines") << " skipped\n";
    const StatsReport report = question_stats(levels, tally);
    std::cout << (csv ? stats_csv(report) : stats_table(report));
    if (apply) {
        std::vector<QuestionMove> moves;
        for (const QuestionStats& s : report.asked)
            if (s.move_to) moves.push_back({s.level, s.line, *s.move_to});
        const auto level_path = [&](int level) {
            return std::filesystem::path(source) / ("level" + std::to_string(level) + ".txt");
        };
        // A byte-order mark stays at the start of its file, whatever moves.
        std::array<std::string, level_count> texts;
        std::array<bool, level_count> marked{};
        for (std::size_t i = 0; i < level_count; ++i) {
            const std::string text = read_whole_file(level_path(static_cast<int>(i) + 1));
            texts[i] = without_byte_order_mark(text);
            marked[i] = texts[i].size() != text.size();
        }
        auto moved = apply_moves(texts, moves);
        std::vector<FileChange> changes;
        for (std::size_t i = 0; i < level_count; ++i) {
            if (moved[i] == texts[i]) continue;
            if (marked[i]) moved[i].insert(0, "\xEF\xBB\xBF");
            changes.push_back({level_path(static_cast<int>(i) + 1).string(), moved[i]});
        }
        if (auto trouble = replace_files(changes)) throw FileTrouble{*trouble};
        (csv ? std::cerr : std::cout)
            << shown_name(source) << ": "
            << count_of(static_cast<std::int64_t>(moves.size()), "question", "questions")
            << " moved\n";
        // The CSV on stdout stays a table of its own: check's summary goes to stderr with it.
        std::cout.flush();
        std::streambuf* const table_output = csv ? std::cout.rdbuf(std::cerr.rdbuf()) : nullptr;
        const int checked = check(source, false);
        if (table_output != nullptr) std::cout.rdbuf(table_output);
        if (checked != exit_ok) return checked;
    }
    return skipped.shown.empty() ? exit_ok : exit_some_skipped;
}

constexpr const char* question_help = R"(Print the question a learning platform's interaction
stands for, from FOLDER: a bank (QIBCODER and the pools, as packed into the SCORM packages) or
the source folder it was packed from (level1.txt .. level4.txt, record N the Nth question of
its level file).

WHAT is the interaction's id, as the platform's report of answers shows it (the pool with its
dot as an underscore, the record number and the question's hash): QIB_hfE-17-0123456789abcdef.
Or the pool and record of a results record, and its hash when it is to be checked: QIB.hfE 17
[0123456789abcdef] (the pool as QIB.hfE, QIB_hfE or its level 1..4).

Printed: the pool, record and level, the question's text, its choices as the platform names
them (a the right answer, b and c the two wrong ones in the order of the level file) and its
hint. The hash is checked: when the record now holds another question (the questions were
changed or moved since, for example by stats --apply), the question of that hash is looked for
in the whole bank and printed with where it is now; when no question has it, the record's
question is printed with a warning.

Exit 0 the question found, 1 no question of the bank has the hash or there is no such record,
2 usage, 3 a file cannot be read or the bank is damaged.)";

// The level of a pool as an id or a results record names it: "QIB_hfE", "QIB.hfE" or "2".
std::optional<int> pool_level(std::string_view pool) {
    for (int level = 1; level <= level_count; ++level) {
        std::string name = pool_file_name(level);
        if (pool == name || pool == std::to_string(level)) return level;
        std::replace(name.begin(), name.end(), '.', '_');
        if (pool == name) return level;
    }
    return std::nullopt;
}

void print_question(int level, int record, const Question& q) {
    const auto lines = [](const std::string& label, std::string_view text) {
        std::string out;
        for (const std::string& line : lines_of_marked_text(text))
            out +=
                (out.empty() ? label : std::string(label.size(), ' ')) + utf8_of_cp437(line) + "\n";
        return out.empty() ? label + "\n" : out;
    };
    std::cout << pool_file_name(level) << " record " << record << ", level " << level << ", hash "
              << question_hash_text(question_hash(q)) << "\n"
              << lines("Question: ", q.text) << "  a (right): " << utf8_of_cp437(q.choices[1])
              << "\n  b (wrong): " << utf8_of_cp437(q.choices[2])
              << "\n  c (wrong): " << utf8_of_cp437(q.choices[3]) << "\n"
              << lines("Hint: ", q.hint);
}

int show_question(const std::string& folder, const std::vector<std::string>& what) {
    // The id, or the pool, record and hash.
    std::string pool, record_text, hash_text;
    if (what.size() == 1) {
        const std::string& id = what.front();
        const std::size_t first = id.find('-');
        const std::size_t last = id.rfind('-');
        if (first == std::string::npos || first == last) {
            std::cerr << "brindlefax-bank: " << shown_name(id)
                      << " is not an interaction id (POOL-RECORD-HASH, e.g. "
                         "QIB_hfE-17-0123456789abcdef)\n";
            return exit_usage;
        }
        pool = id.substr(0, first);
        record_text = id.substr(first + 1, last - first - 1);
        hash_text = id.substr(last + 1);
    } else if (what.size() <= 3) {
        pool = what[0];
        record_text = what[1];
        if (what.size() == 3) hash_text = what[2];
    } else {
        std::cerr << "brindlefax-bank: question takes an id, or a pool, a record and a hash\n";
        return exit_usage;
    }
    const std::optional<int> level = pool_level(pool);
    int record = 0;
    const bool record_read = !record_text.empty() &&
                             record_text.find_first_not_of("0123456789") == std::string::npos &&
                             record_text.size() < 6 && (record = std::stoi(record_text)) >= 1;
    const std::optional<std::uint64_t> hash =
        hash_text.empty() ? std::nullopt : question_hash_of_text(hash_text);
    if (!level || !record_read || (!hash_text.empty() && !hash)) {
        std::cerr << "brindlefax-bank: "
                  << (!level         ? "'" + shown_name(pool) + "' is not a pool"
                      : !record_read ? "'" + shown_name(record_text) + "' is not a record number"
                                     : "'" + shown_name(hash_text) +
                                           "' is not a hash of 16 hexadecimal digits")
                  << " (see brindlefax-bank question --help)\n";
        return exit_usage;
    }

    // (Plain values from here: GCC 12 misreads the optional as maybe uninitialised.)
    const bool checks_hash = hash.has_value();
    const std::uint64_t wanted = hash.value_or(0);

    // The folder's questions, from the bank or from its source.
    std::array<std::vector<Question>, level_count + 1> levels;
    if (std::filesystem::exists(std::filesystem::path(folder) / code_table_file_name)) {
        levels = read_bank(folder).levels;
    } else {
        std::vector<Diagnostic> diagnostics;
        const auto sources = read_sources(folder, false, diagnostics);
        if (has_errors(diagnostics)) return exit_source_errors;
        for (const SourceLevel& source : sources)
            for (const SourceQuestion& q : source.questions)
                levels[static_cast<std::size_t>(source.level)].push_back(q.question);
    }

    const std::vector<Question>& pool_questions = levels[static_cast<std::size_t>(*level)];
    const bool in_pool = static_cast<std::size_t>(record) <= pool_questions.size();
    if (in_pool && (!checks_hash || question_hash(pool_questions[record - 1]) == wanted)) {
        print_question(*level, record, pool_questions[record - 1]);
        return exit_ok;
    }
    const std::string asked = pool_file_name(*level) + " record " + std::to_string(record);
    if (checks_hash)
        for (int other = 1; other <= level_count; ++other)
            for (std::size_t i = 0; i < levels[other].size(); ++i)
                if (question_hash(levels[other][i]) == wanted) {
                    std::cerr << "brindlefax-bank: " << shown_name(folder)
                              << ": the question answered as " << asked << " is now "
                              << pool_file_name(other) << " record " << i + 1 << "\n";
                    print_question(other, static_cast<int>(i) + 1, levels[other][i]);
                    return exit_ok;
                }
    if (!in_pool) {
        std::cerr << "brindlefax-bank: " << shown_name(folder) << ": " << pool_file_name(*level)
                  << " has " << pool_questions.size() << " questions, no record " << record
                  << (checks_hash ? ", and no question of the bank has the hash " + hash_text : "")
                  << "\n";
        return exit_source_errors;
    }
    std::cerr << "brindlefax-bank: " << shown_name(folder) << ": warning: " << asked
              << " now holds another question than the one answered, and no question of the bank "
                 "has its hash "
              << hash_text << " (it was changed or removed since)\n";
    print_question(*level, record, pool_questions[record - 1]);
    return exit_source_errors;
}

} // namespace

int main(int argc, char** argv) {
    std::string areas;
    for (const std::string& area : question_areas()) areas += (areas.empty() ? "" : ", ") + area;

    CLI::App app{wrapped(overview), "brindlefax-bank"};
    app.get_formatter()->column_width(18);
    app.require_subcommand(1);
    app.set_version_flag("--version", "brindlefax-bank " BRINDLEFAX_VERSION);
    std::string source, output, bank;
    bool strict = false;

    CLI::App* pack_command =
        app.add_subcommand("pack", "check the level files, then compile them into a bank");
    pack_command->footer(
        wrapped("Check SRC_DIR's level files, then compile them into a bank in OUT_DIR: one "
                "length-limited Huffman code for the whole bank (codes of 3 to 11 bits), fields "
                "each followed by five \"@\", bits packed least significant first. Writes "
                "temporary files and renames them all together, or none, so a failed run "
                "leaves the old bank as it was. "
                "Exit 0 done, 1 source errors, 2 usage, 3 file trouble."));
    pack_command->add_option("SRC_DIR", source, "folder holding level1.txt .. level4.txt")
        ->required();
    pack_command->add_option("OUT_DIR", output, "folder for QIBCODER and QIB.hfT/E/M/H")
        ->required();

    CLI::App* unpack_command = app.add_subcommand("unpack", "decode a bank back into level files");
    unpack_command->footer(
        wrapped("Decode the bank in BANK_DIR back into level1.txt .. level4.txt in OUT_DIR, in "
                "the source format; packing them again gives a bank that decodes to the same "
                "questions. The bank holds no areas, so the \"# area:\" comments of the "
                "source are not written back. A bank whose questions hold control characters "
                "(which source files cannot hold) is refused and nothing is written. Exit 0 "
                "done, 2 usage, 3 a file cannot be read or written, the bank is damaged or "
                "holds control characters."));
    unpack_command->add_option("BANK_DIR", bank, "folder holding QIBCODER and the pools")
        ->required();
    unpack_command->add_option("OUT_DIR", output, "folder for the level files")->required();

    CLI::App* check_command =
        app.add_subcommand("check", "validate the level files without writing anything");
    check_command->footer(
        wrapped(std::string("Validate SRC_DIR's level files without writing anything. Exit 0 "
                            "no errors, 1 errors, 2 usage, 3 a file cannot be read.") +
                strict_rules + areas + "."));
    check_command->add_option("SRC_DIR", source, "folder holding level1.txt .. level4.txt")
        ->required();
    check_command->add_flag("--strict", strict, "apply the bank's quality rules as well");

    std::string format, interchange_file, into;
    int import_level = 0;
    std::string import_hint;
    CLI::App* import_command =
        app.add_subcommand("import", "append the questions of a GIFT or Aiken file");
    import_command->footer(wrapped(import_help));
    import_command->add_option("--from", format, "gift or aiken")
        ->required()
        ->transform(CLI::IsMember({"gift", "aiken"}, CLI::ignore_case));
    import_command->add_option("FILE", interchange_file, "the GIFT or Aiken file")->required();
    import_command->add_option("--into", into, "folder of level1.txt .. level4.txt")->required();
    CLI::Option* level_option =
        import_command
            ->add_option("--level", import_level, "level 1..4 of questions without a level")
            ->check(CLI::Range(1, level_count));
    CLI::Option* hint_option =
        import_command->add_option("--hint", import_hint, "the hint of questions without feedback");

    CLI::App* export_command = app.add_subcommand("export", "write the whole bank as GIFT");
    export_command->footer(
        wrapped("Write the whole bank of SRC_DIR to FILE as GIFT: $CATEGORY: level1 .. level4 "
                "before each level's questions, each question on one line as ::Qn:: text "
                "{=right ~wrong ~wrong ####hint}, line breaks as \\n, the special characters "
                "\\ ~ = # { } : escaped, an area comment as // area: NAME above it and "
                "\"# giveaway: ok\" as // giveaway: ok (without its reason). Importing "
                "FILE into an empty folder gives the same questions. Exit 0 done, 1 source "
                "errors (nothing written), 2 usage, 3 file trouble."));
    export_command->add_option("--to", format, "gift")
        ->required()
        ->transform(CLI::IsMember({"gift"}, CLI::ignore_case));
    export_command->add_option("SRC_DIR", source, "folder holding level1.txt .. level4.txt")
        ->required();
    export_command->add_option("FILE", interchange_file, "the GIFT file to write")->required();

    std::vector<std::string> results_files;
    bool csv_output = false, apply = false;
    CLI::App* stats_command =
        app.add_subcommand("stats", "question statistics from the drill's results files");
    stats_command->footer(wrapped(stats_help));
    stats_command->add_option("RESULTS", results_files, "results files (JSON Lines)")->required();
    stats_command->add_option("--bank", source, "folder holding level1.txt .. level4.txt")
        ->required();
    std::string stats_format = "table";
    stats_command->add_option("--format", stats_format, "table (default) or csv")
        ->check(CLI::IsMember({"table", "csv"}));
    stats_command->add_flag("--apply", apply,
                            "move the suggested questions in the level files, then check");

    std::string question_folder;
    std::vector<std::string> question_what;
    CLI::App* question_command =
        app.add_subcommand("question", "print the question behind a platform's interaction id");
    question_command->footer(wrapped(question_help));
    question_command->add_option("FOLDER", question_folder, "a bank, or the source folder of one")
        ->required();
    question_command
        ->add_option("WHAT", question_what, "an interaction id, or a pool, a record and a hash")
        ->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Without a known subcommand CLI11 only says that one is required; name what was given.
        const std::vector<std::string> unknown = app.remaining();
        if (app.get_subcommands().empty() && !unknown.empty()) {
            const std::string& given = unknown.front();
            std::cerr << "brindlefax-bank: unknown "
                      << (given.starts_with('-') ? "option '" : "subcommand '") << shown_name(given)
                      << "' (try brindlefax-bank --help)\n";
            return exit_usage;
        }
        // CLI11's own message, which may quote an argument: shown escaped.
        std::cerr << shown_name(e.what()) << "\nRun with --help for more information.\n";
        return exit_usage;
    }

    try {
        if (*pack_command) return pack(source, output);
        if (*unpack_command) return unpack(bank, output);
        if (*import_command) {
            ImportSettings settings;
            if (level_option->count() > 0) settings.level = import_level;
            if (hint_option->count() > 0) settings.hint = import_hint;
            return import_questions(format, interchange_file, into, settings);
        }
        if (*export_command) return export_bank(source, interchange_file);
        if (*question_command) return show_question(question_folder, question_what);
        if (*stats_command) {
            csv_output = stats_format == "csv";
            return stats(results_files, source, csv_output, apply);
        }
        return check(source, strict);
    } catch (const FileTrouble& trouble) {
        std::cerr << "brindlefax-bank: " << trouble.message << "\n";
        return exit_file_trouble;
    }
}
