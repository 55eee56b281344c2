#!/usr/bin/env bash
# The window benchmarks under Xvfb on a private session bus: the page under a storm of hook events.
# Usage: bench/window_hooks.sh [mixed|stops|all] [rounds, default 6] [events a round, default 20000] [consoles, default 10] [CPU for a slowed page]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
export TB_BUILD_DIR="${TB_BUILD_DIR:-$here/../build}"
exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node "$here/window_hooks.mjs" "$@"
