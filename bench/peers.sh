#!/usr/bin/env bash
# Kelvane beside its peers: GStreamer pipelines that do the same visible job (a live 800 x 600,
# 30-frame picture with a turned, scaled overlay) and both programs on the same live source, all on
# one private X server, interleaved, three rounds, the median of each. The figure is CPU time per
# frame shown: the process's (every thread) plus the X server's, which takes the pictures shown.
# Frames are counted as shown: fpsdisplaysink's rendered count for GStreamer, the presents for the
# programs. One "name: value" line per figure, then each program's ratio to each peer.
#   bench/peers.sh [seconds per measurement]      (default 10)
# KELVANE_BUILD_DIR chooses the build tree (default: build/ at the top of the repository).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVANE_BUILD_DIR:-$root/build}
seconds=${1:-10}
rounds=3
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target kelvane_bench_programs -j"$(nproc)" >/dev/null
bench="$build/bin/kelvane_bench_programs"
png="$root/Pics/Polar-Clock.png"

work=$(mktemp -d)
private_display_pid=""
trap 'rm -rf "$work"; [ -z "$private_display_pid" ] || kill "$private_display_pid" 2>/dev/null || true' EXIT
# Always a server of our own: its CPU time must be that of the party measured alone.
unset DISPLAY
# shellcheck source=../tools/private-display.sh
. "$root/tools/private-display.sh"
start_private_display 140 170

# Each peer in its strongest configuration: the source gives the pixel format its sink takes as it
# is, so that nothing is left to negotiation (X images take BGRx words, OpenGL textures RGBA), and
# the overlay is scaled nearest-neighbour, as the programs draw it.
source_caps="video/x-raw,width=800,height=600,framerate=30/1"
live="videotestsrc is-live=true pattern=ball ! $source_caps,format=BGRx"
live_rgba="videotestsrc is-live=true pattern=ball ! $source_caps,format=RGBA"
# The reticle picture, turned 23 degrees and shown 560 x 560 as in Kelvane Main's measured fit.
overlay_cpu="filesrc location=$png ! pngdec ! imagefreeze is-live=true ! video/x-raw,framerate=30/1 ! videoconvert \
 ! rotate angle=0.4014 ! videoscale method=nearest-neighbour ! video/x-raw,format=BGRA,width=560,height=560 ! mix."
# The cheapest way to the same picture: the overlay turned and scaled once, then only blended.
overlay_cpu_once="filesrc location=$png ! pngdec ! videoconvert ! rotate angle=0.4014 ! videoscale method=nearest-neighbour \
 ! video/x-raw,format=BGRA,width=560,height=560 ! imagefreeze is-live=true ! video/x-raw,framerate=30/1 ! mix."
compositor="compositor name=mix background=black sink_1::xpos=120 sink_1::ypos=20"
# Every frame that reaches the sink is shown, as the programs show every frame: a sink that drops
# late frames on a busy machine would be charged for frames it made and never showed.
shown() {  # the sink, counting what it shows
    echo "fpsdisplaysink sync=false text-overlay=false fps-update-interval=250 video-sink=$1"
}

declare -A pipelines=(
    [gst_source_alone]="$live ! $(shown fakesink)"
    [gst_ximagesink]="$live ! videoconvert ! $(shown ximagesink)"
    [gst_cpu_overlay_ximagesink]="$compositor ! videoconvert ! $(shown ximagesink) $live ! mix. $overlay_cpu"
    [gst_cpu_overlay_turned_once_ximagesink]="$compositor ! videoconvert ! $(shown ximagesink) $live ! mix. \
 $overlay_cpu_once"
    [gst_cpu_overlay_glimagesink]="$compositor ! videoconvert ! $(shown glimagesink) $live ! mix. $overlay_cpu"
    [gst_gloverlay]="$live_rgba ! glupload ! gloverlay location=$png offset-x=120 offset-y=20 overlay-width=560 \
 overlay-height=560 ! $(shown glimagesink)"
    [gst_glvideomixer_gltransformation]="glvideomixer name=mix sink_1::xpos=120 sink_1::ypos=20 sink_1::width=560 \
 sink_1::height=560 ! $(shown glimagesink) $live_rgba ! glupload ! mix. filesrc location=$png ! pngdec \
 ! imagefreeze is-live=true ! video/x-raw,framerate=30/1 ! glupload ! gltransformation rotation-z=23 ! mix."
)
peers=(gst_source_alone gst_ximagesink gst_cpu_overlay_ximagesink gst_cpu_overlay_turned_once_ximagesink
       gst_cpu_overlay_glimagesink gst_gloverlay
       gst_glvideomixer_gltransformation)
