#include "tools/interchange/interchange.h"

#include "console/console.h"
#include "console/terminal_glyphs.h"
#include "files/shown_name.h"

#include <algorithm>
#include <cstdlib>
#include <map>

std::string skipped_text(const Diagnostic& skipped) {
    return shown_name(skipped.file) + ":" + std::to_string(skipped.line) +
           ": skipped: " + skipped.message;
}

std::string dropped_text(const Diagnostic& dropped) {
    return shown_name(dropped.file) + ":" + std::to_string(dropped.line) +
           ": dropped: " + dropped.message;
}

namespace {

// ---------------------------------------------------------------------------------------------
// Text helpers
// ---------------------------------------------------------------------------------------------

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && lower_case(text.substr(0, prefix.size())) == prefix;
}

bool is_alphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           static_cast<unsigned char>(c) >= 0x80;
}

// The file's lines without their line ends, a leading byte-order mark dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Splits at line breaks, dropping the trailing blanks of each line (the source format drops
// them too).
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == text.size()) break;
        start = end + 1;
    }
    return lines;
}

// ---------------------------------------------------------------------------------------------
// GIFT escapes
// ---------------------------------------------------------------------------------------------

bool is_gift_special(char c) {
    return c == '\\' || c == '~' || c == '=' || c == '#' || c == '{' || c == '}' || c == ':';
}

// The first place at or after from where pattern starts outside an escape, else npos.
std::size_t find_unescaped(std::string_view text, std::string_view pattern, std::size_t from = 0) {
    for (std::size_t i = from; i < text.size();) {
        if (text[i] == '\\') {
            i += 2;
            continue;
        }
        if (text.substr(i, pattern.size()) == pattern) return i;
        ++i;
    }
    return std::string_view::npos;
}

