#!/usr/bin/env bash
# Fails when a tracked C or C++ file differs from what .clang-format makes of it. Each clang-format
# checks a batch of files: its start costs more than a file does, and on a loaded machine one start
# per file made the check outlast its time limit.
set -euo pipefail
cd "$(dirname "$0")/.."
existing() {
  while IFS= read -r -d '' file; do
    [ -f "$file" ] && printf '%s\0' "$file"
  done
}
status=0
report=$(
  git ls-files -z 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'tests/*.c' 'bench/*.cpp' 'bench/*.hpp' |
    existing | xargs -0 -r -n 100 -P "$(nproc)" clang-format --dry-run --Werror --ferror-limit=1 2>&1
) || status=$?
[ "$status" -eq 0 ] && exit 0
unformatted=$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' <<<"$report" | sort -u)
if [ -z "$unformatted" ]; then
  # clang-format itself failed: its own words say why.
  echo "$report"
  exit 1
fi
sed 's/.*/not formatted: & (run: clang-format -i &)/' <<<"$unformatted"
exit 1
