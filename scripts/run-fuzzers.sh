#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang in build-fuzz/ and runs each for a bounded
# time, starting from the seed corpus in fuzz/corpus/<harness>/. Fails on the first finding (a
# crash, a sanitizer report, a broken invariant or an input that runs too long); the input is
# kept in build-fuzz/findings/.
#
#   scripts/run-fuzzers.sh [SECONDS_EACH] [HARNESS...]     (default 60 seconds, every harness)
#
# New inputs that reach new code collect in build-fuzz/corpus/<harness>/ and are reused by the
# next run; copy the interesting ones into fuzz/corpus/ to keep them.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
build=build-fuzz
clang=${THRESHOLDSIM_FUZZ_CXX:-clang++-14}

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER="$clang" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTHRESHOLDSIM_FUZZ=ON -DTHRESHOLDSIM_TESTS=OFF -DTHRESHOLDSIM_BENCH=OFF >/dev/null
harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  for source in fuzz/*_fuzzer.cpp; do
    name=$(basename "$source" .cpp)
    harnesses+=("${name%_fuzzer}")
  done
fi
targets=()
for harness in "${harnesses[@]}"; do targets+=("${harness}_fuzzer"); done
cmake --build "$build" -j2 --target "${targets[@]}"

mkdir -p "$build/findings"
for harness in "${harnesses[@]}"; do
  echo "== fuzzing $harness for $seconds s"
  mkdir -p "$build/corpus/$harness"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/${harness}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/findings/${harness}-" \
    "$build/corpus/$harness" "fuzz/corpus/$harness"
done
echo "== no finding"