// Escapes resolved; "\n" becomes a line break. A backslash before any other character stays, as
// it was written.
std::string unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next == 'n') {
                out += '\n';
                ++i;
                continue;
            }
            if (is_gift_special(next)) {
                out += next;
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Markup removal for [html] and [markdown]
// ---------------------------------------------------------------------------------------------

enum class TextFormat { plain, html, markdown };

// Lines trimmed, runs of blanks made one space, empty lines dropped: what a page shows.
std::vector<std::string> displayed_lines(std::string_view text) {
    std::vector<std::string> lines;
    for (const std::string& raw : split_lines(text)) {
        std::string line;
        for (const char c : trimmed(raw)) {
            if (is_blank(c) && !line.empty() && line.back() == ' ') continue;
            line += is_blank(c) ? ' ' : c;
        }
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

std::optional<char32_t> html_entity(std::string_view name) {
    static const std::map<std::string_view, char32_t> named = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", ' '}};
    if (const auto it = named.find(name); it != named.end()) return it->second;
    if (name.size() < 2 || name[0] != '#') return std::nullopt;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return std::nullopt;
    char32_t value = 0;
    for (const char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0 || value > 0x10FFFF) return std::nullopt;
        value = value * (hex ? 16u : 10u) + static_cast<char32_t>(digit);
    }
    if (value == 0 || value > 0x10FFFF) return std::nullopt;
    return value;
}

// Tags removed (line breaks at <br> and at block tags), entities decoded, blanks collapsed.
std::vector<std::string> lines_of_html(std::string_view html) {
    static const char* const breaking[] = {"br", "p",     "div",        "li", "ul", "ol",
                                           "tr", "table", "h1",         "h2", "h3", "h4",
                                           "h5", "h6",    "blockquote", "pre"};
    std::string text;
    for (std::size_t i = 0; i < html.size(); ++i) {
        const char c = html[i];
        if (c == '<') {
            const std::size_t end = html.find('>', i);
            if (end != std::string_view::npos) {
                std::string_view tag = html.substr(i + 1, end - i - 1);
                if (!tag.empty() && tag.front() == '/') tag.remove_prefix(1);
                std::size_t name_end = 0;
                while (name_end < tag.size() && is_alphanumeric(tag[name_end])) ++name_end;
                const std::string name = lower_case(tag.substr(0, name_end));
                if (std::find(std::begin(breaking), std::end(breaking), name) != std::end(breaking))
                    text += '\n';
                i = end;
                continue;
            }
        }
        if (c == '&') {
            const std::size_t end = html.find(';', i);
            if (end != std::string_view::npos && end - i <= 10) {
                if (const std::optional<char32_t> decoded =
                        html_entity(html.substr(i + 1, end - i - 1))) {
                    append_utf8(text, *decoded);
                    i = end;
                    continue;
                }
            }
        }
        text += c;
    }
    return displayed_lines(text);
}

// Emphasis, code spans, links and headings reduced to their words.
std::vector<std::string> lines_of_markdown(std::string_view markdown) {
    std::vector<std::string> lines;
    for (const std::string& raw : displayed_lines(markdown)) {
        std::string_view line = raw;
        if (line.front() == '#') {
            const std::size_t after = line.find_first_not_of('#');
            if (after == std::string_view::npos || line[after] == ' ')
                line = trimmed(line.substr(std::min(after, line.size())));
        } else if (line.substr(0, 2) == "> ") {
            line.remove_prefix(2);
        }
        std::string out;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            const char before = i == 0 ? ' ' : line[i - 1];
            const char after = i + 1 < line.size() ? line[i + 1] : ' ';
            if (c == '\\' && i + 1 < line.size() && !is_alphanumeric(after) && after != ' ') {
                out += after;
                ++i;
            } else if ((c == '*' || c == '_') && after == c) {
                ++i; // strong emphasis
            } else if (c == '*' || c == '_') {
                const bool opens = !is_alphanumeric(before) && after != ' ';
                const bool closes = before != ' ' && !is_alphanumeric(after);
                if (!opens && !closes) out += c;
            } else if (c == '`') {
                // a code span keeps its words
            } else if (c == '!' && after == '[') {
                // an image keeps its description
            } else if (c == '[') {
                const std::size_t close = line.find("](", i);
                const std::size_t end =
                    close == std::string_view::npos ? close : line.find(')', close);
                if (end == std::string_view::npos) {
                    out += c;
                } else {
                    out += line.substr(i + 1, close - i - 1);
                    i = end;
                }
            } else {
                out += c;
            }
        }
        // Marks gone may leave blanks at an end or two together ("a ` b"): the line as a page
        // shows it, as the plain text of an export will read back.
        for (std::string& shown : displayed_lines(out)) lines.push_back(std::move(shown));
    }
    return lines;
}

// The lines of a GIFT text (escapes already resolved) in its format.
std::vector<std::string> lines_in_format(std::string_view text, TextFormat format) {
    switch (format) {
    case TextFormat::html:
        return lines_of_html(text);
    case TextFormat::markdown:
        return lines_of_markdown(text);
    case TextFormat::plain:
        break;
    }
    return split_lines(text);
}

// ---------------------------------------------------------------------------------------------
// GIFT questions
// ---------------------------------------------------------------------------------------------

// One question's lines of a GIFT file, joined with spaces.
struct GiftBlock {
    int line = 0;
    std::string text;
    std::string area;
    std::optional<int> level;
    std::string category; // the category that set no level, for the reason
    bool giveaway_ok = false;
    // Where each further line of the file begins in text, and its number.
    std::vector<std::pair<std::size_t, int>> line_starts;
};

struct GiftAnswer {
    char mark = '=';
    std::optional<double> weight; // percent, from "%-50%"
    std::string_view text;
    std::optional<std::string_view> feedback;
};

// The level a category path names by its last part, if any.
std::optional<int> level_of_category(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string last =
        lower_case(trimmed(slash == std::string_view::npos ? path : path.substr(slash + 1)));
    static const char* const words[level_count][2] = {
        {"level1", "trivial"}, {"level2", "easy"}, {"level3", "medium"}, {"level4", "hard"}};
    for (int level = 1; level <= level_count; ++level)
        for (const char* word : words[level - 1])
            if (last == word) return level;
    return std::nullopt;
}

// The length of a weight such as "%50%" or "%-33.3%" at the start of an answer, else 0.
std::size_t weight_length(std::string_view answer) {
    if (answer.empty() || answer.front() != '%') return 0;
    std::size_t i = 1;
    if (i < answer.size() && answer[i] == '-') ++i;
    const std::size_t digits_from = i;
    while (i < answer.size() && ((answer[i] >= '0' && answer[i] <= '9') || answer[i] == '.')) ++i;
    return i > digits_from && i < answer.size() && answer[i] == '%' ? i + 1 : 0;
}

// The percent of a weight weight_length found ("%-33.3%" gives -33.3).
double weight_of(std::string_view weight) {
    const std::string number(weight.substr(1, weight.size() - 2));
    return std::strtod(number.c_str(), nullptr);
}

// The kind of question an answer block other than three-choice multiple choice holds, or the
// reason it cannot be taken; empty when it is one right and two wrong answers.
std::string reason_against_answers(std::string_view answers, std::vector<GiftAnswer>& taken) {
    if (answers.empty()) return "an essay question (no answers)";
    if (answers.front() == '#') return "a numerical question";
    const std::string truth = lower_case(trimmed(answers.substr(0, find_unescaped(answers, "#"))));
    if (truth == "t" || truth == "true" || truth == "f" || truth == "false")
        return "a true/false question";
    // Matching pairs are all "="; with a "~" the arrow is part of a choice.
    if (find_unescaped(answers, "->") != std::string_view::npos &&
        find_unescaped(answers, "~") == std::string_view::npos)
        return "a matching question";

    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (answers[i] == '\\')
            ++i;
        else if (answers[i] == '=' || answers[i] == '~')
            starts.push_back(i);
    }
    if (starts.empty() || !trimmed(answers.substr(0, starts.front())).empty())
        return "text in the answer block before its first answer (= or ~)";
    int rights = 0, wrongs = 0, partly_right = 0;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : answers.size();
        GiftAnswer answer;
        answer.mark = answers[starts[k]];
        std::string_view content = answers.substr(starts[k] + 1, end - starts[k] - 1);
        const std::string_view lead = trimmed(content);
        if (const std::size_t weight_end = weight_length(lead); weight_end > 0) {
            answer.weight = weight_of(lead.substr(0, weight_end));
            content = lead.substr(weight_end);
        }
        const std::size_t hash = find_unescaped(content, "#");
        answer.text = content.substr(0, hash);
        if (hash != std::string_view::npos) answer.feedback = content.substr(hash + 1);
        if (answer.mark == '=') {
            if (answer.weight && *answer.weight != 100.0)
                return "a right answer of partial credit (=%...%): the drill has one right "
                       "answer and no partial credit";
            ++rights;
        } else if (answer.weight && *answer.weight > 0.0) {
            ++partly_right;
        } else {
            ++wrongs;
        }
        taken.push_back(answer);
    }
    if (wrongs == 0 && partly_right == 0) return "a short-answer question (no wrong answers)";
    if (rights != 1)
        return std::to_string(rights) + " right answers; the drill needs one right answer";
    if (wrongs < 2)
        return std::to_string(wrongs) + (wrongs == 1 ? " wrong answer" : " wrong answers") +
               (partly_right > 0 ? " (and " + std::to_string(partly_right) +
                                       " of partial credit, which is not wrong)"
                                 : "") +
               "; the drill needs two wrong answers";
    return {};
}

