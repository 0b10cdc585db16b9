#include "drill/selection.h"

#include "drill/drill_state.h"

// Placeholders until question selection lands.
void clear_question_marks(DrillState&) {}
void select_next_question(DrillState&) {}
void load_next_question(DrillState&) {}
void shuffle_choices(DrillState&) {}
void advance_question(DrillState&) {}
