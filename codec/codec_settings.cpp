/*
 * Default threshold per iteration: 2 for the first, 1 for the second, then 0.
 */
#include "codec/codec_settings.h"

namespace tsim {

int defaultThreshold(int iteration) {
  if (iteration == 0) return 2;
  if (iteration == 1) return 1;
  return 0;
}

}  // namespace tsim
