/*
 * Draws one standard normal sample by the polar method, drawing uniform pairs until polarPair
 * accepts one.
 */
#include "channel/uniform_generator.h"

#include <cmath>

namespace tsim {

long double gaussian(UniformGenerator& generator) {
  for (;;) {
    const long double first = generator.next();
    const PolarPair pair = polarPair(first, generator.next());
    // A rejected pair still uses up both uniform values, so each call consumes an even number.
    if (!pair.accepted()) continue;
    return pair.w1 * std::sqrt(-2.0L * std::log(pair.s) / pair.s);
  }
}

}  // namespace tsim
