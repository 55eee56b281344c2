# shellcheck shell=bash
# What the checks in tools/ share, sourced by each: a check defines check_tree TREE, which prints
# what it refuses and fails when it refuses anything, and self_test TREE, which plants cases in a
# fresh git tree and holds check_tree to them with the two helpers below; it ends with
# `run_check "$@"`.

# Fails, saying so, when check_tree refuses the tree ($1), described by $2.
expect_pass() {
  local out
  git -C "$1" add -A
  if ! out=$(check_tree "$1"); then
    printf 'self-test: %s was refused:\n%s\n' "$2" "$out"
    return 1
  fi
}

# Fails, saying so, unless check_tree refuses the tree ($1) with exactly the lines that follow $2,
# which describes what was planted.
expect_refusals() {
  local tree=$1 what=$2 out expected
  shift 2
  git -C "$tree" add -A
  if out=$(check_tree "$tree"); then
    echo "self-test: $what passed"
    return 1
  fi
  expected=$(printf '%s\n' "$@")
  if [[ $out != "$expected" ]]; then
    printf 'self-test: expected\n%s\ngot\n%s\n' "$expected" "$out"
    return 1
  fi
}

# With --self-test, self_test in a fresh git tree removed after; otherwise check_tree on the tree
# named (default: this repository).
run_check() {
  if [[ ${1:-} == --self-test ]]; then
    self_test_tree=$(mktemp -d)
    trap 'rm -rf "$self_test_tree"' EXIT
    git -C "$self_test_tree" init -q
    self_test "$self_test_tree"
  else
    check_tree "${1:-$(dirname "$0")/..}"
  fi
}
