#!/usr/bin/env bash
# The window benchmarks under Xvfb on a private session bus: console throughput beside tmux.
# Usage: bench/window_console.sh [MiB of numbered lines, default 50] [rounds, default 3]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
export TB_BUILD_DIR="${TB_BUILD_DIR:-$here/../build}"
exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node "$here/window_console.mjs" "$@"
