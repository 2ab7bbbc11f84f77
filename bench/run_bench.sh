#!/usr/bin/env bash
# Speed of the simulation on the shipped example, fast path against the straightforward path,
# side by side: RUNS runs of each, alternating, at VOLUME information bits per point.
#
#   bench/run_bench.sh [VOLUME] [RUNS] [MQ] [CHANNEL] [BPS] [EBN0] [CODEC]
#   (defaults 2000000, 5, 2, qam, 1, the shipped sweep and the shipped decoder settings)
#
# MQ 2 is the shipped configuration (BPSK, hard decisions); MQ above 2 selects soft values, as the
# program's MQ setting does (e.g. 16: BPSK with soft values). CHANNEL qam or psk with BPS bits per
# symbol chooses another constellation (e.g. psk 3: 8 points on the circle), EBN0 as LOW:HIGH:STEP
# another sweep. CODEC changes the decoder's settings: "--inner TYPE:LENGTH" an inner code after
# every iteration (1 single parity, 2 extended Hamming, groups of LENGTH), "--segments N",
# "--method M" the syndrome weight method of every iteration.
#
# Prints, per path, the median information bits per second of the whole simulation, of noise
# generation with transmission and of decoding, the seconds of the rest, and the median ratio of
# the whole-run times.
set -euo pipefail
cd "$(dirname "$0")/.."
volume=${1:-2000000}
runs=${2:-5}
mq=${3:-2}
channel=${4:-qam}
bps=${5:-1}
sweep=${6:-}
extra=(--channel "$channel" --bps "$bps")
if [[ -n "$sweep" ]]; then extra+=(--ebn0 "$sweep"); fi
read -r -a codec <<<"${7:-}"
extra+=("${codec[@]}")
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 --target simulation_bench >/dev/null
bench=build/bench/simulation_bench

out=$(mktemp)
trap 'rm -f "$out"' EXIT
for ((k = 0; k < runs; k++)); do
  for path in reference fast; do
    "$bench" --volume "$volume" --path "$path" --mq "$mq" "${extra[@]}" | awk -v run="$k" -v path="$path" '
      /^whole simulation/ { print path, run, "whole", $3, $5 }
      /^noise and transmission/ { print path, run, "noise", $4, $6 }
      /^decoding/ { print path, run, "decoding", $2, $4 }
      /^rest/ { print path, run, "rest", $2, 0 }' >>"$out"
  done
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
if ((mq > 2)); then values=soft; else values=hard; fi
echo "shipped example code${7:+ ($7)}, $channel with $bps bits per symbol, MQ=$mq ($values decisions), sweep ${sweep:-of the example}, volume $volume per point, $runs runs of each path (medians)"
for path in reference fast; do
  for part in whole noise decoding; do
    rate=$(awk -v p="$path" -v f="$part" '$1 == p && $3 == f { print $5 }' "$out" | median)
    printf '%-10s %-9s %9.3f Mbit/s\n' "$path" "$part" "$rate"
  done
  rest=$(awk -v p="$path" '$1 == p && $3 == "rest" { print $4 }' "$out" | median)
  printf '%-10s %-9s %9.3f s (bit drawing, encoding, counting: whole minus the two parts)\n' "$path" rest "$rest"
done
ratio=$(awk '$3 == "whole" { t[$1, $2] = $4 } END { for (k = 0; k < '"$runs"'; k++) print t["reference", k] / t["fast", k] }' "$out" | median)
printf 'speed-up of the whole simulation (median of per-run ratios): %.1f\n' "$ratio"
