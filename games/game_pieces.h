#pragma once
// The pieces the formats share: the command keys and the explosion of the reaction games, the
// hint screen after an answer, and the step delay that the game speed sets.

#include <cstdint>

struct DrillState;

// The keys a reaction game takes as commands rather than play: H, S and Q (the question aids)
// and "#" (back to the menu).
bool is_game_command(std::uint8_t key);

// The explosion drawn around a hit cell: GOOD, the cloud of pieces, BLAM! and the result cue.
void hit_burst(const DrillState& state, int column, int row);

// The screen after an answer: the hint, indented by six spaces, from row 10 of a clear screen.
void show_result_hint(const DrillState& state);

// The step delay a game speed (0.0 slowest .. 1.0 fastest) starts a game with: 400 ms times the
// fourth power of the slowness, plus 1 ms.
double game_speed_delay_ms(double game_speed);
