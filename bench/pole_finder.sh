#!/usr/bin/env bash
# The pole finder's CPU cost: per analysed frame on its worker thread (stars found with SEP, the
# finder's step), and Kelvane Main's own thread per pass while finding.
# KELVANE_BUILD_DIR chooses the build tree (default: build/ at the top of the repository).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVANE_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target kelvane_bench_pole_finder -j"$(nproc)" >/dev/null
echo "machine_cores: $(nproc)"
echo "machine_load_average: $(cut -d' ' -f1 /proc/loadavg)"
"$build/bin/kelvane_bench_pole_finder" "$@"
