#!/usr/bin/env bash
# Parallel efficiency of one deep point, for the shipped configuration (BPSK, hard decisions) and
# soft-decision 16-QAM: on 1 and 2 threads (scaling_bench, which adds a sweep of three shipped
# points), and on 1 and 2 MPI ranks of thresholdsim-mpi when it is built (cmake -S . -B build-mpi
# -DTHRESHOLDSIM_MPI=ON).
#
#   bench/run_scaling.sh [VOLUME] [RUNS]        (defaults 20000000 and 3)
#
# The soft point simulates half of VOLUME (its path is about half as fast). Runs alternate, and
# each figure is the median of RUNS; efficiency = time on 1 / (2 x time on 2).
set -euo pipefail
cd "$(dirname "$0")/.."
volume=${1:-20000000}
runs=${2:-3}
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 --target scaling_bench >/dev/null
build/bench/scaling_bench --volume "$volume" --repeat "$runs"

mpi=build-mpi/thresholdsim-mpi
if [ ! -x "$mpi" ] || ! command -v mpirun >/dev/null; then
  echo "ranks: not measured (build thresholdsim-mpi in build-mpi with -DTHRESHOLDSIM_MPI=ON)"
  exit 0
fi
cmake --build build-mpi -j2 --target thresholdsim-mpi >/dev/null
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cp examples/encoder.txt "$folder/"
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for setup in "shipped 4 1" "soft 7 0.5 --bps 4 --mq 16"; do
  read -r name ebn0 share options <<<"$setup"
  points=$(awk -v v="$volume" -v s="$share" 'BEGIN { printf "%d", v * s }')
  printf 'EbN0_low=%s\nEbN0_high=%s\nEbN0_step=1\nvolume=%s\nminBlockErr=%s\nitert=10\n' \
    "$ebn0" "$ebn0" "$points" "$points" >"$folder/param.txt"
  times=$(mktemp)
  for ((k = 0; k < runs; k++)); do
    for ranks in 1 2; do
      seconds=$(mpirun --oversubscribe --allow-run-as-root -np "$ranks" "$PWD/$mpi" --dir "$folder" \
        --seed 12345 ${options:-} | awk '/^Modeling time:/ { print $3 }')
      echo "$ranks $seconds" >>"$times"
    done
  done
  one=$(awk '$1 == 1 { print $2 }' "$times" | median)
  two=$(awk '$1 == 2 { print $2 }' "$times" | median)
  awk -v n="$name" -v a="$one" -v b="$two" 'BEGIN {
    printf "%-8s ranks: 1 rank %.3f s, 2 ranks %.3f s, ratio %.2f, efficiency %.2f\n", n, a, b, a / b, a / b / 2 }'
  rm -f "$times"
done
