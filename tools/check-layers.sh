#!/usr/bin/env bash
# Fails on an include that points up the order of the areas: app, then phone, jobs, browser, turns,
# sessions, then git and transcripts (siblings: neither includes the other), then config, platform
# and core, which includes nothing of ours. Inside phone its parts keep an order of their own, the
# same way. Also fails on a relative include ("../app/state.hpp" would pass every rank unseen), and
# on a thread started past core/threads, whose helpers name every thread and catch what it throws.
# Usage: check-layers.sh [tree] (default: this repository, its tracked files), or --self-test.
set -euo pipefail

declare -A rank=([core]=0 [platform]=1 [config]=2 [git]=3 [transcripts]=3 [sessions]=4 [turns]=5
                 [browser]=6 [jobs]=7 [phone]=8 [app]=9)
# The parts of phone, from the paired phones' store and the consoles' mirror up to the desktop's
# Phone panel.
declare -A phone_rank=([pairing]=0 [mirror]=0 [asks]=0 [tailscale]=1 [shared]=1 [push]=2 [chat]=2
                       [words]=3 [socket]=4 [gateway]=5 [panel]=6)

# The area of a path below src ("phone/words/x.hpp" -> "phone"), into AREA, and its part within the
# area ("words"; empty for an area without parts), into PART.
place_of() {
  AREA=${1%%/*}
  PART=
  [[ $AREA == phone && $1 == phone/*/* ]] || return 0
  PART=${1#phone/}
  PART=${PART%%/*}
}

check_tree() {
  local status=0 file line target from_area from_part AREA PART
  cd "$1"
  # Every file of ours sits in an area, and every file of phone in one of its parts.
  while IFS= read -r file; do
    [[ $file == src/*/* ]] || continue # src/main.cpp stands above every area
    place_of "${file#src/}"
    if [[ ! -v rank[$AREA] ]]; then
      echo "$file: src/$AREA is not in the order of the areas (tools/check-layers.sh)"
      status=1
    elif [[ $AREA == phone && ! (-n $PART && -v phone_rank[$PART]) ]]; then
      echo "$file: is in no part of src/phone in the order of its parts (tools/check-layers.sh)"
      status=1
    fi
  done < <(git ls-files 'src/*.cpp' 'src/*.hpp' 'src/*.h')
  # One grep over every file ("file:line:target" for each include of ours), since a grep per file
  # took a minute on a loaded machine.
  while IFS=: read -r file line target; do
    if [[ $target == .* ]]; then
      echo "$file:$line: includes \"$target\": name the header from src (\"area/file.hpp\"), not from here"
      status=1
      continue
    fi
    [[ $file == src/*/* && $target == */* ]] || continue
    place_of "${file#src/}"
    from_area=$AREA from_part=$PART
    place_of "$target"
    [[ -v rank[$from_area] && -v rank[$AREA] ]] || continue
    if [[ $AREA != "$from_area" ]]; then
      if ((rank[$AREA] >= rank[$from_area])); then
        echo "$file:$line: includes \"$target\", but $from_area may not include $AREA"
        status=1
      fi
    elif [[ -n $from_part && -n $PART && $PART != "$from_part" && -v phone_rank[$from_part] &&
            -v phone_rank[$PART] ]] && ((phone_rank[$PART] >= phone_rank[$from_part])); then
      echo "$file:$line: includes \"$target\", but $AREA/$from_part may not include $AREA/$PART"
      status=1
    fi
  done < <(git grep -nE '^#include "[^"]+"' -- 'src/*.cpp' 'src/*.hpp' 'src/*.h' |
    sed -E 's/^([^:]+):([0-9]+):#include "(.*)"$/\1:\2:\3/' || true)
  while IFS=: read -r file line _; do
    case $file in src/core/threads.hpp | src/core/threads.cpp) continue ;; esac
    echo "$file:$line: starts a thread of its own: use start_thread or start_detached_thread (core/threads.hpp)"
    status=1
  done < <(git grep -nE 'std::(j?thread)\b([^:]|$)|std::async\b|pthread_create' -- 'src/*.cpp' 'src/*.hpp' 'src/*.h' || true)
  return $status
}

# A small tree with one include of each kind: the allowed ones pass, and each wrong one is named.
self_test() {
  local tree out
  tree=$(mktemp -d)
  trap 'rm -rf "$tree"' RETURN
  mkdir -p "$tree"/src/{core,git,app} "$tree"/src/phone/{pairing,words,socket}
  printf '#include "core/json.hpp"\n' >"$tree/src/git/log.cpp"
  printf '#include "core/json.hpp"\n#include "phone/pairing/store.hpp"\n' >"$tree/src/phone/words/table.cpp"
  printf '#include "phone/words/table.hpp"\n#include "phone/socket/session.hpp"\n' >"$tree/src/phone/socket/session.cpp"
  printf '#include "phone/socket/session.hpp"\n#include "git/log.hpp"\n' >"$tree/src/app/setup.cpp"
  (cd "$tree" && git init -q && git add -A)
  if ! out=$(check_tree "$tree"); then
    echo "self-test: a tree in order was refused: $out"
    return 1
  fi
  printf '#include "../app/state.hpp"\n' >"$tree/src/phone/socket/relay.cpp"
  printf '#include "core/json.hpp"\n#include "./json_fields.hpp"\n' >"$tree/src/core/text.cpp"
  printf '#include "phone/socket/session.hpp"\n' >"$tree/src/phone/words/dispatch.cpp"
  printf '#include "phone/words/table.hpp"\n' >"$tree/src/phone/pairing/store.cpp"
  printf '#include "app/state.hpp"\n' >"$tree/src/git/status.cpp"
  printf 'int x;\n' >"$tree/src/phone/loose.cpp"
  (cd "$tree" && git add -A)
  out=$(check_tree "$tree") && {
    echo "self-test: includes against the order passed"
    return 1
  }
  local expected=(
    'src/phone/loose.cpp: is in no part of src/phone in the order of its parts (tools/check-layers.sh)'
    'src/core/text.cpp:2: includes "./json_fields.hpp": name the header from src ("area/file.hpp"), not from here'
    'src/git/status.cpp:1: includes "app/state.hpp", but git may not include app'
    'src/phone/pairing/store.cpp:1: includes "phone/words/table.hpp", but phone/pairing may not include phone/words'
    'src/phone/socket/relay.cpp:1: includes "../app/state.hpp": name the header from src ("area/file.hpp"), not from here'
    'src/phone/words/dispatch.cpp:1: includes "phone/socket/session.hpp", but phone/words may not include phone/socket'
  )
  if [[ $out != "$(printf '%s\n' "${expected[@]}")" ]]; then
    printf 'self-test: expected\n%s\ngot\n%s\n' "$(printf '%s\n' "${expected[@]}")" "$out"
    return 1
  fi
}

if [[ ${1:-} == --self-test ]]; then
  self_test
else
  check_tree "${1:-$(dirname "$0")/..}"
fi