// The line of the block at which offset (in its text) stands.
int line_at(const GiftBlock& block, std::size_t offset) {
    int line = block.line;
    for (const auto& [start, number] : block.line_starts)
        if (start <= offset) line = number;
    return line;
}

// The line of a second question in the block: one whose line begins right after the first
// answer block closes (at offset after_close of the block's text) and holds an answer block of
// its own. Two questions without a blank line between them read as one block; embedded answers
// go on within the same line.
std::optional<int> next_question_line(const GiftBlock& block, std::size_t after_close) {
    for (const auto& [offset, number] : block.line_starts) {
        if (offset < after_close) continue;
        const std::string_view between(block.text.data() + after_close, offset - after_close);
        if (!trimmed(between).empty()) return std::nullopt;
        if (find_unescaped(std::string_view(block.text).substr(offset), "{") ==
            std::string_view::npos)
            return std::nullopt;
        return number;
    }
    return std::nullopt;
}

void read_gift_question(const GiftBlock& block, const ImportSettings& settings,
                        InterchangeRead& read) {
    const auto skip = [&](std::string reason) {
        read.skipped.push_back({read.file, block.line, false, std::move(reason)});
    };
    std::string_view rest = block.text;
    if (rest.substr(0, 2) == "::") {
        const std::size_t end = find_unescaped(rest, "::", 2);
        if (end == std::string_view::npos) return skip("the title (::) is not closed");
        rest = trimmed(rest.substr(end + 2));
    }
    TextFormat format = TextFormat::plain;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t end = rest.find(']');
        const std::string name =
            end == std::string_view::npos ? "" : lower_case(rest.substr(1, end - 1));
        if (name == "html" || name == "markdown" || name == "plain" || name == "moodle") {
            format = name == "html"       ? TextFormat::html
                     : name == "markdown" ? TextFormat::markdown
                                          : TextFormat::plain;
            rest = trimmed(rest.substr(end + 1));
        }
    }
    const std::size_t open = find_unescaped(rest, "{");
    if (open == std::string_view::npos) return skip("a description (no answer block)");
    const std::size_t close = find_unescaped(rest, "}", open + 1);
    if (close == std::string_view::npos)
        return skip("the answer block ({) is not closed within the question");
    const std::string_view after = trimmed(rest.substr(close + 1));
    if (find_unescaped(after, "{") != std::string_view::npos) {
        const auto after_close =
            static_cast<std::size_t>(rest.data() - block.text.data()) + close + 1;
        if (const std::optional<int> next = next_question_line(block, after_close))
            return skip("another question starts at line " + std::to_string(*next) +
                        " without a blank line before it: questions must be separated by a "
                        "blank line");
        return skip("more than one answer block (embedded answers are not taken)");
    }

    const std::string_view body = rest.substr(open + 1, close - open - 1);
    const std::size_t general_at = find_unescaped(body, "####");
    std::vector<GiftAnswer> answers;
    const std::string reason = reason_against_answers(trimmed(body.substr(0, general_at)), answers);
    if (!reason.empty()) return skip(reason);

    if (!block.level)
        return skip(block.category.empty()
                        ? "no level: no $CATEGORY: names one and --level was not given"
                        : "no level: category \"" + block.category +
                              "\" names none and --level was not given");

    InterchangeQuestion question;
    question.line = block.line;
    question.level = *block.level;
    question.area = block.area;
    question.giveaway_ok = block.giveaway_ok;
    std::string text(rest.substr(0, open));
    if (!after.empty()) text += "_____" + std::string(rest.substr(close + 1));
    question.text_lines = lines_in_format(unescaped(trimmed(text)), format);
    // The wrong answers kept: the first two in the file, unless their weights set them apart;
    // then the two least penalised, the closest mistakes, which make the better wrong choices.
    std::vector<const GiftAnswer*> wrong_answers;
    for (const GiftAnswer& answer : answers)
        if (answer.mark == '~' && !(answer.weight && *answer.weight > 0.0))
            wrong_answers.push_back(&answer);
    const auto weight = [](const GiftAnswer* a) { return a->weight.value_or(0.0); };
    const bool ranked = std::any_of(wrong_answers.begin(), wrong_answers.end(), [&](auto* a) {
        return weight(a) != weight(wrong_answers.front());
    });
    if (ranked)
        std::stable_sort(wrong_answers.begin(), wrong_answers.end(),
                         [&](auto* a, auto* b) { return weight(a) > weight(b); });
    const auto choice_of = [&](const GiftAnswer& answer, std::string& choice) {
        const std::vector<std::string> lines =
            lines_in_format(unescaped(trimmed(answer.text)), format);
        choice = lines.empty() ? "" : lines.front();
        return lines.size() <= 1;
    };
    for (const GiftAnswer& answer : answers) {
        std::string choice;
        const bool one_line = choice_of(answer, choice);
        const auto kept = std::find(wrong_answers.begin(), wrong_answers.end(), &answer);
        const bool dropped = answer.mark == '~' &&
                             (kept == wrong_answers.end() || kept - wrong_answers.begin() >= 2);
        if (!one_line && !dropped)
            return skip(std::string(answer.mark == '=' ? "the right answer" : "a wrong answer") +
                        " has a line break; a choice is one line");
        if (answer.mark == '=') {
            question.right = choice;
        } else if (!dropped) {
            question.wrongs[static_cast<std::size_t>(kept - wrong_answers.begin())] = choice;
        } else {
            const bool partial = kept == wrong_answers.end();
            question.dropped.push_back(
                {line_at(block, static_cast<std::size_t>(answer.text.data() - block.text.data())),
                 choice,
                 partial  ? "it has partial credit, so it is no wrong choice"
                 : ranked ? "the two kept are the least penalised by their weights"
                          : "the two kept are the first two in the file",
                 partial});
        }
    }

    // Only the general feedback can become the hint. The drill shows the hint before the
    // student answers, and an answer's own feedback ("Right: ...") would give the answer away,
    // so it is kept nowhere.
    if (general_at != std::string_view::npos) {
        const std::string_view general = trimmed(body.substr(general_at + 4));
        if (!general.empty()) question.hint_lines = lines_in_format(unescaped(general), format);
    }
    if (question.hint_lines.empty() && settings.hint)
        question.hint_lines = split_lines(*settings.hint);
    if (question.hint_lines.empty())
        return skip("no hint: no general feedback (####) and no --hint (an answer's own "
                    "feedback is not used: the hint is shown before the answer)");
    read.questions.push_back(std::move(question));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// 2. Reading GIFT and Aiken
