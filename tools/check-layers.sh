#!/usr/bin/env bash
# Fails on an include that points up the order of the areas: app, then phone, jobs, browser, turns,
# sessions, then git and transcripts (siblings: neither includes the other), then config, platform
# and core, which includes nothing of ours. Inside phone its parts keep an order of their own, the
# same way. Also fails on a relative include ("../app/state.hpp" would pass every rank unseen), on
# a header of ours named in angle brackets or by a macro, and on a thread started past core/threads,
# whose helpers name every thread and catch what it throws. An include is read as the preprocessor
# reads it: lines spliced at a backslash, comments blanked, any spacing around the "#".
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

# Prints "file:line:form:target" for each include directive of the files named, form being quote,
# angle or macro (a header named by a macro). A directive may be indented, spaced after its "#" (or
# "%:"), split by backslashes and wrapped in comments; strings, character literals and raw strings
# are read as such, so a "/*" inside one hides nothing, and an include inside a comment is none.
read -r -d '' include_reader <<'AWK' || true
function blank(s,   out, c) {
  out = ""
  while (s != "") {
    if (comment) {
      if (!index(s, "*/")) return out
      s = substr(s, index(s, "*/") + 2)
      out = out " "
      comment = 0
      continue
    }
    if (raw != "") {
      if (!index(s, raw)) return out
      s = substr(s, index(s, raw) + length(raw))
      out = out "\"\""
      raw = ""
      continue
    }
    if (!match(s, /\/\*|\/\/|["']/)) return out s
    out = out substr(s, 1, RSTART - 1)
    c = substr(s, RSTART, RLENGTH)
    s = substr(s, RSTART + RLENGTH)
    if (c == "//") return out " "
    if (c == "/*") {
      comment = 1
      continue
    }
    if (c == "\"" && out ~ /(^|[^A-Za-z0-9_])(u8|u|U|L)?R$/ && match(s, /^[^ ()\\\t]*\(/)) {
      raw = ")" substr(s, 1, RLENGTH - 1) "\""
      s = substr(s, RLENGTH + 1)
      continue
    }
    if (c == "'" && out ~ /(^|[^A-Za-z0-9_.])\.?[0-9][0-9A-Za-z_.']*$/) {
      out = out c # a digit separator (1'000)
      continue
    }
    if (c == "\"" ? match(s, /^([^"\\]|\\.)*"/) : match(s, /^([^'\\]|\\.)*'/)) {
      out = out c substr(s, 1, RLENGTH)
      s = substr(s, RLENGTH + 1)
    } else {
      return out c s
    }
  }
  return out
}
FNR == 1 { comment = 0; raw = ""; pending = "" }
{
  if (pending == "") start = FNR
  text = pending $0
  pending = ""
  if (raw == "" && text ~ /\\$/) {
    pending = substr(text, 1, length(text) - 1)
    next
  }
  line = blank(text)
  if (!match(line, /^[ \t]*(#|%:)[ \t]*(include_next|include|import)/)) next
  line = substr(line, RLENGTH + 1)
  if (line ~ /^[A-Za-z0-9_]/) next
  sub(/^[ \t]+/, "", line)
  sub(/[ \t]+$/, "", line)
  if (match(line, /^"[^"]*"/)) print FILENAME ":" start ":quote:" substr(line, 2, RLENGTH - 2)
  else if (match(line, /^<[^>]*>/)) print FILENAME ":" start ":angle:" substr(line, 2, RLENGTH - 2)
  else print FILENAME ":" start ":macro:" line
}
AWK

check_tree() {
  local status=0 file line form target shown from_area from_part AREA PART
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
  # One reader over every file, since a grep per file took a minute on a loaded machine.
  while IFS=: read -r file line form target; do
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
  done < <(git ls-files -z 'src/*.cpp' 'src/*.hpp' 'src/*.h' | xargs -0 -r awk "$include_reader")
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
  # Includes of other projects' headers, and an include that a comment or a raw string holds.
  printf '#include <vector>\n#include <boost/asio.hpp>\n/* #include "app/state.hpp"\n */\n' >"$tree/src/git/run.cpp"
  printf 'auto s = R"(\n#include "app/state.hpp"\n)";\n' >>"$tree/src/git/run.cpp"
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
  # Every spelling the compiler takes of an include of app from git.
  printf '#include <app/state.hpp>\n' >"$tree/src/git/angle.cpp"
  printf '#if 1\n  #include "app/state.hpp"\n#endif\n' >"$tree/src/git/indented.cpp"
  printf '# include "app/state.hpp"\n\t#\tinclude\t<app/state.hpp> // c\n' >"$tree/src/git/spaced.cpp"
  printf '/* a\n */ %%:include "app/state.hpp"\n#inc\\\nlude /* b */ "app/state.hpp"\n' >"$tree/src/git/hidden.cpp"
  printf '#define STATE "app/state.hpp"\n#include STATE\n' >"$tree/src/git/macro.cpp"
  # Quotes that open no comment: a "/*" in a string, a digit separator.
  printf 'int n = 1'"'"'0; auto s = "'"'"'/*";\n#include "app/state.hpp"\n' >"$tree/src/git/quoted.cpp"
  (cd "$tree" && git add -A)
  out=$(check_tree "$tree") && {
    echo "self-test: includes against the order passed"
    return 1
  }
  local expected=(
    'src/phone/loose.cpp: is in no part of src/phone in the order of its parts (tools/check-layers.sh)'
    'src/core/text.cpp:2: includes "./json_fields.hpp": name the header from src ("area/file.hpp"), not from here'
    'src/git/angle.cpp:1: includes <app/state.hpp>: name a header of ours in quotes ("app/state.hpp")'
    'src/git/angle.cpp:1: includes <app/state.hpp>, but git may not include app'
    'src/git/hidden.cpp:2: includes "app/state.hpp", but git may not include app'
    'src/git/hidden.cpp:3: includes "app/state.hpp", but git may not include app'
    'src/git/indented.cpp:2: includes "app/state.hpp", but git may not include app'
    'src/git/macro.cpp:2: includes STATE: name the header itself, so its layer can be checked'
    'src/git/quoted.cpp:2: includes "app/state.hpp", but git may not include app'
    'src/git/spaced.cpp:1: includes "app/state.hpp", but git may not include app'
    'src/git/spaced.cpp:2: includes <app/state.hpp>: name a header of ours in quotes ("app/state.hpp")'
    'src/git/spaced.cpp:2: includes <app/state.hpp>, but git may not include app'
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
