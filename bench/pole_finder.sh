#!/usr/bin/env bash
# The pole finder's CPU cost: its parts per analysed frame (stars detected with SEP now and then,
# followed in small windows on every other frame, the finder's step), Kelvane Main's own thread per
# pass while finding, and Kelvane Main's whole process per pass while finding against before (every
# thread: the finder's worker, the capture library's, the OpenGL driver's); then the same on a real
# night with a site known, so that the finder also solves the sky every few seconds.
#   bench/pole_finder.sh [measured passes per window]        (default 600)
# KELVANE_BUILD_DIR chooses the build tree (default: build/ at the top of the repository). Without
# DISPLAY a private Xvfb is started for Kelvane Main.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVANE_BUILD_DIR:-$root/build}
passes=${1:-600}
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target kelvane_bench_pole_finder kelvane_bench_pole_finder_main -j"$(nproc)" >/dev/null
echo "machine_cores: $(nproc)"
echo "machine_load_average: $(cut -d' ' -f1 /proc/loadavg)"
"$build/bin/kelvane_bench_pole_finder"

private_display_pid=""
notes=$(mktemp)
trap 'rm -f "$notes"; [ -z "$private_display_pid" ] || kill "$private_display_pid" 2>/dev/null || true' EXIT
if [ -z "${DISPLAY:-}" ]; then
    # shellcheck source=../tools/private-display.sh
    . "$root/tools/private-display.sh"
    start_private_display 95 130
fi
# The simulated sky of the trials, ten times the sidereal rate; the bench's notes only on failure.
if ! KELVANE_CAMERA="sky speed=10 pole=437.5,281.25 hot=8 seed=1001" \
    "$build/bin/kelvane_bench_pole_finder_main" --passes="$passes" 2>"$notes"; then
    cat "$notes" >&2
    exit 1
fi
# The real rate on a real night (refraction, seeing, JPEG, faint stars), solved every few seconds.
if ! KELVANE_CAMERA="sky speed=1 pole=437.5,281.25 refraction=1 seeing=0.5 jpeg=80 fill=20 hot=8 seed=1001" \
    "$build/bin/kelvane_bench_pole_finder_main" --passes="$passes" --site=52,0 2>"$notes"; then
    cat "$notes" >&2
    exit 1
fi
