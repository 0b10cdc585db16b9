#pragma once
// Scoring an answer, the verdict, and moving the question level towards the target.

struct DrillState;

// 100 x fraction rounded to the nearest integer, halves away from zero.
int percentage(double fraction);
void show_percentage(DrillState& state);
void evaluate_answer(DrillState& state);
