#!/usr/bin/env bash
# Every benchmark: the frame transfer, then the programs. KELVANE_BUILD_DIR chooses the build tree.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/transfer.sh"
"$here/programs.sh"