// ---------------------------------------------------------------------------------------------

InterchangeRead read_gift(std::string_view file, std::string_view text,
                          const ImportSettings& settings) {
    InterchangeRead read;
    read.file = std::string(file);
    std::optional<int> level = settings.level;
    std::string category;
    std::string area;
    int area_line = -1;
    int giveaway_line = -1;
    std::optional<GiftBlock> block;
    int blocks = 0, blocks_with_answers = 0;
    const auto flush = [&] {
        if (block) {
            ++blocks;
            if (find_unescaped(block->text, "{") != std::string_view::npos) ++blocks_with_answers;
            read_gift_question(*block, settings, read);
        }
        block.reset();
    };
    const std::vector<std::string_view> lines = lines_of(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int number = static_cast<int>(i) + 1;
        const std::string_view line = trimmed(lines[i]);
        if (line.empty()) {
            flush();
        } else if (line.substr(0, 2) == "//") {
            const std::string_view comment = trimmed(line.substr(2));
            // As in the source format, "// giveaway: ok" holds through the comment lines after
            // it, and an area comment holds through a "// giveaway: ok" after it.
            const bool giveaway = !block && is_giveaway_ok_comment(comment);
            if (!block && (giveaway || giveaway_line == number - 1)) giveaway_line = number;
            if (giveaway && area_line == number - 1) area_line = number;
            if (!block && comment.substr(0, 5) == "area:") {
                area = std::string(trimmed(comment.substr(5)));
                area_line = number;
            }
        } else if (starts_with_ignoring_case(line, "$category:")) {
            flush();
            const std::string_view path = trimmed(line.substr(10));
            const std::optional<int> named = level_of_category(path);
            level = named ? named : settings.level;
            category = named ? "" : std::string(path);
        } else if (block) {
            block->text += " ";
            block->line_starts.emplace_back(block->text.size(), number);
            block->text += line;
        } else {
            block = GiftBlock{number, std::string(line), area_line == number - 1 ? area : "",
                              level,  category,          giveaway_line == number - 1,
                              {}};
        }
    }
    flush();
    if (blocks > 0 && blocks_with_answers == 0)
        read.not_this_format = "does not look like GIFT: none of its " + std::to_string(blocks) +
                               " questions has an answer block in braces ({=right ~wrong}); "
                               "for an Aiken file use --from aiken";
    return read;
}

