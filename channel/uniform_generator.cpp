#include "channel/uniform_generator.h"

#include <cmath>

namespace tsim {

long double gaussian(UniformGenerator& generator) {
  for (;;) {
    const float w1 = static_cast<float>(2.0L * generator.next() - 1.0L);
    const long double w2 = 2.0L * generator.next() - 1.0L;
    const long double w1Wide = w1;
    const long double s = w2 * w2 + w1Wide * w1Wide;
    if (s > 1.0L) continue;
    return w1Wide * std::sqrt(-2.0L * std::log(s) / s);
  }
}

}  // namespace tsim
