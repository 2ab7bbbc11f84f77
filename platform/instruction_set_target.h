#pragma once

// Compiles the functions between TSIM_TARGET_BEGIN("features") and TSIM_TARGET_END() for the
// given instruction sets (e.g. "avx2"), whatever the options of the rest of the file, so that one
// file holds a kernel for several processors and the caller picks one at run time. GCC and clang
// spell this differently; the pair hides which one builds.
#define TSIM_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define TSIM_TARGET_BEGIN(features) \
  TSIM_PRAGMA(clang attribute push(__attribute__((target(features))), apply_to = function))
#define TSIM_TARGET_END() TSIM_PRAGMA(clang attribute pop)
#else
#define TSIM_TARGET_BEGIN(features) TSIM_PRAGMA(GCC push_options) TSIM_PRAGMA(GCC target(features))
#define TSIM_TARGET_END() TSIM_PRAGMA(GCC pop_options)
#endif
