#include "drill/evaluation.h"

#include "drill/drill_state.h"

// Placeholders until answer evaluation lands.
int percentage(double) { return 0; }
void show_percentage(DrillState&) {}
void evaluate_answer(DrillState&) {}
