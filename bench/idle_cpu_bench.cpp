// CPU time the program uses while it waits at the main menu for a key (target: under 1 % of
// one core). Runs the real program in a pseudo-terminal on a small bank.
#include "support/bank_fixture.h"
#include "support/headless_run.h"
#include "support/pty_terminal.h"

#include <chrono>
#include <cstdio>

// Starts the program on a three-question bank, brings it to the main menu and reads the child's
// CPU time at both ends of a ten-second window in which no key is sent. The difference over the
// elapsed time is the share of one core. The exit status is 0 below 1 %, 2 at or above it, and 1
// when the menu or the CPU time could not be had.
int main() {
    const std::string folder = make_temporary_directory();
    write_test_bank(folder, simple_questions(3));
    PtyOptions options;
    options.working_directory = folder;
    auto term = pty_start(options);
    if (!term || !pty_go_to_main_menu(*term)) {
        std::fprintf(stderr, "idle_cpu_bench: the main menu did not appear\n%s",
                     term ? pty_screen_dump(*term).c_str() : "");
        return 1;
    }
    // Work still going on from drawing the menu would otherwise be counted as idle time.
    pty_wait_for_quiet(*term, 500);

    constexpr int wait_ms = 10000;
    const std::optional<double> cpu_before = pty_child_cpu_ms(*term);
    const auto started = std::chrono::steady_clock::now();
    const std::uint64_t bytes_before = term->bytes_written;
    while (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(wait_ms))
        pty_pump(*term, 100);
    const double elapsed_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    const std::optional<double> cpu_after = pty_child_cpu_ms(*term);
    if (!cpu_before || !cpu_after) {
        std::fprintf(stderr, "idle_cpu_bench: cannot read the program's CPU time\n");
        return 1;
    }
    // Divided by the measured time, not wait_ms, since the loop looks at the clock only between
    // pumps and can overrun. For example, 50 ms of CPU in 10,000 ms gives 0.5 %.
    const double percent = 100.0 * (*cpu_after - *cpu_before) / elapsed_ms;
    std::printf("idle at the main menu: %.0f ms CPU in %.0f ms = %.2f %% of one core "
                "(target under 1 %%); %llu bytes written meanwhile\n",
                *cpu_after - *cpu_before, elapsed_ms, percent,
                static_cast<unsigned long long>(term->bytes_written - bytes_before));
    pty_send(*term, "\x03");
    pty_wait_for_exit(*term);
    return percent < 1.0 ? 0 : 2;
}
