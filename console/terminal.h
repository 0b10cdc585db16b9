#pragma once
// The real-terminal backend behind the console operations (ncursesw). Only console.cpp calls
// these; the program logic never does. The browser edition implements them too, in
// console/web_console.cpp.

#include <cstdint>
#include <string_view>

// Takes over the terminal; false (with a message on stderr) when it cannot.
bool terminal_open();
// Shows the screen model and puts the terminal cursor at the console's cursor.
void terminal_flush();
// True when a key code is waiting; never blocks.
bool terminal_key_pressed();
// Blocks (in the kernel, no busy wait) until a key code is there and returns it.
std::uint8_t terminal_read_key();
// Sleeps about that long, keeping blinking cells blinking.
void terminal_delay(int milliseconds);
// Milliseconds on a monotonic clock.
std::uint64_t terminal_now_ms();
// Seed for randomize from the time of day.
std::uint64_t terminal_time_seed();
// The console bell (code 7).
void terminal_bell();
// Tone changes: the audio side renders them (silently ignored without an audio device).
void terminal_tone(int frequency_hz);
// Restores the terminal. The last screen stays visible; message (if any) is printed after it.
void terminal_close(std::string_view message);
