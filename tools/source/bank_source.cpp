#include "tools/source/bank_source.h"

#include "bank/bank_format.h"
#include "console/console.h"
#include "console/terminal_glyphs.h"
#include "files/shown_name.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

// ---------------------------------------------------------------------------------------------
// 1. Code page 437 and the line-break markup
// ---------------------------------------------------------------------------------------------

namespace {

// The upper half of code page 437, bytes 128..255.
constexpr std::array<char32_t, 128> upper_half = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Decodes the next UTF-8 character at position; none for a malformed sequence.
std::optional<char32_t> next_utf8(std::string_view text, std::size_t& position) {
    const auto lead = static_cast<unsigned char>(text[position]);
    int extra = 0;
    char32_t c = 0;
    if (lead < 0x80) {
        ++position;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        c = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        c = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        c = lead & 0x07u;
    } else {
        ++position;
        return std::nullopt;
    }
    ++position;
    for (int i = 0; i < extra; ++i) {
        if (position >= text.size() || (static_cast<unsigned char>(text[position]) & 0xC0) != 0x80)
            return std::nullopt;
        c = (c << 6) | (static_cast<unsigned char>(text[position]) & 0x3Fu);
        ++position;
    }
    const char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (c < smallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    return c;
}

std::size_t leading_spaces(std::string_view line) {
    std::size_t k = 0;
    while (k < line.size() && line[k] == ' ') ++k;
    return k;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::optional<std::uint8_t> cp437_of(char32_t code_point) {
    if (code_point >= 0x20 && code_point <= 0x7E) return static_cast<std::uint8_t>(code_point);
    for (std::size_t i = 0; i < upper_half.size(); ++i)
        if (upper_half[i] == code_point) return static_cast<std::uint8_t>(0x80 + i);
    return std::nullopt;
}

char32_t unicode_of_cp437(std::uint8_t byte) {
    return byte < 0x80 ? byte : upper_half[byte - 0x80u];
}

std::string utf8_of_cp437(std::string_view cp437) {
    std::string out;
    for (const char c : cp437) append_utf8(out, unicode_of_cp437(static_cast<std::uint8_t>(c)));
    return out;
}

std::string marked_text_of_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (i == 0) {
            text = line;
            continue;
        }
        const std::size_t spaces = leading_spaces(line);
        if (spaces >= 2) {
            const std::size_t d = std::min<std::size_t>(spaces / 2, 9);
            text += 'Z';
            text += static_cast<char>('0' + d);
            text += line.substr(2 * d);
        } else if (!line.empty() && is_digit(line[0])) {
            text += "Z0" + line;
        } else {
            text += "Z" + line;
        }
    }
    return text;
}

std::vector<std::string> lines_of_marked_text(std::string_view text) {
    constexpr std::size_t limit = 255;
    std::string s(text.substr(0, std::min(text.size(), limit)));
    for (const char c : {'Z', '0'})
        if (s.size() < limit) s += c;
    for (std::size_t at = s.find("ZZ"); at != std::string::npos; at = s.find("ZZ")) {
        s.insert(at + 1, 1, ' ');
        if (s.size() > limit) s.resize(limit);
    }
    std::vector<std::string> lines;
    std::string indent;
    for (std::size_t p = s.find('Z'); p != std::string::npos; p = s.find('Z')) {
        lines.push_back(indent + s.substr(0, p));
        indent.clear();
        if (p + 1 < s.size() && is_digit(s[p + 1])) {
            indent.assign(2 * static_cast<std::size_t>(s[p + 1] - '0'), ' ');
            s.erase(0, p + 2);
        } else {
            s.erase(0, p + 1);
        }
    }
    return lines;
}

// ---------------------------------------------------------------------------------------------
// 2. Diagnostics
// ---------------------------------------------------------------------------------------------

std::string diagnostic_text(const Diagnostic& diagnostic) {
    return shown_name(diagnostic.file) +
           (diagnostic.line > 0 ? ":" + std::to_string(diagnostic.line) : "") +
           (diagnostic.error ? ": error: " : ": warning: ") + diagnostic.message;
}

namespace {

// "1 question", "2 questions".
std::string count_of(std::size_t count, std::string_view noun) {
    return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

} // namespace

bool has_errors(const std::vector<Diagnostic>& diagnostics) {
    return std::any_of(diagnostics.begin(), diagnostics.end(),
                       [](const Diagnostic& d) { return d.error; });
}

// ---------------------------------------------------------------------------------------------
// 3. Parsing and checking
// ---------------------------------------------------------------------------------------------

namespace {

// A question block being read.
struct Block {
    std::vector<int> hint_line_numbers;
    bool giveaway_ok = false;
    int first_line = 0;
    std::string area;
    std::vector<std::string> text_lines, hint_lines, answers, wrongs;
    int answer_line = 0, hint_line = 0;
    std::vector<int> wrong_lines;
    char last_tag = ' ';
    bool text_closed = false, hint_closed = false;

