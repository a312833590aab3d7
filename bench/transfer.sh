#!/usr/bin/env bash
# Builds and runs the frame transfer benchmark. Google Benchmark's table comes first, then one
# "name: value" line per median figure.
#   bench/transfer.sh [benchmark flags...]    e.g. --benchmark_repetitions=25 --benchmark_filter=avx2
# KELVANE_BUILD_DIR chooses the build tree (default: build/ at the top of the repository).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVANE_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target kelvane_bench_transfer -j"$(nproc)" >/dev/null
exec "$build/bin/kelvane_bench_transfer" "$@"
