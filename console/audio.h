#pragma once
// The tone speaker and the bell on the machine's audio output. The program logic only records
// tone changes with their console times; the audio side renders that timeline.

#include <cstdint>

// Opens the audio device; false when there is none (the program then runs silently).
bool audio_open();
// From at_ms on, a square wave at frequency_hz; 0 means silence.
void audio_set_tone(int frequency_hz, std::uint64_t at_ms);
// A short beep at at_ms; false when no audio device is open (the caller rings the terminal bell).
bool audio_bell(std::uint64_t at_ms);
void audio_close();