    // The hint or both wrong answers are there: what a question ends with, whole or not.
    bool reached_its_end() const { return !hint_lines.empty() || wrongs.size() >= 2; }
};

struct Parser {
    std::string file;
    int level = 0;
    std::vector<Diagnostic>& out;
    SourceLevel result;
    std::optional<Block> block;
    std::string pending_area;
    int pending_area_line = -1;
    int last_comment_line = -1;
    bool giveaway_ok_pending = false; // in the run of comment lines ending at last_comment_line
    int subject_line = 0;
    // Past diagnostics_per_file, findings are only counted: a file of junk lines must not fill
    // the memory with a finding for each.
    std::size_t reported = 0;
    std::size_t not_shown = 0;
    bool errors_not_shown = false;

    void error(int line, std::string message) { report(line, true, std::move(message)); }
    void warning(int line, std::string message) { report(line, false, std::move(message)); }
    // Two faults of one kind on one line (two "@", say) are one diagnostic.
    void report(int line, bool is_error, std::string message) {
        for (auto d = out.rbegin(); d != out.rend() && d->file == file && d->line == line; ++d)
            if (d->error == is_error && d->message == message) return;
        if (reported == diagnostics_per_file) {
            ++not_shown;
            errors_not_shown = errors_not_shown || is_error;
            return;
        }
        ++reported;
        out.push_back({file, line, is_error, std::move(message)});
    }
    // The count of what was not shown, as the file's last diagnostic.
    void report_not_shown() {
        if (not_shown == 0) return;
        out.push_back({file, 0, errors_not_shown,
                       std::to_string(not_shown) + " more errors and warnings not shown"});
    }

    // The line's text in code page 437; errors for what cannot go into a question.
    std::string convert(std::string_view utf8, int line, char tag) {
        std::string cp437;
        std::size_t position = 0;
        while (position < utf8.size()) {
            const std::optional<char32_t> c = next_utf8(utf8, position);
            if (!c) {
                error(line, "the line is not valid UTF-8");
                return cp437;
            }
            const std::optional<std::uint8_t> byte = cp437_of(*c);
            if (!byte) {
                char code[16];
                std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*c));
                error(line, std::string("character ") + code +
                                (*c < 0x20 || *c == 0x7F ? " (a control character)" : "") +
                                " is not in code page 437");
                continue;
            }
            cp437 += static_cast<char>(*byte);
        }
        // The bank's format reserves these three; each message says what to write instead.
        if (utf8.find('@') != std::string_view::npos)
            error(line, "\"@\" cannot be used: the bank separates a question's fields with it; "
                        "write \"at\" in its place (" +
                            respelt(utf8, '@', " at ") + ")");
        if (utf8.find('`') != std::string_view::npos)
            error(line, "\"`\" cannot be used: the bank's code table marks its inner nodes with "
                        "it; write an apostrophe in its place (" +
                            respelt(utf8, '`', "'") + ")");
        if ((tag == 'Q' || tag == 'H') && utf8.find('Z') != std::string_view::npos)
            error(line, "an upper-case Z cannot be used in a question or hint: the drill shows it "
                        "as a line break; write a lower-case z (" +
                            respelt(utf8, 'Z', "z") + ")");
        return cp437;
    }

    // The words of line that hold c, each as it would be written with c replaced: "\"z-Wave\"
    // for \"Z-Wave\"", the first three of them.
    static std::string respelt(std::string_view line, char c, std::string_view replacement) {
        std::string out;
        int shown = 0;
        for (std::size_t at = 0; at < line.size() && shown < 3;) {
            const std::size_t start = line.find_first_not_of(' ', at);
            if (start == std::string_view::npos) break;
            const std::size_t end = std::min(line.find(' ', start), line.size());
            std::string_view word = line.substr(start, end - start);
            at = end;
            // Without the punctuation around it: "Z-Wave", not "(Z-Wave?".
            constexpr std::string_view punctuation = ".,;:!?()[]\"'";
            while (!word.empty() && word.front() != c &&
                   punctuation.find(word.front()) != std::string_view::npos)
                word.remove_prefix(1);
            while (!word.empty() && word.back() != c &&
                   punctuation.find(word.back()) != std::string_view::npos)
                word.remove_suffix(1);
            if (word.find(c) == std::string_view::npos) continue;
            std::string written;
            for (const char k : word)
                written += k == c ? std::string(replacement) : std::string(1, k);
            out += (shown++ == 0 ? "" : ", ") +
                   ("\"" + written + "\" for \"" + std::string(word) + "\"");
        }
        return out;
    }

    // The subject stands among the comments at the top of level1.txt; the screens have room for
    // subject_limit characters.
    void take_subject(std::string_view name, int line) {
        if (level != 1 || block || !result.questions.empty() || subject_line != 0) {
            warning(line, "a subject line counts only once, at the top of level1.txt before its "
                          "first question; this one is ignored");
            return;
        }
        subject_line = line;
        const std::string subject = convert(name, line, ' ');
        if (subject.empty()) {
            error(line, "the subject line names no subject");
        } else if (subject.size() > subject_limit) {
            error(line, "the subject is " + std::to_string(subject.size()) +
                            " characters long; the title screen has room for " +
                            std::to_string(subject_limit));
        }
        result.subject = subject;
    }

