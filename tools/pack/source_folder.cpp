#include "tools/pack/source_folder.h"

#include "files/file_read.h"
#include "files/file_write.h"
#include "files/shown_name.h"
#include "tools/pack/bank_writer.h"

#include <ostream>
#include <stdexcept>
#include <system_error>

std::string read_whole_file(const std::filesystem::path& path) {
    std::string bytes;
    if (auto trouble = read_regular_file(path.string(), bytes)) throw FileTrouble{*trouble};
    return bytes;
}

std::array<SourceLevel, level_count> read_level_files(const std::string& directory,
                                                      std::vector<Diagnostic>& diagnostics) {
    std::array<SourceLevel, level_count> levels;
    for (int level = 1; level <= level_count; ++level) {
        const std::filesystem::path path =
            std::filesystem::path(directory) / ("level" + std::to_string(level) + ".txt");
        levels[static_cast<std::size_t>(level - 1)] =
            parse_level_source(path.string(), level, read_whole_file(path), diagnostics);
    }
    return levels;
}

Exercises read_exercises_file(const std::string& directory, std::vector<Diagnostic>& diagnostics) {
    const std::filesystem::path path = std::filesystem::path(directory) / exercises_source_name;
    std::error_code missing;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, missing))) return {};
    return parse_exercises_source(path.string(), read_whole_file(path), diagnostics);
}

std::string bank_subject_summary(const std::string& subject, const Exercises& exercises) {
    std::string text = subject.empty() ? "subject: operating systems (no subject line)"
                                       : "subject: " + utf8_of_cp437(subject);
    if (!exercises.empty())
        text += ", " + std::to_string(exercises.size()) +
                (exercises.size() == 1 ? " exercise" : " exercises") +
                " for the completion screens";
    return text;
}

int pack_source_folder(const std::string& source, const std::string& output, std::ostream& messages,
                       std::ostream* summary) {
    try {
        std::vector<Diagnostic> diagnostics;
        const auto levels = read_level_files(source, diagnostics);
        Exercises exercises = read_exercises_file(source, diagnostics);
        for (const Diagnostic& d : diagnostics) messages << diagnostic_text(d) << "\n";
        if (has_errors(diagnostics)) return pack_exit_source_errors;
        std::array<std::vector<Question>, level_count> questions;
        for (std::size_t i = 0; i < level_count; ++i)
            for (const SourceQuestion& q : levels[i].questions) questions[i].push_back(q.question);
        BankFiles files = encode_bank(questions);
        files.subject = levels[0].subject;
        files.exercises = std::move(exercises);
        std::vector<std::string> created;
        if (auto trouble = create_folders(output, created)) throw FileTrouble{*trouble};
        try {
            write_bank_files(output, files);
        } catch (const std::runtime_error&) {
            remove_created_folders(created);
            throw;
        }
        if (summary != nullptr)
            *summary << shown_name(output) << ": bank written with " << questions[0].size() << ", "
                     << questions[1].size() << ", " << questions[2].size() << " and "
                     << questions[3].size() << " questions at levels 1 to 4; "
                     << bank_subject_summary(files.subject, files.exercises) << "\n";
    } catch (const FileTrouble& trouble) {
        messages << "brindlefax-bank: " << trouble.message << "\n";
        return pack_exit_file_trouble;
    } catch (const std::runtime_error& e) {
        messages << "brindlefax-bank: " << e.what() << "\n";
        return pack_exit_file_trouble;
    }
    return pack_exit_packed;
}
