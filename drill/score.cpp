#include "drill/score.h"

#include <cmath>

int percentage(double fraction) {
    // The fraction is a ratio of counts, so an exact half (23 of 40 is 57.5) can come out a hair
    // below .5 in binary; the nudge is far smaller than the distance of any other ratio of
    // run-sized counts from a half.
    const double hundredfold = 100.0 * fraction;
    return static_cast<int>(std::round(hundredfold + std::copysign(1e-9, hundredfold)));
}