    void take_line(std::string_view raw, int line) {
        std::string_view text = raw;
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        if (text.empty()) {
            close_block();
            return;
        }
        if (text.front() == '#') {
            std::string_view comment = text.substr(1);
            while (!comment.empty() && comment.front() == ' ') comment.remove_prefix(1);
            if (last_comment_line != line - 1) giveaway_ok_pending = false;
            last_comment_line = line;
            if (is_giveaway_ok_comment(comment)) {
                giveaway_ok_pending = true;
                // It may sit between the area comment and the question.
                if (pending_area_line == line - 1) pending_area_line = line;
            } else if (comment.substr(0, 8) == "subject:") {
                comment.remove_prefix(8);
                while (!comment.empty() && comment.front() == ' ') comment.remove_prefix(1);
                take_subject(comment, line);
            } else if (comment.substr(0, 5) == "area:") {
                comment.remove_prefix(5);
                while (!comment.empty() && comment.front() == ' ') comment.remove_prefix(1);
                pending_area = std::string(comment);
                pending_area_line = line;
            }
            return;
        }
        const char tag = text.size() >= 2 && text[1] == ':' ? text[0] : ' ';
        if (tag != 'Q' && tag != 'A' && tag != 'W' && tag != 'H') {
            error(line, "expected a tag (Q:, A:, W: or H:), a comment (#) or a blank line");
            return;
        }
        std::string_view content = text.substr(2);
        if (!content.empty()) {
            if (content.front() != ' ') {
                error(line, std::string("the tag ") + tag + ": must be followed by one space");
                return;
            }
            content.remove_prefix(1);
        }
        // A Q: line after a question that has its hint or both wrong answers (a whole one, or
        // one lacking a part) is most likely the next question with the blank line before it
        // missing: one error for that, and the next question is read as its own, not as a
        // second text, answer and pair of wrong answers of this one, so that closing this one
        // names the part it lacks.
        if (tag == 'Q' && block && block->text_closed && block->reached_its_end()) {
            error(line, "a new question starts here without a blank line before it: questions "
                        "must be separated by a blank line");
            close_block();
        }
        if (!block) {
            block = Block{};
            block->first_line = line;
            if (pending_area_line == line - 1) block->area = pending_area;
            block->giveaway_ok = giveaway_ok_pending && last_comment_line == line - 1;
        }
        Block& b = *block;
        const std::string converted = convert(content, line, tag);
        switch (tag) {
        case 'Q':
            if (b.text_closed) error(line, "the Q: lines of a question must follow one another");
            b.text_lines.push_back(converted);
            break;
        case 'H':
            if (b.hint_closed) error(line, "the H: lines of a question must follow one another");
            if (b.hint_lines.empty()) b.hint_line = line;
            b.hint_lines.push_back(converted);
            b.hint_line_numbers.push_back(line);
            break;
        case 'A':
            if (!b.answers.empty())
                error(line, "a second A: line: a question has one right answer");
            b.answers.push_back(converted);
            b.answer_line = line;
            break;
        default:
            if (b.wrongs.size() == 2)
                error(line, "a third W: line: a question has exactly two wrong answers");
            b.wrongs.push_back(converted);
            b.wrong_lines.push_back(line);
            break;
        }
        if (b.last_tag == 'Q' && tag != 'Q') b.text_closed = true;
        if (b.last_tag == 'H' && tag != 'H') b.hint_closed = true;
        b.last_tag = tag;
    }

    void close_block() {
        if (!block) return;
        const Block b = *block;
        block.reset();
        const int at = b.first_line;
        if (b.text_lines.empty()) error(at, "the question has no Q: line");
        if (b.answers.empty()) error(at, "the question has no A: line (the right answer)");
        if (b.wrongs.size() < 2) error(at, "the question needs two W: lines (wrong answers)");
        if (b.hint_lines.empty()) error(at, "the question has no H: line (the hint)");

        SourceQuestion q;
        q.line = at;
        q.area = b.area;
        q.text_lines = b.text_lines;
        q.hint_lines = b.hint_lines;
        q.answer_line = b.answer_line;
        q.hint_line_numbers = b.hint_line_numbers;
        q.giveaway_ok = b.giveaway_ok;
        q.question.text = marked_text_of_lines(b.text_lines);
        q.question.hint = marked_text_of_lines(b.hint_lines);
        for (std::size_t i = 0; i < 3; ++i) {
            const std::vector<std::string>& from = i == 0 ? b.answers : b.wrongs;
            const std::size_t index = i == 0 ? 0 : i - 1;
            if (index < from.size()) {
                q.question.choices[i + 1] = from[index];
                q.choice_lines[i + 1] = i == 0 ? b.answer_line : b.wrong_lines[index];
            }
        }
        check_fields(q, b);
        result.questions.push_back(std::move(q));
    }

