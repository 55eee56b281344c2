#!/usr/bin/env bash
# The window benchmarks under Xvfb on a private session bus: keystroke echo under a flood beside tmux.
# Usage: bench/window_echo.sh [rounds, default 3] [samples a round, default 40]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
export TB_BUILD_DIR="${TB_BUILD_DIR:-$here/../build}"
exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node "$here/window_echo.mjs" "$@"
