// What a game frame costs on a real terminal: a RaceCar race of 300 frames and a Bomber question
// replayed through the real-terminal backend into a pseudo-terminal, counting the bytes the
// backend writes for each frame and the CPU time each frame takes, beside the bytes of a
// full-screen repaint of the same screen in the same run.
//
// Counters: steady_bytes_per_frame (RaceCar frames 101..300, Bomber steps of a pass),
// full_repaint_bytes, percent_of_full_repaint (goal for RaceCar: under 5), cpu_us_per_frame.
#include "console/console.h"
#include "console/terminal.h"
#include "console/terminal_render.h"
#include "drill/drill_state.h"
#include "games/bomber.h"
#include "games/racecar.h"
#include "support/headless_run.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <random>
#include <string>

namespace {

constexpr int race_frames = 300;
constexpr int race_steady_from_frame = 101;

double process_cpu_us() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) * 1e-3;
}

// The process's standard input and output on a fresh 80x25 pty, with the console's real-terminal
// backend open on it. The other end is drained and counted by the bench.
struct PtyConsole {
    int master = -1;
    int slave = -1;
    int saved_input = -1;
    int saved_output = -1;
    bool open = false;

    PtyConsole() {
        winsize size{};
        size.ws_row = screen_rows;
        size.ws_col = screen_columns;
        if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return;
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        std::fflush(stdout);
        saved_input = dup(STDIN_FILENO);
        saved_output = dup(STDOUT_FILENO);
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        setenv("TERM", "xterm-256color", 1);
        open = console_start_terminal();
        drain();
    }
    ~PtyConsole() {
        if (open) terminal_close({});
        drain();
        if (saved_output >= 0) {
            dup2(saved_input, STDIN_FILENO);
            dup2(saved_output, STDOUT_FILENO);
            close(saved_input);
            close(saved_output);
        }
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
    PtyConsole(const PtyConsole&) = delete;
    PtyConsole& operator=(const PtyConsole&) = delete;

    // Everything the backend has written so far, read off the other end.
    std::size_t drain() const {
        std::size_t total = 0;
        char buffer[8192];
        for (;;) {
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got > 0) {
                total += static_cast<std::size_t>(got);
                continue;
            }
            pollfd ready{master, POLLIN, 0};
            if (poll(&ready, 1, 2) <= 0) return total;
        }
    }

    // A key typed on the terminal, readable by the program when this returns.
    void type(char key) const {
        const ssize_t written = write(master, &key, 1);
        (void)written;
        pollfd ready{STDIN_FILENO, POLLIN, 0};
        poll(&ready, 1, 200);
    }

    // The bytes a full clear-and-redraw of the console's screen takes on this terminal.
    std::size_t full_repaint_bytes() const {
        std::string error;
        const std::optional<TerminalCaps> caps = load_terminal_caps("xterm-256color", slave, error);
        if (!caps) return 0;
        RenderState fresh;
        std::string out;
        const Console& c = console();
        render_screen(c.cells, c.scroll_count, c.cursor_column, c.cursor_row, true, *caps, fresh,
                      out);
        return out.size();
    }
};

// Road objects for a race the car (standing at column 40) never runs into: as many objects per
// frame as the growing density gives, at random columns other than 40, random digits and codes.
void script_clear_road(int frames, std::mt19937& generator) {
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    double density = 1.0 / 60.0;
    auto push = [](double u) { console().scripted_uniforms.push_back(u); };
    for (int frame = 0; frame < frames; ++frame) {
        bool more = true;
        while (more) {
            int column = static_cast<int>(uniform(generator) * 79) + 1;
            if (column >= 40) ++column;
            push((column - 0.5) / 80.0);
            push(uniform(generator)); // digit or character
            push(uniform(generator)); // which one
            more = uniform(generator) < density;
            push(more ? 0.0 : 0.999);
        }
        if (density < 0.8) density *= 1.05;
    }
}