    void check_fields(const SourceQuestion& q, const Block& b) {
        const int at = q.line;
        const Question& question = q.question;
        if (!b.text_lines.empty() && question.text.empty()) error(at, "the question text is empty");
        if (!b.hint_lines.empty() && question.hint.empty()) error(b.hint_line, "the hint is empty");
        if (question.text.size() > text_limit)
            error(at, "the question text is " + std::to_string(question.text.size()) +
                          " characters with its line breaks; the limit is 251");
        if (question.hint.size() > hint_limit)
            error(b.hint_line, "the hint is " + std::to_string(question.hint.size()) +
                                   " characters with its line breaks; the limit is 247");
        static const char* const names[] = {"", "the right answer", "the first wrong answer",
                                            "the second wrong answer"};
        for (int i = 1; i <= 3; ++i) {
            const std::string& choice = question.choices[static_cast<std::size_t>(i)];
            const bool present =
                i == 1 ? !b.answers.empty() : b.wrongs.size() >= static_cast<std::size_t>(i - 1);
            if (!present) continue;
            // Reported at the choice's own line, where the teacher has to mend it.
            const int choice_line = q.choice_lines[static_cast<std::size_t>(i)];
            if (choice.empty()) error(choice_line, std::string(names[i]) + " is empty");
            if (choice.size() > choice_limit)
                error(choice_line, std::string(names[i]) + " is " + std::to_string(choice.size()) +
                                       " characters; the limit is 77");
            else if (choice.size() > choice_under_sub_limit)
                warning(choice_line,
                        std::string(names[i]) + " is " + std::to_string(choice.size()) +
                            " characters: over 68 it runs under the submarine in Dezide "
                            "Ziz Izaz");
        }

        const auto breaks =
            static_cast<int>(std::count(question.text.begin(), question.text.end(), 'Z'));
        std::string too_long;
        for (const auto& [name, limit] : std::vector<std::pair<std::string, int>>{
                 {"multiple choice", 18}, {"Bomber", 3}, {"RaceCar", 5}, {"Dezide Ziz Izaz", 2}})
            if (breaks >= limit) too_long += (too_long.empty() ? "" : ", ") + name;
        if (!too_long.empty())
            warning(at, "the question text has " + std::to_string(breaks) +
                            " line breaks: it will not fit the screen of " + too_long +
                            " and is shown on a screen of its own there");
        for (const std::string& line : lines_of_marked_text(question.text))
            if (line.size() > static_cast<std::size_t>(80)) {
                warning(at, "a line of the question text is " + std::to_string(line.size()) +
                                " columns wide and will wrap past 80 columns");
                break;
            }
        const std::vector<std::string> hint_screen = lines_of_marked_text(question.hint);
        for (std::size_t i = 0; i < hint_screen.size(); ++i)
            if (hint_screen[i].size() + (i == 0 ? 6 : 0) > 80) {
                warning(b.hint_line,
                        "a line of the hint will wrap past 80 columns on the hint screen");
                break;
            }
    }
};

} // namespace

SourceLevel parse_level_source(std::string_view file, int level, std::string_view text,
                               std::vector<Diagnostic>& diagnostics) {
    Parser parser{std::string(file), level, diagnostics, {}, std::nullopt, {}, -1, -1, false};
    parser.result.file = std::string(file);
    parser.result.level = level;
    int line = 0;
    std::size_t start = 0;
    // Editors on some systems begin a UTF-8 file with a byte-order mark; it is not text.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") start = 3;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        parser.take_line(text.substr(start, end - start), ++line);
        start = end + 1;
    }
    parser.close_block();
    parser.result.last_line = std::max(line, 1);

    SourceLevel& result = parser.result;
    const std::size_t count = result.questions.size();
    if (count == 0)
        parser.error(result.last_line, "level " + std::to_string(level) + " has no questions");
    if (count > static_cast<std::size_t>(max_questions_per_level))
        parser.error(result.questions[max_questions_per_level].line,
                     "level " + std::to_string(level) + " has " + count_of(count, "question") +
                         "; a level holds at most 300");
    std::map<std::string, int> first_line_of;
    for (const SourceQuestion& q : result.questions) {
        const auto [it, inserted] = first_line_of.emplace(q.question.text, q.line);
        if (!inserted)
            parser.error(q.line, "the same question text as the question at line " +
                                     std::to_string(it->second));
    }
    parser.report_not_shown();
    return std::move(parser.result);
}

std::vector<std::string> bank_areas(const std::array<SourceLevel, level_count>& levels) {
    if (levels[0].subject.empty()) return question_areas();
    std::vector<std::string> areas;
    for (const SourceLevel& level : levels)
        for (const SourceQuestion& q : level.questions)
            if (!q.area.empty() && std::find(areas.begin(), areas.end(), q.area) == areas.end())
                areas.push_back(q.area);
    return areas;
}