programs=(kelvane_main_box_unchecked kelvane_main_reticle_shown kelvane_calibrate_reticle_shown)

cpu_ms() {  # user + system time of a process, every thread, in milliseconds
    awk -v tck="$(getconf CLK_TCK)" '{ sub(/.*\) /, ""); print ($12 + $13) * 1000 / tck }' "/proc/$1/stat"
}
rendered() {  # the last count fpsdisplaysink printed
    grep -o 'rendered: [0-9]*' "$1" | tail -1 | awk '{ print $2 }'
}

measure_gst() {  # name → "cpu_ms_per_frame frames_per_second"
    local log="$work/$1.log"
    # shellcheck disable=SC2086
    gst-launch-1.0 -v ${pipelines[$1]} >"$log" 2>&1 &
    local pid=$!
    sleep 4
    local cpu0 server0 frames0 cpu1 server1 frames1
    cpu0=$(cpu_ms $pid); server0=$(cpu_ms "$private_display_pid"); frames0=$(rendered "$log")
    sleep "$seconds"
    cpu1=$(cpu_ms $pid); server1=$(cpu_ms "$private_display_pid"); frames1=$(rendered "$log")
    kill -INT $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
    if [ -z "$frames0" ] || [ -z "$frames1" ] || [ "$frames1" -le "$frames0" ]; then
        echo "$1 showed no frames:" >&2
        tail -5 "$log" >&2
        echo "nan nan"
        return
    fi
    awk -v c="$((${cpu1%.*} - ${cpu0%.*}))" -v s="$((${server1%.*} - ${server0%.*}))" \
        -v f="$((frames1 - frames0))" -v t="$seconds" 'BEGIN { printf "%.2f %.1f\n", (c + s) / f, f / t }'
}

measure_program() {  # name → "cpu_ms_per_frame passes_per_second"
    local args=()
    case $1 in
        kelvane_main_box_unchecked) args=(main --reticle-hidden --fit=560,560,23) ;;
        kelvane_main_reticle_shown) args=(main --fit=560,560,23) ;;
        kelvane_calibrate_reticle_shown) args=(calibrate) ;;
    esac
    local out="$work/$1.out"
    if ! KELVANE_CAMERA="$live" "$bench" "${args[@]}" --passes=$((seconds * 30)) \
        --x-server-pid="$private_display_pid" >"$out" 2>"$work/$1.err"; then
        cat "$work/$1.err" >&2
        echo "nan nan"
        return
    fi
    local program=${args[0]}
    awk -v p="$program" '$1 == p "_cpu_ms_per_pass:" { c = $2 } $1 == p "_x_server_cpu_ms_per_pass:" { s = $2 }
        $1 == p "_passes_per_second:" { r = $2 } END { printf "%.2f %.1f\n", c + s, r }' "$out"
    grep -m1 'drawing path' "$work/$1.err" | sed "s/^/$1 /" >&2 || true
}

declare -A results
for round in $(seq $rounds); do
    for name in "${peers[@]}" "${programs[@]}"; do
        if [[ $name == gst_* ]]; then
            results[$name]+="$(measure_gst "$name");"
        else
            results[$name]+="$(measure_program "$name");"
        fi
    done
    echo "round $round done" >&2
done

median() {  # field number, "a b;c d;e f;" → median of that field
    tr ';' '\n' <<<"$2" | awk -v f="$1" 'NF { print $f }' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

echo "machine_cores: $(nproc)"
echo "machine_load_average: $(cut -d' ' -f1 /proc/loadavg)"
declare -A cost
for name in "${peers[@]}" "${programs[@]}"; do
    cost[$name]=$(median 1 "${results[$name]}")
    echo "${name}_cpu_ms_per_frame: ${cost[$name]}"
    echo "${name}_frames_per_second: $(median 2 "${results[$name]}")"
done
for program in "${programs[@]}"; do
    for peer in "${peers[@]}"; do
        awk -v a="${cost[$program]}" -v b="${cost[$peer]}" -v n="${program}_to_${peer}" \
            'BEGIN { if (b > 0) printf "%s: %.2f\n", n, a / b; else printf "%s: nan\n", n }'
    done
done