InterchangeRead read_aiken(std::string_view file, std::string_view text,
                           const ImportSettings& settings) {
    InterchangeRead read;
    read.file = std::string(file);
    struct Choice {
        char mark = 'A';
        std::string text;
        int line = 0;
    };
    struct Pending {
        int line = 0;
        std::vector<std::string> text_lines;
        std::vector<Choice> choices;
        std::string trouble;
    };
    std::optional<Pending> pending;
    int blocks = 0, blocks_with_choices = 0;
    const auto skip = [&](std::string reason) {
        read.skipped.push_back({read.file, pending->line, false, std::move(reason)});
        pending.reset();
    };
    const auto finish = [&](std::string_view letter_text) {
        if (!pending->trouble.empty()) return skip(pending->trouble);
        const std::string_view letter = trimmed(letter_text);
        if (letter.size() != 1 || letter[0] < 'A' || letter[0] > 'Z')
            return skip("ANSWER: must name one choice letter");
        if (pending->choices.size() < 3)
            return skip(std::to_string(pending->choices.size()) +
                        (pending->choices.size() == 1 ? " choice" : " choices") +
                        "; the drill needs three (one right, two wrong)");
        InterchangeQuestion question;
        question.line = pending->line;
        question.text_lines = pending->text_lines;
        // Aiken ranks no choice: the two wrong ones kept are the first two in the file.
        std::size_t wrong = 0;
        bool found = false;
        for (const Choice& choice : pending->choices) {
            if (choice.mark == letter[0]) {
                if (found) return skip(std::string("choice ") + choice.mark + " is given twice");
                question.right = choice.text;
                found = true;
            } else if (wrong < 2) {
                question.wrongs[wrong++] = choice.text;
            } else {
                question.dropped.push_back(
                    {choice.line, choice.text, "the two kept are the first two in the file"});
            }
        }
        if (!found) return skip("ANSWER: " + std::string(letter) + " names none of the choices");
        if (!settings.level) return skip("no level: --level was not given");
        if (!settings.hint) return skip("no hint: --hint was not given");
        question.level = *settings.level;
        question.hint_lines = split_lines(*settings.hint);
        read.questions.push_back(std::move(question));
        pending.reset();
    };

    const std::vector<std::string_view> lines = lines_of(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int number = static_cast<int>(i) + 1;
        const std::string_view line = trimmed(lines[i]);
        if (line.empty()) {
            if (pending)
                skip(pending->choices.empty() ? "the question ends without choices"
                                              : "the question ends without an ANSWER: line");
            continue;
        }
        if (!pending) {
            pending = Pending{number, {std::string(line)}, {}, {}};
            ++blocks;
            continue;
        }
        const bool is_choice = line.size() >= 2 && line[0] >= 'A' && line[0] <= 'Z' &&
                               (line[1] == '.' || line[1] == ')') &&
                               (line.size() == 2 || is_blank(line[2]));
        const bool is_answer = starts_with_ignoring_case(line, "answer:");
        if ((is_choice || is_answer) && pending->choices.empty()) ++blocks_with_choices;
        if (is_answer) {
            finish(line.substr(7));
            continue;
        }
        if (is_choice)
            pending->choices.push_back({line[0], std::string(trimmed(line.substr(2))), number});
        else if (pending->choices.empty())
            pending->text_lines.emplace_back(line);
        else if (pending->trouble.empty())
            pending->trouble = "line " + std::to_string(number) +
                               " among the choices is neither a choice (A. or A)) nor ANSWER:";
    }
    if (pending) skip("the file ends before the question's ANSWER: line");
    if (blocks > 0 && blocks_with_choices == 0)
        read.not_this_format = "does not look like Aiken: none of its " + std::to_string(blocks) +
                               " questions has choice lines (A. text) or an ANSWER: line; for a "
                               "GIFT file use --from gift";
    return read;
}

