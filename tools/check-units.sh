#!/usr/bin/env bash
# Fails when the units of src/ include each other round a cycle. A unit is x.hpp with x.cpp; a unit
# depends on another when either of its files includes the other's header. Two units that lean on
# each other cannot be read, tested or moved alone: their shared types belong in a header of their
# own. Every include the compiler takes counts (tools/CxxSource.pm reads them): indented,
# "# include" or "%:include", quoted or in angle brackets, a bare name from the including file's
# folder, split over lines; one in a comment or a raw string does not. Each cycle is named with its
# path and the include behind every step.
# Usage: check-units.sh [tree] (default: this repository, its tracked files), or --self-test.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=self_test.sh
. "$here/self_test.sh"

program=$(
  cat <<'EOF'
use strict;
use warnings;
use List::Util qw(min);
use CxxSource;

sub unit_of {
  my ($path) = @_;
  (my $unit = $path) =~ s{^src/}{};
  $unit =~ s{\.[^./]*$}{};
  return $unit;
}

# The strongly connected sets of more than one unit (Tarjan's, without recursion), each sorted, in
# order of their first units.
sub tangles {
  my ($needs) = @_;
  my (%index, %low, %on_stack, @stack, @found);
  my $counter = 0;
  my $visit = sub {
    my ($unit) = @_;
    $index{$unit} = $low{$unit} = $counter++;
    push @stack, $unit;
    $on_stack{$unit} = 1;
    return [$unit, [sort keys %{$needs->{$unit}}]];
  };
  for my $root (sort keys %$needs) {
    next if exists $index{$root};
    my @work = ($visit->($root));
    while (@work) {
      my ($unit, $pending) = @{$work[-1]};
      if (@$pending) {
        my $step = shift @$pending;
        if (!exists $index{$step}) {
          push @work, $visit->($step);
        } elsif ($on_stack{$step}) {
          $low{$unit} = min($low{$unit}, $index{$step});
        }
        next;
      }
      pop @work;
      $low{$work[-1][0]} = min($low{$work[-1][0]}, $low{$unit}) if @work;
      next if $low{$unit} != $index{$unit};
      my @members;
      while (1) {
        my $member = pop @stack;
        delete $on_stack{$member};
        push @members, $member;
        last if $member eq $unit;
      }
      push @found, [sort @members] if @members > 1;
    }
  }
  return sort { $a->[0] cmp $b->[0] } @found;
}

# The shortest way from start back to itself inside the tangle, start named at both ends.
sub shortest_cycle {
  my ($start, $needs, $tangle) = @_;
  my %came_from = ($start => undef);
  my @frontier = ($start);
  while (@frontier) {
    my @following;
    for my $unit (@frontier) {
      for my $step (sort keys %{$needs->{$unit}}) {
        if ($step eq $start) {
          my @path = ($start);
          for (my $at = $unit; defined $at; $at = $came_from{$at}) {
            push @path, $at;
          }
          return reverse @path;
        }
        next if !$tangle->{$step} || exists $came_from{$step};
        $came_from{$step} = $unit;
        push @following, $step;
      }
    }
    @frontier = @following;
  }
  die "a tangle without a cycle through $start\n";
}

chdir $ARGV[0] or die "$ARGV[0]: $!\n";
my @files = CxxSource::source_files();
my %known = map { $_ => 1 } @files;
# For each unit, the units it depends on, each with the first include that says so.
my %needs;
for my $path (@files) {
  my $unit = unit_of($path);
  $needs{$unit} //= {};
  for my $include (CxxSource::includes_of(CxxSource::read_source($path))) {
    my $target = CxxSource::found_in($path, $include, \%known) // next;    # else not a file of ours
    my $other = unit_of($target);
    next if $other eq $unit || exists $needs{$unit}{$other};
    $needs{$unit}{$other} = "$path:$include->[0] includes " . CxxSource::shown($include);
  }
}
my $status = 0;
for my $tangle (tangles(\%needs)) {
  my %in_tangle = map { $_ => 1 } @$tangle;
  my @cycle = shortest_cycle($tangle->[0], \%needs, \%in_tangle);
  my %on_cycle = map { $_ => 1 } @cycle;
  my @rest = grep { !$on_cycle{$_} } @$tangle;
  $status = 1;
  print 'units in a cycle: ' . join(' -> ', @cycle) . "\n";
  print "  $needs{$cycle[$_]}{$cycle[$_ + 1]}\n" for 0 .. $#cycle - 1;
  print '  (tangled with it: ' . join(', ', @rest) . ")\n" if @rest;
}
print "Move what the units of a cycle share into a header of their own (tools/check-units.sh).\n" if $status;
exit $status;
EOF
)

check_tree() {
  perl -I"$here" -e "$program" "$1"
}

# A small tree in order passes; then a two-header cycle and a three-unit cycle, each written with
# include forms the compiler takes, are both named, while includes it does not take are not.
self_test() {
  local tree=$1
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
  expect_pass "$tree" 'a tree in order'
  # Two headers of git that include each other, one indented inside an #if and in angle brackets.
  printf '#pragma once\n#include "git/status.hpp"\n#include "git/branch.hpp"\n' >"$tree/src/git/refs.hpp"
  printf '#pragma once\n#if 1\n  #include <git/refs.hpp>\n#endif\n' >"$tree/src/git/branch.hpp"
  # Three units of sessions round a cycle, through their .cpp files: "# include", a bare name from
  # the same folder, a comment inside the directive, and one split over two lines.
  for unit in hooks server request; do printf '#pragma once\n' >"$tree/src/sessions/$unit.hpp"; done
  printf '#include "sessions/hooks.hpp"\n# include "server.hpp"\n' >"$tree/src/sessions/hooks.cpp"
  printf '#include "sessions/server.hpp"\n#/* next */include "sessions/request.hpp"\n' >"$tree/src/sessions/server.cpp"
  printf '#include "sessions/request.hpp"\n#include \\\n  "sessions/hooks.hpp"\n' >"$tree/src/sessions/request.cpp"
  # Two headers of core round a cycle through a directive that a comment carries over a line end,
  # and a "%:include".
  printf '#pragma once\n#include /* the time\n   zone */ "core/zone.hpp"\n' >"$tree/src/core/clock.hpp"
  printf '#pragma once\n%%:include "core/clock.hpp"\n' >"$tree/src/core/zone.hpp"
  expect_refusals "$tree" 'units in a cycle' \
    'units in a cycle: core/clock -> core/zone -> core/clock' \
    '  src/core/clock.hpp:2 includes "core/zone.hpp"' \
    '  src/core/zone.hpp:2 includes "core/clock.hpp"' \
    'units in a cycle: git/branch -> git/refs -> git/branch' \
    '  src/git/branch.hpp:3 includes <git/refs.hpp>' \
    '  src/git/refs.hpp:3 includes "git/branch.hpp"' \
    'units in a cycle: sessions/hooks -> sessions/server -> sessions/request -> sessions/hooks' \
    '  src/sessions/hooks.cpp:2 includes "server.hpp"' \
    '  src/sessions/server.cpp:2 includes "sessions/request.hpp"' \
    '  src/sessions/request.cpp:2 includes "sessions/hooks.hpp"' \
    'Move what the units of a cycle share into a header of their own (tools/check-units.sh).'
}

run_check "$@"
