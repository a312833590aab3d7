#!/usr/bin/env bash
# The followed pole against the simulated sky's truth while the knobs turn: kelvane-probe
# --find-pole --follow on a sky with shift= turns, each printed pole compared with --sky-truth at
# that moment, then for each turn the error one second after it ends.
#   tools/find-pole-follow.sh [pole X,Y] [seed]
# KELVANE_BUILD_DIR chooses the build tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVANE_BUILD_DIR:-$root/build}
probe="$build/bin/kelvane-probe"
pole=${1:-350.5,280.25}
seed=${2:-7}
turns=(20:25,-15 30:-40,10 40:10,30)
sky="sky pole=$pole speed=10 hot=8 seed=$seed shift=$(IFS=';'; echo "${turns[*]}")"
echo "keys: $sky"
KELVANE_CAMERA="$sky" "$probe" --find-pole --follow --seconds 48 | while read -r line; do
    case $line in
    time_s:*)
        # time_s is on the sky's clock, ten times the real one; the frames and the turns count real seconds.
        set -- $line
        real=$(awk -v t="$2" 'BEGIN { printf "%.3f", t / 10 }')
        set -- "$1" "$real" "${@:3}"
        frame=$(awk -v t="$2" 'BEGIN { printf "%d", t * 30 + 0.5 }')
        truth=$(KELVANE_CAMERA="$sky" "$probe" --sky-truth --frame "$frame" | awk '/^pole_x:/ { x = $2 } /^pole_y:/ { y = $2 } END { print x, y }')
        awk -v t="$2" -v x="$4" -v y="$6" -v truth="$truth" 'BEGIN {
            split(truth, p, " "); e = sqrt((x - p[1]) ^ 2 + (y - p[2]) ^ 2)
            printf "time_s: %5.1f found: %8.3f,%8.3f truth: %8.3f,%8.3f error_px: %.3f\n", t, x, y, p[1], p[2], e }'
        ;;
    *) echo "$line" ;;
    esac
done | tee /dev/stderr | awk -v turns="${turns[*]}" '
    /^time_s:/ { t[NR] = $2; e[NR] = $NF; n = NR }
    END {
        count = split(turns, list, " ")
        for (i = 1; i <= count; ++i) {
            split(list[i], parts, ":"); done = parts[1] + 1 + 1
            for (k = 1; k <= n; ++k) if (t[k] != "" && t[k] >= done) { printf "turn at %s s (%s): error %.3f px at %.1f s\n", parts[1], parts[2], e[k], t[k]; break }
        }
    }'
