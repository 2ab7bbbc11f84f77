/*
 * Lists the vector kernels to test: always the portable one first, then avx2 and avx512 in that
 * order when this processor can run them. Also gives each kernel a printable name for test labels.
 */
#pragma once

#include <string>
#include <vector>

#include "channel/bpsk_noise_kernels.h"

namespace tsim {

// The vector kernels this processor can run, the portable one first.
inline std::vector<VectorKernel> kernelsToTest() {
  std::vector<VectorKernel> kernels{VectorKernel::portable};
  for (const auto kernel : {VectorKernel::avx2, VectorKernel::avx512}) {
    if (vectorKernelAvailable(kernel)) kernels.push_back(kernel);
  }
  return kernels;
}

inline std::string kernelName(VectorKernel kernel) {
  switch (kernel) {
    case VectorKernel::portable:
      return "portable";
    case VectorKernel::avx2:
      return "avx2";
    case VectorKernel::avx512:
      return "avx512";
    // Any other enumerator is labelled "automatic".
    default:
      return "automatic";
  }
}

}  // namespace tsim
