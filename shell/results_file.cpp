#include "shell/results_file.h"

#include "drill/drill_state.h"
#include "drill/run_record.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

std::optional<std::string> results_path(const char* variable_value) {
    if (variable_value == nullptr || *variable_value == '\0') return std::nullopt;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(variable_value, error);
    return error ? std::string(variable_value) : absolute.string();
}

std::string utc_time_text(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::optional<std::string> append_results_line(const std::string& path, std::string_view line) {
    // Group and others may write as the umask allows: a class shares one file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return std::string(std::strerror(errno));
    std::optional<std::string> failure;
    int locked = 0;
    do {
        locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        failure = std::strerror(errno);
    } else {
        // O_APPEND puts the line at the end; the lock keeps other writers out until it is all
        // there, should a full disk or a signal cut the write short.
        std::size_t written = 0;
        while (written < line.size()) {
            const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failure = n < 0 ? std::strerror(errno) : "nothing could be written";
                break;
            }
            written += static_cast<std::size_t>(n);
        }
    }
    if (::close(fd) != 0 && !failure) failure = std::strerror(errno);
    return failure;
}

void write_results_record(const DrillState& state, const std::string& path,
                          std::string_view start_utc) {
    if (!state.results.ending) return;
    const std::string line =
        run_record_line(state, start_utc, utc_time_text(std::chrono::system_clock::now()));
    if (const auto failure = append_results_line(path, line))
        std::fprintf(stderr, "brindlefax: the results could not be written to %s: %s\n",
                     path.c_str(), failure->c_str());
}
