#!/usr/bin/env bash
# Kelvane Main and Kelvane Calibrate on the real window and OpenGL platform: the pass rate and CPU
# cost on the simulated 30-frame sky, the CPU cost while the camera has stopped sending frames, peak
# memory, and the time from a close request to the process's exit. One "name: value" line per figure.
#   bench/programs.sh [measured passes]        (default 300)
# KELVANE_BUILD_DIR chooses the build tree (default: build/ at the top of the repository). Without
# DISPLAY a private Xvfb is started, whose OpenGL is Mesa's llvmpipe: its rendering threads
# (LP_NUM_THREADS, by default one per core) then count in the programs' CPU figures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVANE_BUILD_DIR:-$root/build}
passes=${1:-300}
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target kelvane_bench_programs kelvane_bench_close -j"$(nproc)" >/dev/null
bench="$build/bin/kelvane_bench_programs"

private_display_pid=""
notes=$(mktemp)
trap 'rm -f "$notes"; [ -z "$private_display_pid" ] || kill "$private_display_pid" 2>/dev/null || true' EXIT
if [ -z "${DISPLAY:-}" ]; then
    # shellcheck source=../tools/private-display.sh
    . "$root/tools/private-display.sh"
    start_private_display 93 130
fi

# A camera that stops sending without ending: a stream that ends would be opened again, as a camera
# that comes back is. After one second the test source ends, but the funnel passes its end on only
# once every input has ended, and the second input, a source nobody feeds, never does.
stalled_source="videotestsrc is-live=true num-buffers=30 ! video/x-raw,format=BGRx,width=800,height=600,framerate=30/1 \
 ! stalled. appsrc ! stalled. funnel name=stalled"
server_arguments=()
[ -n "$private_display_pid" ] && server_arguments=(--x-server-pid="$private_display_pid")

# The wall-clock figures depend on what else the machine is doing.
echo "machine_cores: $(nproc)"
echo "machine_load_average: $(cut -d' ' -f1 /proc/loadavg)"
# The bench's notes (renderer, reticle, toolkit warnings) are shown only when a run fails.
run_bench() {  # camera source, bench arguments...
    local camera=$1; shift
    if ! KELVANE_CAMERA="$camera" "$bench" "$@" "${server_arguments[@]}" 2>"$notes"; then
        cat "$notes" >&2
        status=1
    fi
}
status=0
for program in main calibrate; do
    run_bench sky "$program" --passes="$passes"
    run_bench "$stalled_source" "$program" --stalled
done
# The prompt close, as the user sees it: from the close request to the process's exit.
for program in kelvane-main kelvane-calibrate; do
    "$build/bin/kelvane_bench_close" "$program" --closes=5 || status=1
done
exit $status
