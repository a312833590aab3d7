#!/bin/sh
# Renders the two reticle pictures from polar-clock.svg: the normal one, and the mirror one flipped
# left to right. Every pixel gets the line colour and keeps the alpha that rsvg-convert drew, so
# faint edge pixels do not drift in colour; the files are plain 8-bit RGBA with no colour or gamma
# chunks, which the programs would ignore anyway.
# Needs rsvg-convert (librsvg2-bin) and convert (imagemagick).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
colour='#ff3030'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rsvg-convert --format=png --output="$work/drawn.png" "$here/polar-clock.svg"
convert "$work/drawn.png" -alpha extract "$work/alpha.png"
size=$(identify -format '%wx%h' "$work/drawn.png")
convert -size "$size" "xc:$colour" "$work/alpha.png" -alpha off -compose CopyOpacity -composite \
    -define png:exclude-chunk=all "PNG32:$here/Polar-Clock.png"
convert "$here/Polar-Clock.png" -flop -define png:exclude-chunk=all "PNG32:$here/Polar-Clock-Mirror.png"