const std::vector<std::string>& question_areas() {
    static const std::vector<std::string> areas = {"kernel-and-syscalls",
                                                   "processes",
                                                   "threads-and-concurrency",
                                                   "cpu-scheduling",
                                                   "synchronization",
                                                   "deadlock",
                                                   "memory-and-paging",
                                                   "virtual-memory",
                                                   "file-systems",
                                                   "io-and-disks",
                                                   "storage",
                                                   "protection-and-security",
                                                   "virtualization",
                                                   "distributed-and-networking",
                                                   "booting-and-shell"};
    return areas;
}

namespace {

bool is_word_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) ||
           static_cast<unsigned char>(c) >= 0x80;
}

// The phrase as whole words somewhere in text, ignoring case.
bool holds_phrase(std::string_view text, std::string_view phrase) {
    const std::string haystack = lower_case(text);
    for (std::size_t at = haystack.find(phrase); at != std::string::npos;
         at = haystack.find(phrase, at + 1)) {
        const bool starts = at == 0 || !is_word_character(haystack[at - 1]);
        const std::size_t end = at + phrase.size();
        const bool ends = end == haystack.size() || !is_word_character(haystack[end]);
        if (starts && ends) return true;
    }
    return false;
}

} // namespace

void check_strict(const std::array<SourceLevel, level_count>& levels,
                  std::vector<Diagnostic>& diagnostics) {
    // Two findings of one kind on one line (two equally long lines of a question) are one.
    const auto error = [&](const std::string& file, int line, std::string message) {
        const Diagnostic finding{file, line, true, std::move(message)};
        const auto same = [&](const Diagnostic& d) {
            return d.file == finding.file && d.line == finding.line && d.message == finding.message;
        };
        if (std::none_of(diagnostics.begin(), diagnostics.end(), same))
            diagnostics.push_back(finding);
    };
    const std::vector<std::string> areas = bank_areas(levels);
    // Two thirds of the bank's areas: 10 of the shipped bank's fifteen.
    const std::size_t areas_a_level = (2 * areas.size() + 2) / 3;
    std::map<std::string, int> area_total;
    std::map<std::string, std::pair<std::string, int>> bank_text; // text -> file, line
    static const char* const forbidden[] = {
        "all of the above", "none of the above", "both", "neither", "a and b", "all of these"};

    for (const SourceLevel& level : levels) {
        const std::size_t count = level.questions.size();
        if (count < 75 || count > 300)
            error(level.file, level.last_line,
                  "level " + std::to_string(level.level) + " has " + count_of(count, "question") +
                      "; the bank wants 75 to 300 a level");
        std::set<std::string> level_areas;
        std::size_t longest_right = 0;
        for (const SourceQuestion& q : level.questions) {
            const Question& question = q.question;
            if (q.text_lines.size() > 2)
                error(level.file, q.line,
                      "the question text has " + std::to_string(q.text_lines.size()) +
                          " lines; at most 2");
            for (const std::string& line : q.text_lines)
                if (line.size() > 79)
                    error(level.file, q.line,
                          "a line of the question text is " + std::to_string(line.size()) +
                              " characters; at most 79");
            for (int i = 1; i <= 3; ++i) {
                const std::string& choice = question.choices[static_cast<std::size_t>(i)];
                const int choice_line = q.choice_lines[static_cast<std::size_t>(i)] > 0
                                            ? q.choice_lines[static_cast<std::size_t>(i)]
                                            : q.line;
                if (choice.size() > 60)
                    error(level.file, choice_line,
                          "choice \"" + utf8_of_cp437(choice) + "\" is " +
                              std::to_string(choice.size()) + " characters; at most 60");
                for (const char* phrase : forbidden)
                    if (holds_phrase(choice, phrase))
                        error(level.file, choice_line,
                              "choice \"" + utf8_of_cp437(choice) + "\" says \"" + phrase +
                                  "\": each choice must stand alone");
            }
            if (q.hint_lines.size() > 3)
                error(level.file, q.line,
                      "the hint has " + std::to_string(q.hint_lines.size()) + " lines; at most 3");
            for (std::size_t i = 0; i < q.hint_lines.size(); ++i) {
                const std::size_t limit = i == 0 ? 68 : 78;
                // At the H: line itself, where it is mended.
                const int hint_line =
                    i < q.hint_line_numbers.size() ? q.hint_line_numbers[i] : q.line;
                if (q.hint_lines[i].size() > limit)
                    error(level.file, hint_line,
                          "line " + std::to_string(i + 1) + " of the hint is " +
                              std::to_string(q.hint_lines[i].size()) + " characters; at most " +
                              std::to_string(limit));
            }
            if (question.choices[1].size() > question.choices[2].size() &&
                question.choices[1].size() > question.choices[3].size())
                ++longest_right;

            const auto [it, inserted] =
                bank_text.emplace(question.text, std::make_pair(level.file, q.line));
            if (!inserted && it->second.first != level.file)
                error(level.file, q.line,
                      "the same question text as " + it->second.first + ":" +
                          std::to_string(it->second.second));

            if (q.area.empty())
                error(level.file, q.line,
                      "the question is not preceded directly by a comment line \"# area: NAME\"");
            else if (std::find(areas.begin(), areas.end(), q.area) == areas.end())
                error(level.file, q.line, "unknown area \"" + q.area + "\"");
            else {
                level_areas.insert(q.area);
                ++area_total[q.area];
            }
        }
        if (count > 0 && longest_right * 10 > count * 4)
            error(level.file, level.last_line,
                  "the right answer is the longest choice in " + std::to_string(longest_right) +
                      " of " + count_of(count, "question") + "; at most 40 %");
        if (level_areas.size() < areas_a_level)
            error(level.file, level.last_line,
                  "level " + std::to_string(level.level) + " touches " +
                      count_of(level_areas.size(), "area") + " of the bank's " +
                      std::to_string(areas.size()) + "; at least " + std::to_string(areas_a_level));
    }
    // These concern the whole bank, not a line of one file: they name the source folder.
    const std::string folder = std::filesystem::path(levels[0].file).parent_path().string();
    for (const std::string& area : areas)
        if (area_total[area] < 12)
            error(folder.empty() ? "." : folder, 0,
                  "area " + area + " has " +
                      count_of(static_cast<std::size_t>(area_total[area]), "question") +
                      " in the bank; at least 12");
}