// ---------------------------------------------------------------------------------------------
// 3. Fitting questions into the source files
// ---------------------------------------------------------------------------------------------

std::string source_block(const InterchangeQuestion& question) {
    std::string out;
    if (question.giveaway_ok) out += "# giveaway: ok\n";
    if (!question.area.empty()) out += "# area: " + question.area + "\n";
    const auto put = [&](const char* tag, std::string_view line) {
        out += tag;
        if (!line.empty()) out += " " + std::string(line);
        out += "\n";
    };
    for (const std::string& line : question.text_lines) put("Q:", line);
    put("A:", question.right);
    put("W:", question.wrongs[0]);
    put("W:", question.wrongs[1]);
    for (const std::string& line : question.hint_lines) put("H:", line);
    return out;
}

std::optional<SourceQuestion> fitted_question(const InterchangeQuestion& question,
                                              std::string& reason) {
    reason.clear();
    const auto has_break = [](const std::string& choice) {
        return choice.find_first_of("\r\n") != std::string::npos;
    };
    if (has_break(question.right) || has_break(question.wrongs[0]) ||
        has_break(question.wrongs[1])) {
        reason = "a choice has a line break; a choice is one line";
        return std::nullopt;
    }
    const auto has_z = [](const std::vector<std::string>& lines) {
        return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find('Z') != std::string::npos;
        });
    };
    if (has_z(question.text_lines) || has_z(question.hint_lines)) {
        reason = std::string("an upper-case Z in the ") +
                 (has_z(question.text_lines) ? "question text" : "hint") +
                 ": the drill shows it as a line break; write a lower-case z";
        return std::nullopt;
    }
    InterchangeQuestion whole = question;
    if (whole.text_lines.empty()) whole.text_lines.emplace_back();
    if (whole.hint_lines.empty()) whole.hint_lines.emplace_back();
    std::vector<Diagnostic> diagnostics;
    SourceLevel parsed = parse_level_source("", whole.level, source_block(whole), diagnostics);
    // The first error is the cause; later ones often follow from it (a character that cannot be
    // converted leaves an empty choice behind).
    for (const Diagnostic& d : diagnostics)
        if (d.error && reason.empty()) reason = d.message;
    if (!reason.empty() || parsed.questions.size() != 1) {
        if (reason.empty()) reason = "it does not read back as one question";
        return std::nullopt;
    }
    return std::move(parsed.questions.front());
}

