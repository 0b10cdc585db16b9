// Placeholder real-terminal backend: reports that no terminal backend is built yet.
#include "console/terminal.h"

#include <chrono>
#include <cstdio>
#include <thread>

bool terminal_open() {
    std::fputs("brindlefax: the real-terminal console is not built yet\n", stderr);
    return false;
}
void terminal_flush() {}
bool terminal_key_pressed() { return false; }
std::uint8_t terminal_read_key() { return 13; }
void terminal_delay(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
std::uint64_t terminal_now_ms() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}
std::uint64_t terminal_time_seed() {
    return static_cast<std::uint64_t>(
        std::chrono::system_clock::now().time_since_epoch().count());
}
void terminal_bell() {}
void terminal_tone(int) {}
void terminal_close(std::string_view message) {
    if (!message.empty()) std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
}
