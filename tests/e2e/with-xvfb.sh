#!/bin/sh
# Runs a command beside a private Xvfb on a display number the server picks itself (-displayfd):
# window tests of several checkouts at once never race for one the way `xvfb-run -a` does.
set -eu
dir=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$dir"' EXIT INT TERM
Xvfb -displayfd 3 -nolisten tcp -screen 0 1600x1000x24 3>"$dir/display" >"$dir/log" 2>&1 &
server=$!
tries=0
until grep -q . "$dir/display" 2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ] || ! kill -0 "$server" 2>/dev/null; then
        echo "Xvfb did not start:" >&2
        cat "$dir/log" >&2
        exit 1
    fi
    sleep 0.05
done
DISPLAY=:$(head -n 1 "$dir/display")
export DISPLAY
status=0
"$@" || status=$?
exit "$status"
