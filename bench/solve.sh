#!/usr/bin/env bash
# Builds and runs the solve's benchmark: the first solve (index loading included) and the hinted
# ones, each the median of 20, as "name: value" lines in milliseconds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVANE_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target kelvane_bench_solve -j"$(nproc)" >/dev/null
"$build/bin/kelvane_bench_solve" --benchmark_repetitions=20 --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null |
    awk -F, '/_median"/ {
        name = $1; gsub(/"/, "", name); sub(/\/iterations:1.*$/, "", name); sub(/_median$/, "", name)
        if (name ~ /BM_FirstSolve/) printf "solve_first_ms: %.1f\n", $3
        if (name ~ /BM_HintedSolve/) printf "solve_hinted_ms: %.1f\n", $3
    }'
