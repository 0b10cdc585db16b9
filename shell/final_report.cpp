#include "shell/final_report.h"

#include "console/console.h"
#include "drill/drill_state.h"

// Placeholder until the final report lands.
void final_report(DrillState&) { end_program(0); }
