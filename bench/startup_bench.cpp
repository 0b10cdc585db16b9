// Time from starting the program to its title screen appearing in the terminal, the median of
// several runs in a pseudo-terminal on a small bank.
#include "support/bank_fixture.h"
#include "support/headless_run.h"
#include "support/pty_terminal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

int main() {
    const std::string folder = make_temporary_directory();
    write_test_bank(folder, simple_questions(3));
    constexpr int runs = 9;
    std::vector<double> times_ms;
    for (int run = 0; run < runs; ++run) {
        PtyOptions options;
        options.working_directory = folder;
        const auto started = std::chrono::steady_clock::now();
        auto term = pty_start(options);
        if (!term || !pty_wait_for_text(*term, "VARIABLE DIFFICULTY")) {
            std::fprintf(stderr, "startup_bench: the title screen did not appear\n");
            return 1;
        }
        times_ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count());
        pty_send(*term, "\x03");
        pty_wait_for_exit(*term);
    }
    std::sort(times_ms.begin(), times_ms.end());
    std::printf(
        "start to title screen: median %.1f ms (fastest %.1f ms, slowest %.1f ms, %d runs)\n",
        times_ms[times_ms.size() / 2], times_ms.front(), times_ms.back(), runs);
    return 0;
}
