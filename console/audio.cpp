// Placeholder audio output: no device, so the program is silent and bells go to the terminal.
#include "console/audio.h"

bool audio_open() { return false; }
void audio_set_tone(int, std::uint64_t) {}
bool audio_bell(std::uint64_t) { return false; }
void audio_close() {}
