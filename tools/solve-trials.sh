#!/usr/bin/env bash
# The plate solve against the simulated sky's truth on nights as real ones are: refraction, seeing,
# JPEG, faint extra stars, a bent lens and hot pixels, both hemispheres, mirrored or not, the zenith
# anywhere, 20–60″/px, and every fifth run the pole a degree off the picture. Each run is
# kelvane-probe --solve on the mean of FRAMES frames (8, as Find Pole takes); prints one row per run,
# then how many were within the error limit and how many within the time limit.
#   tools/solve-trials.sh [runs] [error limit px] [time limit s]
# KELVANE_BUILD_DIR chooses the build tree; FRAMES the frames averaged.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVANE_BUILD_DIR:-$root/build}
runs=${1:-20}
limit_px=${2:-0.5}
limit_s=${3:-3}
frames=${FRAMES:-8}
probe="$build/bin/kelvane-probe"
[ -x "$probe" ] || { echo "$probe is missing: build kelvane-probe first" >&2; exit 2; }
real_night="refraction=1 seeing=0.5 jpeg=80 fill=20 distortion=-0.02 hot=8"

# The night of each run, drawn from its number so that a table can be repeated.
night_of() {
    python3 - "$1" <<'PY'
import random, sys
run = int(sys.argv[1])
r = random.Random(7000 + run)
scale = r.uniform(20, 60)
if run % 5 == 0:
    # A degree beyond one of the picture's edges, anywhere along it.
    beyond = 3600 / scale
    edge = r.choice("lrtb")
    x, y = r.uniform(50, 750), r.uniform(50, 550)
    x = -beyond if edge == "l" else 800 + beyond if edge == "r" else x
    y = -beyond if edge == "t" else 600 + beyond if edge == "b" else y
else:
    x, y = r.uniform(60, 740), r.uniform(60, 540)
latitude = r.uniform(25, 60) * (1 if run % 2 else -1)
longitude = r.uniform(-180, 180)
day = r.randrange(1, 29); month = r.randrange(1, 13); hour = r.randrange(0, 24); minute = r.randrange(0, 60)
print(f"pole={x:.2f},{y:.2f} scale={scale:.2f} zenith={r.uniform(0, 360):.1f} mirror={r.randrange(2)} "
      f"site={latitude:.2f},{longitude:.2f} time=2026-{month:02d}-{day:02d}T{hour:02d}:{minute:02d}:00Z "
      f"seed={run}")
PY
}

printf '%4s %8s %6s %18s %18s %7s %8s %6s  %s\n' run scale mirror true_pole solved_pole error_px solve_ms wall_s "night"
within=0; in_time=0; tally=0
for run in $(seq 1 "$runs"); do
    keys="$(night_of "$run") speed=1 $real_night"
    truth=$(KELVANE_CAMERA="sky $keys" "$probe" --sky-truth)
    tx=$(awk '/^pole_x:/ { print $2 }' <<<"$truth"); ty=$(awk '/^pole_y:/ { print $2 }' <<<"$truth")
    start=$(date +%s.%N)
    out=$(KELVANE_CAMERA="sky $keys" "$probe" --solve --frames "$frames" 2>&1) || true
    wall=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.2f", e - s }')
    tally=$((tally + 1))
    if ! grep -q '^pole_x:' <<<"$out"; then
        printf '%4d %s  %s\n' "$run" "$(head -1 <<<"$out")" "$keys"
        continue
    fi
    row=$(awk -v tx="$tx" -v ty="$ty" -v wall="$wall" -v limit="$limit_px" -v limit_s="$limit_s" '
        /^pole_x:/ { px = $2 } /^pole_y:/ { py = $2 } /^scale_arcsec_per_px:/ { s = $2 }
        /^mirror:/ { m = $2 } /^solve_ms:/ { ms = $2 }
        END {
            e = sqrt((px - tx) ^ 2 + (py - ty) ^ 2)
            printf "%d %d %8.2f %6s %8.2f,%8.2f  %8.2f,%8.2f  %7.3f %8.1f %6s\n", e <= limit, wall <= limit_s, s, (m ? "M" : "-"), tx, ty, px, py, e, ms, wall
        }' <<<"$out")
    read -r ok fast rest <<<"$row"
    within=$((within + ok)); in_time=$((in_time + fast))
    printf '%4d %s  %s\n' "$run" "$rest" "$keys"
done
echo "within $limit_px px: $within of $tally; within $limit_s s (start to answer, the probe's start and $frames frames included): $in_time of $tally"