void BM_RaceCarFrames(benchmark::State& bench) {
    PtyConsole pty;
    if (!pty.open) {
        bench.SkipWithError("no pseudo-terminal");
        return;
    }
    auto drill = make_started_state();
    drill->settings.game_speed = 1.0; // the shortest pauses; the bytes do not depend on them
    std::mt19937 generator(7);
    std::size_t steady_bytes = 0, all_bytes = 0, full_bytes = 0;
    double cpu_us = 0.0;
    int steady_frames = 0, frames = 0;
    for (auto _ : bench) {
        console().scripted_uniforms.clear();
        script_clear_road(race_frames, generator);
        Race race = start_race(*drill, 'A');
        flush_output();
        pty.drain();
        for (int frame = 1; frame <= race_frames; ++frame) {
            const double cpu_before = process_cpu_us();
            run_race_frame(*drill, race);
            flush_output();
            cpu_us += process_cpu_us() - cpu_before;
            const std::size_t bytes = pty.drain();
            all_bytes += bytes;
            ++frames;
            if (frame >= race_steady_from_frame) {
                steady_bytes += bytes;
                ++steady_frames;
            }
        }
        if (race.crashed) bench.SkipWithError("the car ran into something");
        full_bytes += pty.full_repaint_bytes();
    }
    const double iterations = static_cast<double>(bench.iterations());
    const double steady = static_cast<double>(steady_bytes) / steady_frames;
    const double full = static_cast<double>(full_bytes) / iterations;
    bench.counters["steady_bytes_per_frame"] = steady;
    bench.counters["bytes_per_frame"] = static_cast<double>(all_bytes) / frames;
    bench.counters["full_repaint_bytes"] = full;
    bench.counters["percent_of_full_repaint"] = 100.0 * steady / full;
    bench.counters["cpu_us_per_frame"] = cpu_us / frames;
}
BENCHMARK(BM_RaceCarFrames)->Iterations(3)->Unit(benchmark::kMillisecond);

// One Bomber question: the drawing, a pass with a bomb released to hit the right digit, and the
// result with its explosion.
void BM_BomberQuestion(benchmark::State& bench) {
    PtyConsole pty;
    if (!pty.open) {
        bench.SkipWithError("no pseudo-terminal");
        return;
    }
    auto drill = make_started_state();
    drill->settings.game_speed = 1.0;
    drill->current_question.text = "Which part of the system decides which process runs next?";
    drill->current_question.choices = {"", "the scheduler", "the file system", "the linker"};
    drill->current_question.hint = "It schedules.";
    std::size_t drawing_bytes = 0, step_bytes = 0, result_bytes = 0, full_bytes = 0;
    double cpu_us = 0.0;
    int steps = 0;
    for (auto _ : bench) {
        // A drawing whose right digit the plane can reach.
        BomberTerrain terrain;
        int release_nose = 0;
        while (release_nose == 0) {
            draw_bomber_screen(*drill);
            terrain = draw_bomber_terrain();
            flush_output();
            drawing_bytes += pty.drain();
            int right = 1;
            for (int i = 1; i <= 3; ++i)
                if (drill->choice_order[static_cast<std::size_t>(i)] == 1) right = i;
            const auto k = static_cast<std::size_t>(right);
            const int nose = terrain.digit_column[k] + terrain.digit_row[k] - 7;
            if (terrain.digit_placed[k] && nose <= 75 && nose >= 2) release_nose = nose;
        }
        full_bytes += pty.full_repaint_bytes();
        BomberFlight flight;
        flight.frame_delay_ms = bomber_start_delay_ms(drill->settings.game_speed);
        BomberBomb bomb = start_bomber_pass(flight);
        for (int x = 75; x > 1; --x) {
            if (x == release_nose) pty.type('x');
            const double cpu_before = process_cpu_us();
            bomber_step(*drill, terrain, flight, bomb, x);
            flush_output();
            cpu_us += process_cpu_us() - cpu_before;
            step_bytes += pty.drain();
            ++steps;
        }
        end_bomber_pass();
        if (!flight.hit) bench.SkipWithError("the bomb missed");
        show_bomber_result(*drill, flight);
        flush_output();
        result_bytes += pty.drain();
    }
    const double iterations = static_cast<double>(bench.iterations());
    const double per_step = static_cast<double>(step_bytes) / steps;
    const double full = static_cast<double>(full_bytes) / iterations;
    bench.counters["steady_bytes_per_frame"] = per_step;
    bench.counters["full_repaint_bytes"] = full;
    bench.counters["percent_of_full_repaint"] = 100.0 * per_step / full;
    bench.counters["drawing_bytes"] = static_cast<double>(drawing_bytes) / iterations;
    bench.counters["result_bytes"] = static_cast<double>(result_bytes) / iterations;
    bench.counters["cpu_us_per_frame"] = cpu_us / steps;
}
BENCHMARK(BM_BomberQuestion)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
