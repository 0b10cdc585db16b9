#pragma once
// The tone speaker and the bell on the machine's audio output. The program logic only records
// tone changes with their console times; the audio side renders that timeline.

#include <cstdint>

// Starts opening the audio device and returns at once: a slow or absent sound server must not hold
// up start-up. False when there can be no audio at all (then the program runs silently); when the
// device turns out to be missing, the program is silent from then on. Until the device is open,
// bells go to the terminal.
bool audio_open();
// Waits up to timeout_ms for the opening to end; true when the device is open.
bool audio_wait_until_open(int timeout_ms);
// From at_ms on, a square wave at frequency_hz; 0 means silence.
void audio_set_tone(int frequency_hz, std::uint64_t at_ms);
// A short beep at at_ms; false when no audio device is open (the caller rings the terminal bell).
bool audio_bell(std::uint64_t at_ms);
void audio_close();
