#!/usr/bin/env bash
# The time from a click on Kelvane Calibrate's "Rotate Clock >" to the turned reticle on the screen,
# on a camera of 5, 11, 15 and 30 frames a second: median, 90th percentile and largest, in ms.
#   bench/answer.sh [clicks per rate]        (default 20)
# KELVANE_BUILD_DIR chooses the build tree (default: build/ at the top of the repository). Without
# DISPLAY a private Xvfb is started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVANE_BUILD_DIR:-$root/build}
clicks=${1:-20}
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target kelvane_bench_answer -j"$(nproc)" >/dev/null

private_display_pid=""
trap '[ -z "$private_display_pid" ] || kill "$private_display_pid" 2>/dev/null || true' EXIT
if [ -z "${DISPLAY:-}" ]; then
    # shellcheck source=../tools/private-display.sh
    . "$root/tools/private-display.sh"
    start_private_display 93 130
fi
echo "machine_load_average: $(cut -d' ' -f1 /proc/loadavg)"
"$build/bin/kelvane_bench_answer" --rates=5,11,15,30 --clicks="$clicks"
