#include "drill/completion.h"

#include "drill/drill_state.h"
#include "shell/final_report.h"

// Placeholder until the completion screens land.
void show_completion(DrillState& state) {
    state.drill_completed = true;
    final_report(state);
}
