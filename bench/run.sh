#!/usr/bin/env bash
# Every benchmark: the frame transfer, Stretch, the simulated sky, the programs, their answer to a click, start
# to first picture, then Kelvane beside its peers. KELVANE_BUILD_DIR chooses the build tree.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/transfer.sh"
"$here/stretch.sh"
"$here/sky.sh"
"$here/pole_finder.sh"
"$here/solve.sh"
"$here/programs.sh"
"$here/answer.sh"
"$here/startup.sh"
"$here/peers.sh"
