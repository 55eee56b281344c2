#!/usr/bin/env bash
# The window benchmarks under Xvfb on a private session bus: the page's time to its first paint.
# Usage: bench/window_paint.sh [fresh starts, default 7] [another build folder, started in turn]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
export TB_BUILD_DIR="${TB_BUILD_DIR:-$here/../build}"
exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node "$here/window_paint.mjs" "$@"
