#!/bin/sh
# Renders the two reticle pictures from polar-clock.svg. The normal picture is the clock as drawn
# there. The mirror picture is its face flipped left to right with the anticlockwise numerals, so
# that the numerals keep reading upright instead of mirror-written. Every pixel gets the line colour
# and keeps the alpha that rsvg-convert drew, so faint edge pixels do not drift in colour; the files
# are plain 8-bit RGBA with no colour or gamma chunks, which the programs would ignore anyway.
# Needs rsvg-convert (librsvg2-bin) and convert (imagemagick).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
svg="$here/polar-clock.svg"
colour='#ff3030'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The alpha rsvg-convert draws for the SVG after the sed script $1.
alpha_of() {
    sed "$1" "$svg" | rsvg-convert --format=png --output="$work/drawn.png"
    convert "$work/drawn.png" -alpha extract "$work/$2.png"
}
alpha_of '/<use id="numerals"/d' face
alpha_of '/<use id="face"/d' clockwise
alpha_of '/<use id="face"/d; s/#clockwise-numerals/#anticlockwise-numerals/' anticlockwise

# Face and numerals share no pixel; Screen is source-over for two alpha masks all the same.
convert "$work/face.png" "$work/clockwise.png" -compose Screen -composite "$work/normal.png"
convert "$work/face.png" -flop "$work/anticlockwise.png" -compose Screen -composite "$work/mirror.png"

size=$(identify -format '%wx%h' "$work/face.png")
for picture in normal:Polar-Clock mirror:Polar-Clock-Mirror; do
    convert -size "$size" "xc:$colour" "$work/${picture%%:*}.png" -alpha off -compose CopyOpacity -composite \
        -define png:exclude-chunk=all "PNG32:$here/${picture#*:}.png"
done
