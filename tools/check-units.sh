#!/usr/bin/env bash
# Fails when the units of src/ include each other round a cycle. A unit is x.hpp with x.cpp; a unit
# depends on another when either of its files includes the other's header. Two units that lean on
# each other cannot be read, tested or moved alone: their shared types belong in a header of their
# own. Every include the compiler takes counts: indented, "# include", quoted or in angle brackets,
# a bare name from the including file's folder, split over lines; one in a comment or a raw string
# does not. Each cycle is named with its path and the include behind every step.
# Usage: check-units.sh [tree] (default: this repository, its tracked files), or --self-test.
set -euo pipefail

program=$(
  cat <<'EOF'
import os, re, subprocess, sys

# Comments and raw strings become blanks, line ends kept; other literals stay, so that a "/*"
# inside one starts no comment and a quoted header name survives.
SKIPPED = re.compile(r'''
    (?P<blank> //[^\n]* | /\*.*?\*/ | (?<![\w])(?:u8|[uUL])?R"(?P<delim>[^()\\\s]{0,16})\(.*?\)(?P=delim)" )
  | "(?:\\.|[^"\\\n])*"?
  | (?<![\w'])(?:u8|[uUL])?'(?:\\.|[^'\\\n])+'
''', re.S | re.X)
DIRECTIVE = re.compile(r'[ \t\f\v]*#[ \t\f\v]*(?:include|include_next|import)[ \t\f\v]*(?:"([^"\n]+)"|<([^>\n]+)>)')


def blanked(match):
    text = match.group(0)
    return re.sub(r'[^\n]', ' ', text) if match.group('blank') else text


def includes_of(text):
    """(line, name, quoted) for each include, its line the first of a line spliced with backslashes."""
    starts, logical, number = [], [], 0
    for physical in text.split('\n'):
        number += 1
        if logical and logical[-1].endswith('\\'):
            logical[-1] = logical[-1][:-1] + physical
        else:
            starts.append(number)
            logical.append(physical)
    code = SKIPPED.sub(blanked, '\n'.join(logical)).split('\n')
    for start, line in zip(starts, code):
        found = DIRECTIVE.match(line)
        if found:
            yield start, found.group(1) or found.group(2), found.group(1) is not None


def unit_of(path):
    return os.path.splitext(path[len('src/'):])[0]


def check_tree(tree):
    os.chdir(tree)
    files = subprocess.run(['git', 'ls-files', '-z', 'src/*.cpp', 'src/*.hpp', 'src/*.h'],
                           check=True, capture_output=True).stdout.decode().split('\0')
    files = sorted(name for name in files if name)
    known = set(files)
    # For each unit, the units it depends on, each with the first include that says so.
    needs = {}
    for path in files:
        unit = unit_of(path)
        needs.setdefault(unit, {})
        with open(path, encoding='utf-8', errors='replace') as source:
            text = source.read()
        for line, name, quoted in includes_of(text):
            # The compiler looks beside the including file first for a quoted name, then in src/.
            places = [os.path.dirname(path), 'src'] if quoted else ['src']
            for place in places:
                target = os.path.normpath(os.path.join(place, name))
                if target in known:
                    break
            else:
                continue  # not a file of ours
            other = unit_of(target)
            if other != unit and other not in needs[unit]:
                shown = f'"{name}"' if quoted else f'<{name}>'
                needs[unit][other] = f'{path}:{line} includes {shown}'
    status = 0
    for tangle in tangles(needs):
        cycle = shortest_cycle(min(tangle), needs, tangle)
        status = 1
        print('units in a cycle: ' + ' -> '.join(cycle))
        for here, there in zip(cycle, cycle[1:]):
            print('  ' + needs[here][there])
        rest = sorted(tangle - set(cycle))
        if rest:
            print('  (tangled with it: ' + ', '.join(rest) + ')')
    if status:
        print('Move what the units of a cycle share into a header of their own (tools/check-units.sh).')
    return status


def tangles(needs):
    """The strongly connected sets of more than one unit (Tarjan's, without recursion), in order."""
    index, low, on_stack, stack, found, counter = {}, {}, set(), [], [], [0]
    for root in sorted(needs):
        if root in index:
            continue
        work = [(root, iter(sorted(needs[root])))]
        index[root] = low[root] = counter[0]
        counter[0] += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            unit, pending = work[-1]
            step = next(pending, None)
            if step is not None:
                if step not in index:
                    index[step] = low[step] = counter[0]
                    counter[0] += 1
                    stack.append(step)
                    on_stack.add(step)
                    work.append((step, iter(sorted(needs[step]))))
                elif step in on_stack:
                    low[unit] = min(low[unit], index[step])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[unit])
            if low[unit] == index[unit]:
                members = set()
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    members.add(member)
                    if member == unit:
                        break
                if len(members) > 1:
                    found.append(members)
    return sorted(found, key=min)


