#!/usr/bin/env bash
# Fails on an include that points up the order of the areas: app, then phone, jobs, browser, turns,
# sessions, then git and transcripts (siblings: neither includes the other), then config, platform
# and core, which includes nothing of ours. Also fails on a thread started past core/threads, whose
# helpers name every thread and catch what it throws.
set -euo pipefail
cd "$(dirname "$0")/.."
declare -A rank=([core]=0 [platform]=1 [config]=2 [git]=3 [transcripts]=3 [sessions]=4 [turns]=5
                 [browser]=6 [jobs]=7 [phone]=8 [app]=9)
status=0
# One grep over every file ("file:line:target" for each include of ours), since a grep per file took
# a minute on a loaded machine; files that include nothing are checked for their area all the same.
while IFS= read -r file; do
  area=${file#src/}
  [[ $area == */* ]] || continue # src/main.cpp stands above every area
  area=${area%%/*}
  if [[ ! -v rank[$area] ]]; then
    echo "$file: src/$area is not in the order of the areas (tools/check-layers.sh)"
    status=1
  fi
done < <(git ls-files 'src/*.cpp' 'src/*.hpp' 'src/*.h')
while IFS=: read -r file line target; do
  area=${file#src/}
  [[ $area == */* ]] || continue
  area=${area%%/*}
  [[ -v rank[$area] ]] || continue
  to=${target%%/*}
  [[ $target == */* && -v rank[$to] && $to != "$area" ]] || continue
  if (( rank[$to] >= rank[$area] )); then
    echo "$file:$line: includes \"$target\", but $area may not include $to"
    status=1
  fi
done < <(git grep -nE '^#include "[^"]+"' -- 'src/*.cpp' 'src/*.hpp' 'src/*.h' |
  sed -E 's/^([^:]+):([0-9]+):#include "(.*)"$/\1:\2:\3/' || true)
while IFS=: read -r file line _; do
  case $file in src/core/threads.hpp | src/core/threads.cpp) continue ;; esac
  echo "$file:$line: starts a thread of its own: use start_thread or start_detached_thread (core/threads.hpp)"
  status=1
done < <(git grep -nE 'std::(j?thread)\b([^:]|$)|std::async\b|pthread_create' -- 'src/*.cpp' 'src/*.hpp' 'src/*.h' || true)
exit $status
