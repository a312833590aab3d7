#!/usr/bin/env bash
# A long night for Kelvane Calibrate: the simulated sky, the reticle shown, turned and grown, trail
# recording running, for a set time; memory and CPU time are sampled at the start and every minute,
# then the window is asked to close as a window manager asks. Prints "name: value" lines and a
# verdict; exits 1 when the program died, exited non-zero, did not close, or grew.
#
#   tools/long-night.sh [--minutes N | --seconds N] [--build DIR] [--screenshot FILE] [--close wm|alt-f4]
#
# The build tree is --build, else KELVANE_BUILD_DIR, else build/. Without DISPLAY it starts its own
# Xvfb. Not part of the tests: it takes minutes.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVANE_BUILD_DIR:-$root/build}
seconds=600
screenshot=""
close_with=wm
warm_up_seconds=5
sample_every=60
close_limit_ms=10000
# What a steady program may still gain after warm-up: allocator pages settling, a font cache.
growth_limit_mb=4

usage() {
    sed -n '2,10s/^# \{0,1\}//p' "$0"
}

whole_number() {
    [[ $1 =~ ^[0-9]+$ ]] || { echo "not a whole number: $1" >&2; exit 2; }
}

while [ $# -gt 0 ]; do
    case $1 in
        --minutes) whole_number "${2:-}"; seconds=$(( $2 * 60 )); shift 2 ;;
        --seconds) whole_number "${2:-}"; seconds=$2; shift 2 ;;
        --build) build=${2:?--build needs a folder}; shift 2 ;;
        --screenshot) screenshot=${2:?--screenshot needs a file}; shift 2 ;;
        --close) close_with=${2:-}; shift 2 ;;
        -h|--help) usage; exit 0 ;;
        *) usage >&2; exit 2 ;;
    esac
done
case $close_with in wm|alt-f4) ;; *) echo "--close takes wm or alt-f4" >&2; exit 2 ;; esac
[ "$seconds" -gt 0 ] || { echo "the run needs at least a second" >&2; exit 2; }

