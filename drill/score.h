#pragma once
// The percentage score as the screens and the results record show it.

// 100 x fraction rounded to the nearest integer, halves away from zero.
int percentage(double fraction);
