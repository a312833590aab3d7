#!/usr/bin/env bash
# Builds and runs the Stretch benchmark: what Stretch adds to a pass, beside memcpy of the same frame.
#   bench/stretch.sh [benchmark flags...]
# KELVANE_BUILD_DIR chooses the build tree (default: build/ at the top of the repository).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVANE_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target kelvane_bench_stretch -j"$(nproc)" >/dev/null
exec "$build/bin/kelvane_bench_stretch" "$@"