bool is_giveaway_ok_comment(std::string_view comment) {
    constexpr std::string_view mark = "giveaway: ok";
    if (comment.substr(0, mark.size()) != mark) return false;
    if (comment.size() == mark.size()) return true;
    const char next = comment[mark.size()];
    return !((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || is_digit(next));
}

namespace {

// The give-away warnings. Words are compared the way a reader sees them: case ignored, short
// words and function words skipped, and simple endings (-s, -es, -ed, -ing, -ment) and a final
// e taken off, so that "move", "moving" and "movement" count as one word.

bool ends_with(std::string_view word, std::string_view suffix) {
    return word.size() >= suffix.size() && word.substr(word.size() - suffix.size()) == suffix;
}

std::string stem_of(std::string word) {
    for (const std::string_view suffix : {"ments", "ment", "ings", "ing", "ies", "ed", "es", "s"}) {
        if (!ends_with(word, suffix) || word.size() < suffix.size() + 3) continue;
        std::string base = word.substr(0, word.size() - suffix.size());
        if (suffix == "s" && (ends_with(base, "s") || ends_with(base, "u") || ends_with(base, "i")))
            continue;
        if (suffix == "es" &&
            !(ends_with(base, "s") || ends_with(base, "x") || ends_with(base, "z") ||
              ends_with(base, "ch") || ends_with(base, "sh")))
            continue;
        if (suffix == "ed" && ends_with(base, "e")) continue; // "speed", not "spe" + "ed"
        if (suffix == "ies") base += 'y';
        const bool verb_ending = suffix == "ed" || suffix == "ing" || suffix == "ings";
        if (verb_ending && base.size() >= 4 && base.back() == base[base.size() - 2] &&
            std::string_view("aeioulsz").find(base.back()) == std::string_view::npos)
            base.pop_back(); // "running", "mapped"
        word = base;
        break;
    }
    if (word.size() > 3 && word.back() == 'e') word.pop_back();
    return word;
}

// Words that tell a reader nothing about which choice is right: English function words and the
// wording of questions themselves.
bool is_stop_word(std::string_view word) {
    static const std::set<std::string, std::less<>> words = {
        "about",   "after",  "again", "all",     "also",    "always",  "among", "and",
        "another", "any",    "are",   "because", "been",    "before",  "being", "between",
        "both",    "but",    "call",  "called",  "can",     "cannot",  "could", "did",
        "does",    "doing",  "done",  "each",    "either",  "else",    "even",  "ever",
        "every",   "few",    "first", "for",     "from",    "get",     "gets",  "got",
        "had",     "has",    "have",  "having",  "her",     "here",    "him",   "his",
        "how",     "into",   "its",   "just",    "kind",    "kinds",   "last",  "less",
        "made",    "make",   "makes", "many",    "may",     "might",   "more",  "most",
        "much",    "must",   "name",  "named",   "neither", "never",   "new",   "next",
        "nor",     "not",    "now",   "off",     "often",   "old",     "once",  "one",
        "only",    "onto",   "other", "our",     "out",     "over",    "own",   "part",
        "same",    "shall",  "she",   "should",  "some",    "still",   "such",  "than",
        "that",    "the",    "their", "them",    "then",    "there",   "these", "they",
        "thing",   "things", "this",  "those",   "three",   "through", "too",   "two",
        "under",   "until",  "upon",  "use",     "used",    "uses",    "using", "usually",
        "very",    "was",    "way",   "ways",    "were",    "what",    "when",  "where",
        "which",   "while",  "who",   "whom",    "whose",   "why",     "will",  "with",
        "without", "would",  "yet",   "you",     "your"};
    return words.count(word) > 0;
}

// Words this bank's hints use for nearly every topic, so that a hint sharing one with the right
// answer says little (stems; tuned on the shipped bank). A right answer alone in echoing the
// question still counts them: there the echo is the tell, however common the word.
bool is_common_in_hints(std::string_view stem) {
    static const std::set<std::string, std::less<>> stems = {"address", "cod",    "data", "devic",
                                                             "kernel",  "memory", "pag",  "process",
                                                             "program", "run",    "set",  "thread"};
    return stems.count(stem) > 0;
}

struct Word {
    std::string written; // as in the text
    std::string stem;
};

// The words of text that can tell something: three characters or more, not stop words.
std::vector<Word> telling_words(std::string_view text) {
    std::vector<Word> words;
    const std::string lower = lower_case(text);
    for (std::size_t at = 0; at < lower.size();) {
        if (!is_word_character(lower[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < lower.size() && is_word_character(lower[end])) ++end;
        const std::string word = lower.substr(at, end - at);
        if (word.size() >= 3 && !is_stop_word(word))
            words.push_back({std::string(text.substr(at, end - at)), stem_of(word)});
        at = end;
    }
    return words;
}

std::set<std::string> stems_of(std::string_view text) {
    std::set<std::string> stems;
    for (const Word& word : telling_words(text)) stems.insert(word.stem);
    return stems;
}

std::string joined_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : " ") + line;
    return text;
}

std::string quoted_list(const std::vector<std::string>& words) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i)
        out += (i == 0 ? "" : i + 1 == words.size() ? " and " : ", ") + ("\"" + words[i] + "\"");
    return out;
}

