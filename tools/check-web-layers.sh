#!/usr/bin/env bash
# Fails on a page import that points up the order of the page layers: web/shared at the ground
# imports only itself; web/desktop/core imports only web/shared; a pane (any other folder of
# web/desktop) imports web/shared, web/desktop/core, its own folder and the panes it names in its
# `needs`; web/desktop/main.js on top puts the panes together; the phone app (web/phone) stands on
# web/shared alone. A pane declares itself in its folder's pane.js, named after the folder:
# `export const <name>Pane = { id: '<folder>', needs: ['<pane>', ...], ... }`.
# The imports are the bundler's own (tools/web-imports.mjs), so one it follows cannot slip past in
# a spelling a text search would miss.
#
# Usage: check-web-layers.sh [tree] (default: this repository), or --self-test.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=self_test.sh
. "$here/self_test.sh"
esbuild=$here/../web/node_modules/esbuild/lib/main.js

# The layer of a file or an import target ("web/desktop/git/x.js" -> "pane:git"), into LAYER. The
# helpers set variables instead of printing, since a subshell per import made the check take minutes
# on a loaded machine.
layer_of() {
  case $1 in
    web/shared/*) LAYER=shared ;;
    web/desktop/core/*) LAYER=core ;;
    web/desktop/*/*)
      local rest=${1#web/desktop/}
      LAYER="pane:${rest%%/*}"
      ;;
    web/desktop/*) LAYER=top ;;
    web/phone/*) LAYER=phone ;;
    *) LAYER=outside ;;
  esac
}

# Each pane's declaration, read from web/desktop/*/pane.js into NEEDS[<folder>] (" <pane> ... ")
# and its id into PANE_ID[<folder>]: the `id` and `needs` of the object exported as `<name>Pane`.
read_panes() {
  local folder id needs
  while IFS='|' read -r folder id needs; do
    PANE_ID[$folder]=$id
    NEEDS[$folder]=" $needs "
  done < <(awk '
    function emit(  folder, id, needs) {
      if (file == "") return
      folder = file
      sub(/\/pane\.js$/, "", folder)
      sub(/^.*\//, "", folder)
      if (match(text, /id: *\047[^\047]*\047/)) {
        id = substr(text, RSTART, RLENGTH)
        sub(/^id: *\047/, "", id)
        sub(/\047$/, "", id)
      }
      if (match(text, /needs: *\[[^]]*\]/)) {
        needs = substr(text, RSTART, RLENGTH)
        sub(/^needs: *\[/, "", needs)
        sub(/\]$/, "", needs)
        gsub(/[\047,]/, " ", needs)
        gsub(/ +/, " ", needs)
      }
      print folder "|" id "|" needs
    }
    FNR == 1 { emit(); file = FILENAME; text = ""; on = 0 }
    /^export const [A-Za-z_]+Pane = \{/ { on = 1 }
    on { text = text " " $0; if ($0 ~ /\}; *$/) on = 0 }
    END { emit() }
  ' web/desktop/*/pane.js 2>/dev/null)
}

# Whether a file of layer $1 may import a file of layer $2.
allowed() {
  local from=$1 to=$2
  [[ $to == shared ]] && return 0
  case $from in
    shared) return 1 ;;
    core) [[ $to == core ]] ;;
    pane:*) [[ $to == core || $to == "$from" || ($to == pane:* && ${NEEDS[${from#pane:}]-} == *" ${to#pane:} "*) ]] ;;
    top) [[ $to == core || $to == pane:* || $to == top ]] ;;
    phone) [[ $to == phone ]] ;;
    *) return 1 ;;
  esac
}

# Why a file of layer $1 may not import one of layer $2, into WHY.
refusal() {
  if [[ $1 == pane:* && $2 == pane:* ]]; then
    WHY="the pane ${1#pane:} does not name the pane ${2#pane:} in its needs"
  else
    WHY="${1/pane:/the pane } may not import ${2/pane:/the pane }"
  fi
}

check_tree() {
  local root=$1 status=0 file from line spec target shown to folder imports LAYER WHY
  local -A NEEDS=() PANE_ID=()
  cd "$root"
  read_panes
  for folder in "${!PANE_ID[@]}"; do
    if [[ ${PANE_ID[$folder]} != "$folder" ]]; then
      echo "web/desktop/$folder/pane.js: declares no pane named after its folder (export const <name>Pane = { id: '$folder', needs: [...], ... })"
      status=1
    fi
  done
  # The bundler's own import graph: what it follows is what is checked. "file:line:spec:target"
  # for each import of one of our modules.
  if [[ ! -f $esbuild ]]; then
    echo "$esbuild: missing; install the pages' packages first (npm ci in web/)"
    return 1
  fi
  if ! imports=$(node "$here/web-imports.mjs" "$esbuild"); then
    echo "the pages' import graph could not be read (above: the bundler's error)"
    return 1
  fi
  while IFS=: read -r file line spec target; do
    [[ -n $file ]] || continue
    layer_of "$file"
    from=$LAYER
    layer_of "$target"
    to=$LAYER
    if ! allowed "$from" "$to"; then
      refusal "$from" "$to"
      shown="\"$spec\""
      [[ $spec != *'*'* ]] || shown+=" (taking $target)"
      echo "$file:$line: imports $shown, but $WHY"
      status=1
    fi
  done <<<"$imports"
  return $status
}

# A small tree with one import of each kind: the allowed ones pass, and each wrong one is named.
self_test() {
  local tree=$1
  mkdir -p "$tree"/web/{shared,phone} "$tree"/web/desktop/{core,git,header,plan,turns}
  echo "export const a = 1;" >"$tree/web/shared/a.js"
  echo "import { a } from '../../shared/a.js';" >"$tree/web/desktop/core/page.js"
  printf "import { a } from '../../shared/a.js';\nimport '../core/page.js';\nimport './view.js';\nimport '../header/model.js';\nimport 'esbuild';\n" >"$tree/web/desktop/git/pane.js"
  printf "export const gitPane = {\n  id: 'git',\n  needs: ['header'],\n  build() {},\n};\n" >>"$tree/web/desktop/git/pane.js"
  echo "export const v = 1, b = 2;" >"$tree/web/desktop/git/view.js"
  echo "export const headerPane = { id: 'header', provides: ['bar'], build() {} };" >"$tree/web/desktop/header/pane.js"
  echo "export {};" >"$tree/web/desktop/header/model.js"
  echo "import { gitPane } from './git/pane.js';" >"$tree/web/desktop/main.js"
  echo "import { a } from '../shared/a.js';" >"$tree/web/phone/main.js"
  expect_pass "$tree" 'a tree in order'
  echo "export { b } from '../git/view.js';" >"$tree/web/desktop/core/keys.js"
  printf "import {\n  v,\n} from '../git/view.js';\nconst m = () => import('../core/page.js');\n" >"$tree/web/desktop/turns/view.js"
  echo "import '../desktop/core/page.js';" >"$tree/web/shared/b.js"
  # Imports the bundler follows however they are written: split over lines, in a template literal,
  # a pattern that takes every module it matches.
  printf "const a = () =>\n  import(\n    '../git/view.js'\n  );\n" >"$tree/web/desktop/turns/later.js"
  # shellcheck disable=SC2016 # the template literals are meant as they stand
  printf 'const b = () => import(`../git/view.js`);\nconst c = (name) => import(`../git/${name}.js`);\n' >>"$tree/web/desktop/turns/later.js"
  echo "export const planPane = { id: 'plans', needs: [] };" >"$tree/web/desktop/plan/pane.js"
  expect_refusals "$tree" 'imports against the order' \
    "web/desktop/plan/pane.js: declares no pane named after its folder (export const <name>Pane = { id: 'plan', needs: [...], ... })" \
    'web/desktop/core/keys.js:1: imports "../git/view.js", but core may not import the pane git' \
    'web/desktop/turns/later.js:3: imports "../git/view.js", but the pane turns does not name the pane git in its needs' \
    'web/desktop/turns/later.js:5: imports "../git/view.js", but the pane turns does not name the pane git in its needs' \
    'web/desktop/turns/later.js:6: imports "../git/**/*.js" (taking web/desktop/git/pane.js), but the pane turns does not name the pane git in its needs' \
    'web/desktop/turns/later.js:6: imports "../git/**/*.js" (taking web/desktop/git/view.js), but the pane turns does not name the pane git in its needs' \
    'web/desktop/turns/view.js:3: imports "../git/view.js", but the pane turns does not name the pane git in its needs' \
    'web/shared/b.js:1: imports "../desktop/core/page.js", but shared may not import core'
}

run_check "$@"
