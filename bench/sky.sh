#!/usr/bin/env bash
# Builds and runs the simulated sky's benchmark, then prints its medians as "name: value" lines.
# KELVANE_BUILD_DIR chooses the build tree (default: build/ at the top of the repository).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVANE_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target kelvane_bench_sky -j"$(nproc)" >/dev/null
"$build/bin/kelvane_bench_sky" --benchmark_repetitions=9 --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null |
    awk -F, '/_median"/ {
        name = $1; gsub(/"/, "", name); sub(/_median$/, "", name)
        if (name == "BM_SkyFrame") print "sky_frame_cpu_ns: " int($4)
        if (name == "BM_SkyBackground") print "sky_background_cpu_ns: " int($4)
        if (name == "BM_SkyFrameRealNight") print "sky_frame_real_night_cpu_ns: " int($4)
        if (name == "BM_SkyFrameRealNightJpeg") print "sky_frame_real_night_jpeg_cpu_ns: " int($4)
    }'
