#!/usr/bin/env bash
# Fails on an include that points up the order of the areas: app, then phone, jobs, browser, turns,
# sessions, then git and transcripts (siblings: neither includes the other), then config, platform
# and core, which includes nothing of ours. Inside phone its parts keep an order of their own, the
# same way. Also fails on a relative include ("../app/state.hpp" would pass every rank unseen), on
# a header of ours named in angle brackets or by a macro, and on a thread started past core/threads,
# whose helpers name every thread and catch what it throws. An include is read as the preprocessor
# reads it (tools/CxxSource.pm): lines spliced at a backslash, comments blanked, any spacing around
# the "#", a quoted name looked for beside the including file first.
# Usage: check-layers.sh [tree] (default: this repository, its tracked files), or --self-test.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=self_test.sh
. "$here/self_test.sh"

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
  local status=0 includes file line form found target shown from_area from_part AREA PART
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
  # One reader over every file, since a grep per file took a minute on a loaded machine. Each
  # include comes with the file of ours the compiler takes for it, if any.
  if ! includes=$(git ls-files -z 'src/*.cpp' 'src/*.hpp' 'src/*.h' | perl "$here/CxxSource.pm" includes); then
    echo "the includes could not be read (above: why)"
    return 1
  fi
  while IFS=: read -r file line form found target; do
    [[ -n $file ]] || continue
    case $form in
      macro)
        echo "$file:$line: includes $target: name the header itself, so its layer can be checked"
        status=1
        continue
        ;;
      angle)
        shown="<$target>"
        # A header of ours (its first folder is one of src) in angle brackets.
        if [[ $target == */* && -d src/${target%%/*} || -f src/$target ]]; then
          echo "$file:$line: includes $shown: name a header of ours in quotes (\"$target\")"
          status=1
        fi
        ;;
      *) shown="\"$target\"" ;;
    esac
    if [[ $target == .* ]]; then
      echo "$file:$line: includes $shown: name the header from src (\"area/file.hpp\"), not from here"
      status=1
      continue
    fi
    # The file the compiler takes, else the name as written (a header not made yet).
    [[ -z $found ]] || target=${found#src/}
    [[ $file == src/*/* && $target == */* ]] || continue
    place_of "${file#src/}"
    from_area=$AREA from_part=$PART
    place_of "$target"
    [[ -v rank[$from_area] && -v rank[$AREA] ]] || continue
    if [[ $AREA != "$from_area" ]]; then
      if ((rank[$AREA] >= rank[$from_area])); then
        echo "$file:$line: includes $shown, but $from_area may not include $AREA"
        status=1
      fi
    elif [[ -n $from_part && -n $PART && $PART != "$from_part" && -v phone_rank[$from_part] &&
            -v phone_rank[$PART] ]] && ((phone_rank[$PART] >= phone_rank[$from_part])); then
      echo "$file:$line: includes $shown, but $AREA/$from_part may not include $AREA/$PART"
      status=1
    fi
  done <<<"$includes"
  while IFS=: read -r file line _; do
    case $file in src/core/threads.hpp | src/core/threads.cpp) continue ;; esac
    echo "$file:$line: starts a thread of its own: use start_thread or start_detached_thread (core/threads.hpp)"
    status=1
  done < <(git grep -nE 'std::(j?thread)\b([^:]|$)|std::async\b|pthread_create' -- 'src/*.cpp' 'src/*.hpp' 'src/*.h' || true)
  return $status
}

# A small tree with one include of each kind: the allowed ones pass, and each wrong one is named.
self_test() {
  local tree=$1
  mkdir -p "$tree"/src/{core,git,app} "$tree"/src/phone/{pairing,words,socket}
  printf '#include "core/json.hpp"\n' >"$tree/src/git/log.cpp"
  printf '#include "core/json.hpp"\n#include "phone/pairing/store.hpp"\n' >"$tree/src/phone/words/table.cpp"
  printf '#include "phone/words/table.hpp"\n#include "phone/socket/session.hpp"\n' >"$tree/src/phone/socket/session.cpp"
  printf '#include "phone/socket/session.hpp"\n#include "git/log.hpp"\n' >"$tree/src/app/setup.cpp"
  # Includes of other projects' headers, and an include that a comment or a raw string holds.
  printf '#include <vector>\n#include <boost/asio.hpp>\n/* #include "app/state.hpp"\n */\n' >"$tree/src/git/run.cpp"
  printf 'auto s = R"(\n#include "app/state.hpp"\n)";\n' >>"$tree/src/git/run.cpp"
  expect_pass "$tree" 'a tree in order'
  printf '#include "../app/state.hpp"\n' >"$tree/src/phone/socket/relay.cpp"
  printf '#include "core/json.hpp"\n#include "./json_fields.hpp"\n' >"$tree/src/core/text.cpp"
  printf '#include "phone/socket/session.hpp"\n' >"$tree/src/phone/words/dispatch.cpp"
  printf '#include "phone/words/table.hpp"\n' >"$tree/src/phone/pairing/store.cpp"
  printf '#include "app/state.hpp"\n' >"$tree/src/git/status.cpp"
  printf 'int x;\n' >"$tree/src/phone/loose.cpp"
  # Every spelling the compiler takes of an include of app from git.
  printf '#include <app/state.hpp>\n' >"$tree/src/git/angle.cpp"
  printf '#if 1\n  #include "app/state.hpp"\n#endif\n' >"$tree/src/git/indented.cpp"
  printf '# include "app/state.hpp"\n\t#\tinclude\t<app/state.hpp> // c\n' >"$tree/src/git/spaced.cpp"
  printf '/* a\n */ %%:include "app/state.hpp"\n#inc\\\nlude /* b */ "app/state.hpp"\n' >"$tree/src/git/hidden.cpp"
  printf '#define STATE "app/state.hpp"\n#include STATE\n' >"$tree/src/git/macro.cpp"
  # Quotes that open no comment: a "/*" in a string, a digit separator.
  printf 'int n = 1'"'"'0; auto s = "'"'"'/*";\n#include "app/state.hpp"\n' >"$tree/src/git/quoted.cpp"
  expect_refusals "$tree" 'includes against the order' \
    'src/phone/loose.cpp: is in no part of src/phone in the order of its parts (tools/check-layers.sh)' \
    'src/core/text.cpp:2: includes "./json_fields.hpp": name the header from src ("area/file.hpp"), not from here' \
    'src/git/angle.cpp:1: includes <app/state.hpp>: name a header of ours in quotes ("app/state.hpp")' \
    'src/git/angle.cpp:1: includes <app/state.hpp>, but git may not include app' \
    'src/git/hidden.cpp:2: includes "app/state.hpp", but git may not include app' \
    'src/git/hidden.cpp:3: includes "app/state.hpp", but git may not include app' \
    'src/git/indented.cpp:2: includes "app/state.hpp", but git may not include app' \
    'src/git/macro.cpp:2: includes STATE: name the header itself, so its layer can be checked' \
    'src/git/quoted.cpp:2: includes "app/state.hpp", but git may not include app' \
    'src/git/spaced.cpp:1: includes "app/state.hpp", but git may not include app' \
    'src/git/spaced.cpp:2: includes <app/state.hpp>: name a header of ours in quotes ("app/state.hpp")' \
    'src/git/spaced.cpp:2: includes <app/state.hpp>, but git may not include app' \
    'src/git/status.cpp:1: includes "app/state.hpp", but git may not include app' \
    'src/phone/pairing/store.cpp:1: includes "phone/words/table.hpp", but phone/pairing may not include phone/words' \
    'src/phone/socket/relay.cpp:1: includes "../app/state.hpp": name the header from src ("area/file.hpp"), not from here' \
    'src/phone/words/dispatch.cpp:1: includes "phone/socket/session.hpp", but phone/words may not include phone/socket'
}

run_check "$@"