void check_question_giveaways(const SourceLevel& level, const SourceQuestion& q,
                              std::vector<Diagnostic>& diagnostics) {
    const auto warning = [&](int line, std::string message) {
        diagnostics.push_back({level.file, line, false, "give-away: " + std::move(message)});
    };
    const Question& question = q.question;
    const std::set<std::string> asked = stems_of(joined_lines(q.text_lines));
    const std::set<std::string> right = stems_of(question.choices[1]);
    const std::array<std::set<std::string>, 2> wrong = {stems_of(question.choices[2]),
                                                        stems_of(question.choices[3])};
    const auto hint_line_at = [&](std::size_t i) {
        return i < q.hint_line_numbers.size() ? q.hint_line_numbers[i] : q.line;
    };

    // The right answer is the only choice that echoes the question (reported first: the A: line
    // comes before the hint).
    std::vector<std::string> echoed;
    for (const Word& word : telling_words(question.choices[1]))
        if (asked.count(word.stem) &&
            std::find(echoed.begin(), echoed.end(), utf8_of_cp437(word.written)) == echoed.end())
            echoed.push_back(utf8_of_cp437(word.written));
    const auto shares_with_question = [&](const std::set<std::string>& choice) {
        return std::any_of(choice.begin(), choice.end(),
                           [&](const std::string& stem) { return asked.count(stem) > 0; });
    };
    if (!echoed.empty() && !shares_with_question(wrong[0]) && !shares_with_question(wrong[1]))
        warning(q.answer_line > 0 ? q.answer_line : q.line,
                "the right answer is the only choice that shares a word with the question (" +
                    quoted_list(echoed) + ")");

    // The hint says a word that, of all the question's wording, only the right answer has.
    std::vector<std::string> named;
    std::set<std::string> named_stems;
    int named_line = 0;
    for (std::size_t i = 0; i < q.hint_lines.size(); ++i)
        for (const Word& word : telling_words(q.hint_lines[i])) {
            if (!right.count(word.stem) || asked.count(word.stem) || wrong[0].count(word.stem) ||
                wrong[1].count(word.stem) || is_common_in_hints(word.stem) ||
                !named_stems.insert(word.stem).second)
                continue;
            if (named.empty()) named_line = hint_line_at(i);
            named.push_back(utf8_of_cp437(word.written));
        }
    if (!named.empty())
        warning(named_line,
                "the hint says " + quoted_list(named) +
                    (named.size() == 1 ? ", a word" : ", words") +
                    " of the right answer that the question and the wrong answers lack");

    // The hint rules choices out by name: "not the shell" with "shell" only in a wrong answer,
    // or "the other two".
    for (std::size_t i = 0; i < q.hint_lines.size(); ++i) {
        const std::string hint = lower_case(q.hint_lines[i]);
        if (holds_phrase(hint, "other two") || holds_phrase(hint, "other choices") ||
            holds_phrase(hint, "other answers")) {
            warning(hint_line_at(i),
                    "the hint speaks of the other choices: it may rule out both wrong answers");
            break;
        }
        std::optional<std::string> denied;
        for (const std::string_view negation : {"not ", "never "})
            for (std::size_t at = hint.find(negation); at != std::string::npos && !denied;
                 at = hint.find(negation, at + 1)) {
                if (at > 0 && is_word_character(hint[at - 1])) continue; // "cannot"
                std::size_t from = at + negation.size();
                for (const std::string_view article : {"the ", "a ", "an "})
                    if (hint.compare(from, article.size(), article) == 0) from += article.size();
                std::size_t end = from;
                while (end < hint.size() && is_word_character(hint[end])) ++end;
                const std::string next = hint.substr(from, end - from);
                if (next.size() < 3 || is_stop_word(next)) continue;
                const std::string stem = stem_of(next);
                if (!right.count(stem) && !asked.count(stem) &&
                    (wrong[0].count(stem) || wrong[1].count(stem)))
                    denied = q.hint_lines[i].substr(at, end - at);
            }
        if (denied) {
            warning(hint_line_at(i), "the hint says \"" + utf8_of_cp437(*denied) +
                                         "\", ruling out a wrong answer by name");
            break;
        }
    }
}

} // namespace