ImportPlan plan_import(const InterchangeRead& read,
                       const std::array<std::optional<std::string>, level_count + 1>& existing) {
    ImportPlan plan;
    plan.skipped = read.skipped;
    // question text (code page 437, marked) -> where it is
    std::array<std::map<std::string, std::string>, level_count + 1> known;
    for (int level = 1; level <= level_count; ++level) {
        const auto index = static_cast<std::size_t>(level);
        if (!existing[index]) continue;
        std::vector<Diagnostic> ignored;
        const SourceLevel parsed = parse_level_source("", level, *existing[index], ignored);
        for (const SourceQuestion& q : parsed.questions)
            known[index].emplace(q.question.text, "level " + std::to_string(level) +
                                                      " already has this question "
                                                      "text (line " +
                                                      std::to_string(q.line) + " of its file)");
    }
    std::array<std::string, level_count + 1> blocks;
    // Where each imported question's block starts within its level's blocks, for the notes on
    // its dropped answers once the file's own lines are known.
    struct Placed {
        const InterchangeQuestion* question;
        std::size_t at;
    };
    std::array<std::vector<Placed>, level_count + 1> placed;
    for (const InterchangeQuestion& question : read.questions) {
        std::string reason;
        const std::optional<SourceQuestion> fitted = fitted_question(question, reason);
        const auto index = static_cast<std::size_t>(question.level);
        if (fitted) {
            const auto [it, inserted] =
                known[index].emplace(fitted->question.text, "the same question text as line " +
                                                                std::to_string(question.line));
            if (!inserted) reason = it->second;
        }
        if (!reason.empty()) {
            plan.skipped.push_back({read.file, question.line, false, reason});
            continue;
        }
        if (!blocks[index].empty()) blocks[index] += "\n";
        if (!question.dropped.empty()) placed[index].push_back({&question, blocks[index].size()});
        blocks[index] += source_block(question);
        ++plan.imported[index];
    }
    for (int level = 1; level <= level_count; ++level) {
        const auto index = static_cast<std::size_t>(level);
        if (blocks[index].empty()) continue;
        std::string text =
            existing[index] ? *existing[index]
                            : "# Question bank, level " + std::to_string(level) + " (imported).\n";
        if (!text.empty() && text.back() != '\n') text += '\n';
        if (!text.empty() &&
            text.substr(text.size() - std::min<std::size_t>(text.size(), 2)) != "\n\n")
            text += '\n';
        plan.level_texts[index] = text + blocks[index];
        for (const Placed& p : placed[index]) {
            const std::string before = text + blocks[index].substr(0, p.at);
            // Its first tagged line: the block may open with its comment lines.
            const std::string block = source_block(*p.question);
            const std::size_t first_tag = std::min(block.find("Q:"), block.size());
            const auto comments = static_cast<int>(std::count(
                block.begin(), block.begin() + static_cast<std::ptrdiff_t>(first_tag), '\n'));
            const int line =
                static_cast<int>(std::count(before.begin(), before.end(), '\n')) + 1 + comments;
            for (const DroppedAnswer& answer : p.question->dropped)
                plan.dropped.push_back(
                    {read.file, answer.line, false,
                     std::string(answer.partial ? "the answer \"" : "the wrong answer \"") +
                         answer.text + "\" of the question now at level" + std::to_string(level) +
                         ".txt:" + std::to_string(line) + " (" + answer.why +
                         (answer.partial ? ")" : "; put it on a W: line there to use it)")});
        }
    }
    std::stable_sort(plan.dropped.begin(), plan.dropped.end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return a.line < b.line; });
    std::stable_sort(plan.skipped.begin(), plan.skipped.end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return a.line < b.line; });
    return plan;
}