bin=$(cd "$build/bin" 2>/dev/null && pwd) || { echo "no build in $build (build it, or give --build)" >&2; exit 2; }
[ -x "$bin/kelvane-calibrate" ] || { echo "$bin/kelvane-calibrate is missing: build it first" >&2; exit 2; }
[ -d "$bin/Pics" ] || { echo "$bin/Pics is missing: build the pics target" >&2; exit 2; }
screenshot=${screenshot:-${TMPDIR:-/tmp}/kelvane-long-night-$(date +%Y%m%d-%H%M%S).png}
case $screenshot in /*) ;; *) screenshot=$(pwd)/$screenshot ;; esac

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-long-night.XXXXXX")
private_display_pid=""
pid=""
cleanup() {
    if [ -n "$pid" ] && [ -d "/proc/$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
    if [ -n "$private_display_pid" ]; then kill "$private_display_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT


now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# A zombie still has /proc/PID until it is waited for: only a running state counts.
running() {
    local state
    state=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f1) || return 1
    [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

# Sets rss_kb, hwm_kb and cpu_ticks from the program's /proc entries.
sample() {
    rss_kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
    hwm_kb=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")
    # The command name may hold spaces or brackets; the fields after it are counted from its ")".
    cpu_ticks=$(sed 's/.*) //' "/proc/$pid/stat" | awk '{print $12 + $13}')
}

mb() { awk -v kb="$1" 'BEGIN {printf "%.1f", kb / 1024}'; }

# GTK takes a press only on a control the pointer has entered: move, let it notice, then click.
click() {
    xdotool mousemove --window "$window" "$1" "$2" sleep 0.1 click 1
    sleep 0.2
}

grab_button() {  # the START RECORD caption, to see the click take
    import -window "$window" -crop 86x16+862+482 +repage "$1"
}

# shellcheck source=private-display.sh
. "$(dirname "$0")/private-display.sh"
[ -n "${DISPLAY:-}" ] || start_private_display 140 180 || exit 1
echo "display: $DISPLAY"
if [ "$close_with" = wm ]; then
    cc -O2 -o "$work/wm_close" "$root/tools/wm_close.c" -lX11 ||
        { echo "cannot build tools/wm_close.c (needs libx11-dev); try --close alt-f4" >&2; exit 1; }
fi

mkdir "$work/night"
cp -r "$bin/Pics" "$work/night/"
cd "$work/night"
KELVANE_CAMERA=sky "$bin/kelvane-calibrate" >"$work/stdout.txt" 2>"$work/stderr.txt" &
pid=$!
echo "pid: $pid"

window=""
for _ in $(seq 150); do
    window=$(xdotool search --onlyvisible --name '^Kelvane Calibrate$' 2>/dev/null | head -n1 || true)
    [ -n "$window" ] || ! running || { sleep 0.1; continue; }
    break
done
if [ -z "$window" ]; then
    echo "verdict: FAIL (no Kelvane Calibrate window within 15 s)"
    sed 's/^/stderr: /' "$work/stderr.txt"
    exit 1
fi
sleep 1  # the window's start-up burst of events

click 818 30   # Clock Visible
click 955 60   # Rotate Clock >
click 955 60
click 955 220  # Resize +
click 955 220
click 955 220
grab_button "$work/button-before.png"
click 905 490  # START RECORD
sleep 0.3
grab_button "$work/button-after.png"
caption_changed=$(compare -metric AE "$work/button-before.png" "$work/button-after.png" null: 2>&1 || true)
recording=started
[ "${caption_changed%% *}" -gt 20 ] 2>/dev/null || recording="not seen (the button's caption did not change)"
echo "recording: $recording"

sleep "$warm_up_seconds"
running || { echo "verdict: FAIL (died during warm-up)"; sed 's/^/stderr: /' "$work/stderr.txt"; exit 1; }
sample
start_ms=$(now_ms)
rss_start_kb=$rss_kb
cpu_start=$cpu_ticks
echo "sample_0s: rss_mb=$(mb "$rss_kb") hwm_mb=$(mb "$hwm_kb") cpu_s=$(awk -v t="$cpu_ticks" -v hz="$(getconf CLK_TCK)" 'BEGIN {printf "%.1f", t / hz}')"

died_at=""
next_sample=$sample_every
while :; do
    elapsed=$(( ($(now_ms) - start_ms) / 1000 ))
    if ! running; then died_at=$elapsed; break; fi
    [ "$elapsed" -lt "$seconds" ] || break
    if [ "$elapsed" -ge "$next_sample" ]; then
        sample
        echo "sample_${elapsed}s: rss_mb=$(mb "$rss_kb") hwm_mb=$(mb "$hwm_kb") cpu_s=$(awk -v t="$cpu_ticks" -v hz="$(getconf CLK_TCK)" 'BEGIN {printf "%.1f", t / hz}')"
        next_sample=$(( next_sample + sample_every ))
    fi
    sleep 1
done

fail=()
close_ms=""
exit_code=""
if [ -n "$died_at" ]; then
    wait "$pid" && exit_code=0 || exit_code=$?
    fail+=("the program ended by itself after ${died_at} s with exit code $exit_code")
    pid=""
else
    sample
    end_ms=$(now_ms)
    rss_end_kb=$rss_kb
    peak_kb=$hwm_kb
    cpu_end=$cpu_ticks
    import -window "$window" "$screenshot" || echo "screenshot: failed" >&2

    if [ "$close_with" = wm ]; then
        "$work/wm_close" "$window"
    else
        # Typed for real to the focused window: GTK ignores key events sent to a window.
        xdotool windowfocus --sync "$window" key alt+F4
    fi
    asked_ms=$(now_ms)
    while running && [ $(( $(now_ms) - asked_ms )) -lt "$close_limit_ms" ]; do sleep 0.005; done
    if running; then
        kill -KILL "$pid"
        fail+=("no exit within $(( close_limit_ms / 1000 )) s of the close request")
    else
        close_ms=$(( $(now_ms) - asked_ms ))
    fi
    wait "$pid" && exit_code=0 || exit_code=$?
    pid=""
    [ "$exit_code" -eq 0 ] || fail+=("exit code $exit_code")
fi

echo "duration_s: $seconds"
echo "close_with: $close_with"
if [ -z "$died_at" ]; then
    measured_s=$(awk -v ms=$(( end_ms - start_ms )) 'BEGIN {printf "%.1f", ms / 1000}')
    growth_mb=$(awk -v a="$rss_start_kb" -v b="$rss_end_kb" 'BEGIN {printf "%+.2f", (b - a) / 1024}')
    per_hour=$(awk -v g="$growth_mb" -v s="$measured_s" 'BEGIN {printf "%+.2f", g * 3600 / s}')
    echo "rss_start_mb: $(mb "$rss_start_kb")"
    echo "rss_end_mb: $(mb "$rss_end_kb")"
    echo "rss_peak_mb: $(mb "$peak_kb")"
    echo "rss_growth_mb: $growth_mb"
    echo "rss_growth_mb_per_hour: $per_hour"
    echo "cpu_percent: $(awk -v t=$(( cpu_end - cpu_start )) -v hz="$(getconf CLK_TCK)" -v s="$measured_s" \
        'BEGIN {printf "%.1f", 100 * t / hz / s}')"
    echo "close_to_end_ms: ${close_ms:-none}"
    echo "screenshot: $screenshot"
    awk -v g="$growth_mb" -v limit="$growth_limit_mb" 'BEGIN {exit !(g > limit)}' &&
        fail+=("RSS grew by $growth_mb MB, more than $growth_limit_mb MB")
fi
echo "exit_code: $exit_code"
[ "$recording" = started ] || fail+=("trail recording was not seen to start")
if [ -s "$work/stderr.txt" ]; then
    sed 's/^/stderr: /' "$work/stderr.txt"
else
    echo "stderr: (none)"
fi

if [ ${#fail[@]} -eq 0 ]; then
    echo "verdict: PASS (RSS ${growth_mb} MB over ${measured_s} s, about ${per_hour} MB an hour)"
else
    reasons=$(printf '%s; ' "${fail[@]}")
    echo "verdict: FAIL (${reasons%; })"
    exit 1
fi
