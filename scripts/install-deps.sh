#!/bin/sh
# Installs the Debian packages this project needs that the machine lacks; does nothing when all
# are there. Shared by the README's commands and by .ci/run.
#
#   scripts/install-deps.sh programs   what building thresholdsim and thresholdsim-lab needs
#   scripts/install-deps.sh tests      the above, plus the tests, benchmarks, plots, fuzzers and
#                                      the parallel runs
#
# Runs apt-get as root, or through sudo when started by another user.
set -eu

programs="cmake g++ nlohmann-json3-dev libcli11-dev"
tests="$programs libgtest-dev libbenchmark-dev python3-matplotlib clang-14 libclang-rt-14-dev \
libopenmpi-dev openmpi-bin"

case "${1:-}" in
  programs) wanted=$programs ;;
  tests) wanted=$tests ;;
  *)
    echo "usage: $0 programs|tests" >&2
    exit 2
    ;;
esac

missing=""
for package in $wanted; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=""
elif command -v sudo >/dev/null 2>&1; then
  as_root="sudo"
else
  echo "$0: missing packages:$missing; install them as root (apt-get install$missing)" >&2
  exit 1
fi

echo "installing:$missing"
export DEBIAN_FRONTEND=noninteractive
$as_root apt-get update -qq
# shellcheck disable=SC2086  # one word per package
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
