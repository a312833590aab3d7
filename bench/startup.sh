#!/usr/bin/env bash
# Start to first picture: Kelvane Main started again and again on the simulated sky, each time from
# the launch to the first present that shows a camera frame, with the steps in between; the median
# of each step over the starts. One "name: value" line per figure.
#   bench/startup.sh [starts]        (default 7)
# KELVANE_BUILD_DIR chooses the build tree (default: build/ at the top of the repository). Without
# DISPLAY a private Xvfb is started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVANE_BUILD_DIR:-$root/build}
starts=${1:-7}
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target kelvane_bench_programs -j"$(nproc)" >/dev/null
bench="$build/bin/kelvane_bench_programs"

work=$(mktemp -d)
private_display_pid=""
trap 'rm -rf "$work"; [ -z "$private_display_pid" ] || kill "$private_display_pid" 2>/dev/null || true' EXIT
if [ -z "${DISPLAY:-}" ]; then
    # shellcheck source=../tools/private-display.sh
    . "$root/tools/private-display.sh"
    start_private_display 171 200
fi

for _ in $(seq "$starts"); do
    KELVANE_CAMERA=sky KELVANE_BENCH_LAUNCHED_NS=$(date +%s%N) "$bench" main --startup >>"$work/steps" \
        2>>"$work/notes" || { cat "$work/notes" >&2; exit 1; }
done
grep -m1 'drawing path' "$work/notes" >&2 || true
echo "machine_load_average: $(cut -d' ' -f1 /proc/loadavg)"
# Each step's median, in the order the steps come.
awk '{ sub(":", "", $1); if (!($1 in n)) order[++steps] = $1; v[$1, ++n[$1]] = $2 }
     END {
         for (i = 1; i <= steps; ++i) {
             name = order[i]; count = n[name]
             for (a = 1; a <= count; ++a) sorted[a] = v[name, a]
             for (a = 1; a <= count; ++a) for (b = a + 1; b <= count; ++b)
                 if (sorted[b] < sorted[a]) { t = sorted[a]; sorted[a] = sorted[b]; sorted[b] = t }
             printf "%s: %.1f (of %d starts, %.1f to %.1f)\n", name, sorted[int((count + 1) / 2)], count, sorted[1], sorted[count]
         }
     }' "$work/steps"
