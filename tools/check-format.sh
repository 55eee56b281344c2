#!/usr/bin/env bash
# Fails when a tracked C or C++ file differs from what .clang-format makes of it. The files are
# checked in parallel batches, one clang-format per file.
set -euo pipefail
cd "$(dirname "$0")/.."
unformatted=$(
  git ls-files -z 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'tests/*.c' 'bench/*.cpp' 'bench/*.hpp' |
    xargs -0 -r -n 16 -P "$(nproc)" bash -c '
      for file; do
        [ -f "$file" ] || continue
        clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || echo "not formatted: $file (run: clang-format -i $file)"
      done' check-format
)
[ -z "$unformatted" ] && exit 0
sort <<<"$unformatted"
exit 1