void check_giveaways(const std::array<SourceLevel, level_count>& levels,
                     std::vector<Diagnostic>& diagnostics) {
    for (const SourceLevel& level : levels)
        for (const SourceQuestion& q : level.questions)
            if (!q.giveaway_ok) check_question_giveaways(level, q, diagnostics);
}

Exercises parse_exercises_source(std::string_view file, std::string_view text,
                                 std::vector<Diagnostic>& diagnostics) {
    const std::string name(file);
    const auto error = [&](int line, std::string message) {
        diagnostics.push_back({name, line, true, std::move(message)});
    };
    Exercises exercises;
    std::vector<std::string> exercise;
    int exercise_line = 0;
    const auto close_exercise = [&] {
        if (exercise.empty()) return;
        if (exercise.size() > exercise_lines_limit)
            error(exercise_line, "the exercise has " + std::to_string(exercise.size()) +
                                     " lines; a completion screen has room for " +
                                     std::to_string(exercise_lines_limit));
        if (exercises.size() == exercise_count_limit)
            error(exercise_line, "more than " + std::to_string(exercise_count_limit) +
                                     " exercises; the completion screens show at most " +
                                     std::to_string(exercise_count_limit));
        exercises.push_back(std::move(exercise));
        exercise.clear();
    };
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    int line_number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view utf8 = text.substr(start, end - start);
        start = end + 1;
        ++line_number;
        if (!utf8.empty() && utf8.back() == '\r') utf8.remove_suffix(1);
        if (!utf8.empty() && utf8.front() == '#') continue;
        std::string line;
        bool readable = true;
        for (std::size_t at = 0; at < utf8.size() && readable;) {
            const std::optional<char32_t> c = next_utf8(utf8, at);
            const std::optional<std::uint8_t> byte = c ? cp437_of(*c) : std::nullopt;
            if (!c) {
                error(line_number, "the line is not valid UTF-8");
                readable = false;
            } else if (!byte) {
                char code[16];
                std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*c));
                error(line_number, std::string("character ") + code +
                                       (*c < 0x20 || *c == 0x7F ? " (a control character)" : "") +
                                       " is not in code page 437");
            } else {
                line += static_cast<char>(*byte);
            }
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (line.empty()) {
            close_exercise();
            continue;
        }
        if (line.size() > exercise_line_limit)
            error(line_number, "the line is " + std::to_string(line.size()) +
                                   " characters; the completion screens have room for " +
                                   std::to_string(exercise_line_limit));
        if (exercise.empty()) exercise_line = line_number;
        exercise.push_back(std::move(line));
    }
    close_exercise();
    if (exercises.empty())
        diagnostics.push_back({name, 0, false, "no exercise in the file: the bank gets none"});
    return exercises;
}

// ---------------------------------------------------------------------------------------------
// 4. Writing source back (unpack)
// ---------------------------------------------------------------------------------------------

std::string exercises_source_text(const Exercises& exercises) {
    return "# Exercises for the completion screens (unpacked): each as the screen shows it, a\n"
           "# blank line between two.\n\n" +
           utf8_of_cp437(exercises_file_text(exercises));
}

std::string level_source_text(int level, const std::vector<Question>& questions,
                              std::string_view subject) {
    std::string out = subject.empty() ? "" : "# subject: " + utf8_of_cp437(subject) + "\n";
    out += "# Question bank, level " + std::to_string(level) +
           " (unpacked).\n# A bank holds no areas: check --strict wants a comment "
           "\"# area: NAME\" directly above each question.\n";
    const auto put = [&](const char* tag, std::string_view line) {
        std::string text = std::string(tag) + (line.empty() ? "" : " ") + utf8_of_cp437(line);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out += text + "\n";
    };
    for (const Question& q : questions) {
        out += "\n";
        for (const std::string& line : lines_of_marked_text(q.text)) put("Q:", line);
        put("A:", q.choices[1]);
        put("W:", q.choices[2]);
        put("W:", q.choices[3]);
        for (const std::string& line : lines_of_marked_text(q.hint)) put("H:", line);
    }
    return out;
}