def shortest_cycle(start, needs, tangle):
    """The shortest way from start back to itself inside the tangle, start named at both ends."""
    came_from, frontier = {start: None}, [start]
    while frontier:
        following = []
        for unit in frontier:
            for step in sorted(needs[unit]):
                if step == start:
                    path = [start]
                    while unit is not None:
                        path.append(unit)
                        unit = came_from[unit]
                    return path[::-1]
                if step in tangle and step not in came_from:
                    came_from[step] = unit
                    following.append(step)
        frontier = following
    raise AssertionError('a tangle without a cycle through ' + start)


sys.exit(check_tree(sys.argv[1]))
EOF
)

check_tree() {
  python3 -c "$program" "$1"
}

# A small tree in order passes; then a two-header cycle and a three-unit cycle, each written with
# include forms the compiler takes, are both named, while includes it does not take are not.
self_test() {
  local tree out
  tree=$(mktemp -d)
  trap 'rm -rf "$tree"' RETURN
  mkdir -p "$tree"/src/{core,git,sessions}
  printf '#pragma once\n#include <string>\n' >"$tree/src/core/text.hpp"
  printf '#include "core/text.hpp"\n' >"$tree/src/core/text.cpp"
  printf '#pragma once\n#include "core/text.hpp"\n' >"$tree/src/git/status.hpp"
  printf '#pragma once\n#include "git/status.hpp"\n' >"$tree/src/git/log.hpp"
  # Includes the compiler does not take: in comments (one opened past a digit separator), in a raw
  # string.
  cat >"$tree/src/git/status.cpp" <<'CPP'
#include "git/status.hpp"
// #include "git/log.hpp"
int big = 1'000; /* a note that's
#include "git/log.hpp"
*/
const char* sample = R"(
#include "git/log.hpp"
)";
CPP
  (cd "$tree" && git init -q && git add -A)
  if ! out=$(check_tree "$tree"); then
    printf 'self-test: a tree in order was refused:\n%s\n' "$out"
    return 1
  fi
  # Two headers of git that include each other, one indented inside an #if and in angle brackets.
  printf '#pragma once\n#include "git/status.hpp"\n#include "git/branch.hpp"\n' >"$tree/src/git/refs.hpp"
  printf '#pragma once\n#if 1\n  #include <git/refs.hpp>\n#endif\n' >"$tree/src/git/branch.hpp"
  # Three units of sessions round a cycle, through their .cpp files: "# include", a bare name from
  # the same folder, a comment inside the directive, and one split over two lines.
  for unit in hooks server request; do printf '#pragma once\n' >"$tree/src/sessions/$unit.hpp"; done
  printf '#include "sessions/hooks.hpp"\n# include "server.hpp"\n' >"$tree/src/sessions/hooks.cpp"
  printf '#include "sessions/server.hpp"\n#/* next */include "sessions/request.hpp"\n' >"$tree/src/sessions/server.cpp"
  printf '#include "sessions/request.hpp"\n#include \\\n  "sessions/hooks.hpp"\n' >"$tree/src/sessions/request.cpp"
  (cd "$tree" && git add -A)
  out=$(check_tree "$tree") && {
    echo "self-test: units in a cycle passed"
    return 1
  }
  local expected=(
    'units in a cycle: git/branch -> git/refs -> git/branch'
    '  src/git/branch.hpp:3 includes <git/refs.hpp>'
    '  src/git/refs.hpp:3 includes "git/branch.hpp"'
    'units in a cycle: sessions/hooks -> sessions/server -> sessions/request -> sessions/hooks'
    '  src/sessions/hooks.cpp:2 includes "server.hpp"'
    '  src/sessions/server.cpp:2 includes "sessions/request.hpp"'
    '  src/sessions/request.cpp:2 includes "sessions/hooks.hpp"'
    'Move what the units of a cycle share into a header of their own (tools/check-units.sh).'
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
