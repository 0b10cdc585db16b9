#include "console/console.h"
#include "drill/drill_state.h"
#include "shell/start_up.h"

#include <memory>

int main() {
    if (!console_start_terminal()) return 1;
    auto state = std::make_unique<DrillState>();
    start_up(*state);
    main_loop(*state);
}
