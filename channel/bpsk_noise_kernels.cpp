#include "channel/bpsk_noise_kernels.h"

#include <cstring>
#include <utility>

#include "platform/instruction_set_target.h"

namespace tsim {
namespace bpsk_noise {
namespace {

// The vector kernels, compiled once per instruction set. GCC lowers generic vector operations for
// the instruction set of the function that holds them, before inlining, so the kernels cannot be
// shared helpers called from target-specific wrappers: they are included under each target
// instead. Narrowing lanes to bytes is the one step written per instruction set, as the generic
// conversion is not turned into packing instructions everywhere.
namespace portable {
constexpr int kWidth = 4;
// The generator kernel first: it defines the vector types the others use.
// clang-format off
#include "channel/polar_pair_kernel.inc"
#include "channel/bpsk_hard_noise_kernel.inc"
#include "channel/bpsk_soft_noise_kernel.inc"
#include "channel/symbol_hard_noise_kernel.inc"
#include "channel/soft_symbol_kernel.inc"
// clang-format on
inline void storeCodes(I32v codes, std::uint8_t* out) {
  for (int lane = 0; lane < kWidth; ++lane)
    out[lane] = static_cast<std::uint8_t>(codes[lane]);
}
}  // namespace portable

#if defined(__x86_64__) || defined(__i386__)
#define TSIM_BPSK_NOISE_X86 1

TSIM_TARGET_BEGIN("avx2")
namespace avx2 {
constexpr int kWidth = 8;
// The generator kernel first: it defines the vector types the others use.
// clang-format off
#include "channel/polar_pair_kernel.inc"
#include "channel/bpsk_hard_noise_kernel.inc"
#include "channel/bpsk_soft_noise_kernel.inc"
#include "channel/symbol_hard_noise_kernel.inc"
#include "channel/soft_symbol_kernel.inc"
// clang-format on
inline void storeCodes(I32v codes, std::uint8_t* out) {
#if defined(__clang__)
  using U8x8 = std::uint8_t __attribute__((vector_size(8)));
  const U8x8 picked = __builtin_convertvector(codes, U8x8);
#else
  using U8x32 = std::uint8_t __attribute__((vector_size(32)));
  const U8x32 picked =
      __builtin_shuffle(reinterpret_cast<U8x32>(codes), U8x32{0, 4, 8, 12, 16, 20, 24, 28});
#endif
  std::memcpy(out, &picked, kWidth);
}
}  // namespace avx2
TSIM_TARGET_END()

TSIM_TARGET_BEGIN("avx512f,avx512dq,avx512bw,avx512vl")
namespace avx512 {
constexpr int kWidth = 16;
// The generator kernel first: it defines the vector types the others use.
// clang-format off
#include "channel/polar_pair_kernel.inc"
#include "channel/bpsk_hard_noise_kernel.inc"
#include "channel/bpsk_soft_noise_kernel.inc"
#include "channel/symbol_hard_noise_kernel.inc"
#include "channel/soft_symbol_kernel.inc"
// clang-format on
inline void storeCodes(I32v codes, std::uint8_t* out) {
  using U8x16 = std::uint8_t __attribute__((vector_size(16)));
  const U8x16 narrow = __builtin_convertvector(codes, U8x16);
  std::memcpy(out, &narrow, kWidth);
}
}  // namespace avx512
TSIM_TARGET_END()
#endif

}  // namespace

Kernels kernelsFor(VectorKernel kernel) {
  switch (resolveVectorKernel(kernel)) {
#ifdef TSIM_BPSK_NOISE_X86
    case VectorKernel::avx2:
      return {avx2::refillPairs,       avx2::classifyXPairs,     avx2::softValues,
              avx2::samplesTimesSigma, avx2::gridCells,          avx2::circleSectors,
              avx2::qamGridValues,     avx2::qamPointValues,     avx2::pskSoftValues,
              avx2::boundedSamples,    avx2::receivedCoordinates};
    case VectorKernel::avx512:
      return {avx512::refillPairs,       avx512::classifyXPairs,     avx512::softValues,
              avx512::samplesTimesSigma, avx512::gridCells,          avx512::circleSectors,
              avx512::qamGridValues,     avx512::qamPointValues,     avx512::pskSoftValues,
              avx512::boundedSamples,    avx512::receivedCoordinates};
#endif
    default:
      return {portable::refillPairs,       portable::classifyXPairs,     portable::softValues,
              portable::samplesTimesSigma, portable::gridCells,          portable::circleSectors,
              portable::qamGridValues,     portable::qamPointValues,     portable::pskSoftValues,
              portable::boundedSamples,    portable::receivedCoordinates};
  }
}

}  // namespace bpsk_noise

bool vectorKernelAvailable(VectorKernel kernel) {
  switch (kernel) {
    case VectorKernel::automatic:
    case VectorKernel::portable:
      return true;
#ifdef TSIM_BPSK_NOISE_X86
    case VectorKernel::avx2:
      return __builtin_cpu_supports("avx2");
    case VectorKernel::avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
             __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
#endif
    default:
      return false;
  }
}

VectorKernel resolveVectorKernel(VectorKernel requested) {
  if (requested != VectorKernel::automatic && vectorKernelAvailable(requested)) return requested;
  if (vectorKernelAvailable(VectorKernel::avx512)) return VectorKernel::avx512;
  if (vectorKernelAvailable(VectorKernel::avx2)) return VectorKernel::avx2;
  return VectorKernel::portable;
}

}  // namespace tsim