// ---------------------------------------------------------------------------------------------
// 4. Writing GIFT
// ---------------------------------------------------------------------------------------------

std::string gift_escaped(std::string_view utf8) {
    std::string out;
    for (const char c : utf8) {
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (is_gift_special(c)) out += '\\';
        out += c;
    }
    return out;
}

std::string gift_of_bank(const std::array<SourceLevel, level_count>& levels) {
    const auto joined = [](const std::vector<std::string>& lines) {
        std::string text;
        for (std::size_t i = 0; i < lines.size(); ++i)
            text += (i == 0 ? "" : "\n") + utf8_of_cp437(lines[i]);
        return gift_escaped(text);
    };
    std::string out = "// Brindlefax question bank: one category a level, each question's hint "
                      "as its general feedback.\n";
    int number = 0;
    for (const SourceLevel& level : levels) {
        out += "\n$CATEGORY: level" + std::to_string(level.level) + "\n";
        for (const SourceQuestion& q : level.questions) {
            out += "\n";
            if (q.giveaway_ok) out += "// giveaway: ok\n";
            if (!q.area.empty()) out += "// area: " + q.area + "\n";
            std::string text = joined(q.text_lines);
            // A text that opens like a format marker would lose its first word on import.
            const char* const markers[] = {"[html]", "[markdown]", "[plain]", "[moodle]"};
            if (std::any_of(std::begin(markers), std::end(markers), [&](const char* marker) {
                    return starts_with_ignoring_case(text, marker);
                }))
                text = "[plain]" + text;
            const auto& choices = q.question.choices;
            out += "::Q" + std::to_string(++number) + ":: " + text +
                   " {=" + gift_escaped(utf8_of_cp437(choices[1])) + " ~" +
                   gift_escaped(utf8_of_cp437(choices[2])) + " ~" +
                   gift_escaped(utf8_of_cp437(choices[3])) + " ####" + joined(q.hint_lines) + "}\n";
        }
    }
    return out;
}
