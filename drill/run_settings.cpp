/*
 * Turns the scheme number into console colours: above 15 the background is black, otherwise it is
 * random but differs from the foreground.
 */
#include "drill/run_settings.h"

#include "console/console.h"

void apply_colours(Settings& settings) {
    randomize();
    const int r = random_int(16);
    const int choice = settings.colour_scheme % 16;
    if (settings.colour_scheme > 15) {
        set_background(0);
        settings.foreground_colour = choice != 11 ? choice : random_int(15) + 1;
        set_text_colour(settings.foreground_colour);
        return;
    }
    // Leaving out 8 also rules out the same hue at the other brightness: scheme 7 with k = 5 gives
    // background 12, never 15.
    int k = random_int(15) + 1;
    while (k == 8) k = random_int(15) + 1;
    if (choice != 11) {
        settings.foreground_colour = choice;
        set_text_colour(settings.foreground_colour);
        set_background((settings.colour_scheme + k) % 16);
    } else {
        settings.foreground_colour = r;
        set_text_colour(r);
        set_background((r + k) % 16);
    }
}
