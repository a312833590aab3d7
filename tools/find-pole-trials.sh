#!/usr/bin/env bash
# The pole finder against the simulated sky's truth: runs kelvane-probe --find-pole on skies with
# random poles and seeds and prints one table row per run, then how many runs were within the
# error limit and within three standard errors in each coordinate.
#   tools/find-pole-trials.sh [runs] [sky seconds] [error limit px] [extra sky keys...]
# e.g. tools/find-pole-trials.sh 20 120 1.0
#      tools/find-pole-trials.sh 20 600 0.3 site=-33.9,151.2 mirror=1
# The sky turns 10 times faster than the real one, so 120 s of sky time take 12 s. PARALLEL runs
# that many at once (default 1). KELVANE_BUILD_DIR chooses the build tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVANE_BUILD_DIR:-$root/build}
runs=${1:-20}
sky_seconds=${2:-120}
limit=${3:-1.0}
shift $(( $# < 3 ? $# : 3 ))
extra_keys="$*"
speed=10
wall_seconds=$(awk -v s="$sky_seconds" -v f="$speed" 'BEGIN { printf "%.3f", s / f }')
probe="$build/bin/kelvane-probe"
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

run_one() {  # run number
    local run=$1
    # Poles anywhere on the picture, drawn from the run number so that a table can be repeated.
    local pole
    pole=$(python3 -c "import random; r = random.Random($run); print(f'{r.uniform(20, 780):.2f},{r.uniform(20, 580):.2f}')")
    local sky="sky pole=$pole speed=$speed hot=8 seed=$((1000 + run)) $extra_keys"
    local out
    out=$(KELVANE_CAMERA="$sky" "$probe" --find-pole --seconds "$wall_seconds" 2>&1) || true
    printf '%s\n' "run: $run" "truth: $pole" "$out" >"$results/$run"
}
export -f run_one
export probe speed wall_seconds extra_keys results
seq 1 "$runs" | xargs -P "${PARALLEL:-1}" -I{} bash -c 'run_one {}'

echo "keys: speed=$speed hot=8 $extra_keys; sky seconds: $sky_seconds; error limit: $limit px"
printf '%4s %17s %17s %13s %7s %7s %6s %6s %6s\n' run true_pole found_pole sigma_xy error err/sx err/sy stars rate
for run in $(seq 1 "$runs"); do
    awk -v limit="$limit" -v tally="$results/tally" '
        /^run:/ { run = $2 } /^truth:/ { split($2, t, ","); tx = t[1]; ty = t[2] }
        /^pole_x:/ { px = $2 } /^pole_y:/ { py = $2 } /^sigma_x_px:/ { sx = $2 } /^sigma_y_px:/ { sy = $2 }
        /^stars:/ { stars = $2 } /^rate_arcsec_per_s:/ { rate = $2 } /^no pole/ { why = $0 }
        END {
            if (px == "") { printf "%4d %8.2f,%8.2f  %s\n", run, tx, ty, why; print "RESULT 0 0" >> tally; exit }
            ex = px - tx; ey = py - ty; e = sqrt(ex * ex + ey * ey)
            rx = (sx > 0 ? ex / sx : 99); ry = (sy > 0 ? ey / sy : 99)
            printf "%4d %8.2f,%8.2f %8.2f,%8.2f %6.3f,%6.3f %7.3f %7.2f %7.2f %6d %6.1f\n", run, tx, ty, px, py, sx, sy, e, rx, ry, stars, rate
            within = (e <= limit); honest = (rx <= 3 && rx >= -3 && ry <= 3 && ry >= -3)
            printf "RESULT %d %d\n", within, honest >> tally
        }' "$results/$run"
done
awk -v limit="$limit" '{ w += $2; h += $3 } END { printf "within %s px: %d of %d; within 3 sigma in each coordinate: %d of %d\n", limit, w, NR, h, NR }' "$results/tally"

