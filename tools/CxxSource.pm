package CxxSource;
# C and C++ source read as the compiler reads it, for the checks in tools/ (perl, which starts in a
# few milliseconds where the checks run many times over in ctest).
#
# Comments, string and character literals and raw strings are found the way the compiler finds
# them: a "/*" inside a string opens no comment, a digit separator (1'000) opens no character
# literal, a comment continued by a backslash goes on past its line. Include directives are read
# the way the preprocessor reads them: indented, spaced after their "#" (or "%:"), split by
# backslashes, wrapped in comments; one inside a comment or a raw string is none.
#
# As a program, `perl CxxSource.pm includes` reads NUL-separated file names on its input (the
# files of the tree, so that an include can be found among them) and prints
# "file:line:form:found:name" for each include directive, form being quote, angle or macro (a
# header named by a macro) and found the file of the tree the compiler takes for it (empty for
# none).
use strict;
use warnings;
use List::Util qw(max);

# The parts of a file that are not code. Identifiers and numbers end where C++ ends them, so that
# neither a "'" inside a number nor an "R" ending a name starts a literal. The lookahead only makes
# the search fast.
my $not_code = qr{
  (?=[/"'0-9.uULR]) (?:
    (?<comment> //(?:\\\r?\n|[^\n])* | /\*.*?(?:\*/|\z) )
  | (?<raw> (?<!\w)(?:u8|[uUL])?R"(?<delim>[^()\\\s]{0,16})\(.*?(?:\)\k<delim>"|\z) )
  | (?<number> (?<![\w.])\.?[0-9](?:[eEpP][+-]|'\w|[\w.])* )
  | (?<literal> "(?:\\.|[^"\\\n])*"? | '(?:\\.|[^'\\\n])*'? ) )
}xs;

# [kind, start, end] of each comment, literal and raw string, kind being comment, raw or literal.
sub spans {
  my ($text) = @_;
  my @spans;
  # By number, since %+ is slow: 1 comment, 2 raw (3 its delimiter), 4 number, 5 literal.
  while ($text =~ /$not_code/g) {
    next if defined $4;
    push @spans, [defined $1 ? 'comment' : defined $2 ? 'raw' : 'literal', $-[0], $+[0]];
  }
  return @spans;
}

# The text blanked, its line ends kept (or made $newline).
sub blank {
  my ($text, $newline) = @_;
  $text =~ tr/\n/ /c;
  $text =~ s/\n/$newline/g if defined $newline;
  return $text;
}

# The text with every comment and literal blanked, line ends kept, so that an offset into it is one
# into the text.
sub code_of {
  my ($text) = @_;
  my $code = $text;
  for my $span (spans($text)) {
    my (undef, $start, $end) = @$span;
    substr($code, $start, $end - $start) = blank(substr($text, $start, $end - $start));
  }
  return $code;
}

# The text as the preprocessor reads its directives: comments and raw strings blanked, other
# literals kept (a quoted header name among them), lines spliced at a backslash; a newline inside a
# comment is \x01 there, which ends no directive, yet the "#" after it may begin one. A raw string
# keeps its own backslashes, so splices go last. Also the offsets of the view where a splice was
# taken out, for the lines of the file.
sub include_view {
  my ($text) = @_;
  my $blanked = $text;
  for my $span (spans($text)) {
    my ($kind, $start, $end) = @$span;
    next if $kind eq 'literal';
    my $length = $end - $start;
    substr($blanked, $start, $length) = $kind eq 'comment'
      ? blank(substr($text, $start, $length), "\x01")
      : '"' . blank(substr($text, $start + 1, $length - 2)) . '"';
  }
  my ($view, $at, @splices) = ('', 0);
  while ($blanked =~ /\\\r?\n/g) {
    $view .= substr($blanked, $at, $-[0] - $at);
    push @splices, length $view;
    $at = $+[0];
  }
  $view .= substr($blanked, $at);
  return ($view, @splices);
}

# [line of its "#", form (quote, angle or macro), name] for each include directive of the text.
sub includes_of {
  my ($text) = @_;
  $text =~ s/^\xEF\xBB\xBF//;    # the compiler passes over a byte order mark
  my ($view, @splices) = include_view($text);
  my ($line, $counted, $spliced, @includes) = (1, 0, 0);
  while ($view =~ /(?:#|%:)[ \t\f\x0B\r\x01]*(?:include_next|include|import)(?!\w)([^\n]*)/g) {
    my ($at, $rest) = ($-[0], $1);
    my $line_start = 1 + max(rindex($view, "\n", $at - 1), rindex($view, "\x01", $at - 1));
    next if substr($view, $line_start, $at - $line_start) =~ /[^ \t\f\x0B\r\x01]/;
    $line += substr($view, $counted, $at - $counted) =~ tr/\n\x01//;
    $counted = $at;
    ++$spliced while $spliced < @splices && $splices[$spliced] <= $at;
    $rest =~ tr/\x01/ /;
    $rest =~ s/^[ \t\f\x0B\r]+|[ \t\f\x0B\r]+$//g;
    my ($form, $name) = $rest =~ /^"([^"]*)"/ ? ('quote', $1)
                      : $rest =~ /^<([^>]*)>/ ? ('angle', $1)
                      :                         ('macro', $rest);
    push @includes, [$line + $spliced, $form, $name];
  }
  return @includes;
}

# An include as its directive names it: "name", <name>, or the macro.
sub shown {
  my (undef, $form, $name) = @{$_[0]};
  return $form eq 'quote' ? "\"$name\"" : $form eq 'angle' ? "<$name>" : $name;
}

# A path with its "." and ".." folders taken out ("src/git/../core/x.hpp" -> "src/core/x.hpp").
sub normalized {
  my ($path) = @_;
  my @parts;
  for my $part (split m{/+}, $path) {
    next if $part eq '.' || $part eq '';
    if ($part eq '..' && @parts && $parts[-1] ne '..') {
      pop @parts;
    } else {
      push @parts, $part;
    }
  }
  return ($path =~ m{^/} ? '/' : '') . join('/', @parts);
}

# The file of the tree (a hash of its files) the compiler takes for an include [line, form, name]
# in path, or undef: for a quoted name it looks beside the including file first, then in src/, the
# one include folder.
sub found_in {
  my ($path, $include, $files) = @_;
  my (undef, $form, $name) = @$include;
  return undef if $form eq 'macro';
  (my $folder = $path) =~ s{/?[^/]*$}{};
  for my $place ($form eq 'quote' ? ($folder, 'src') : ('src')) {
    my $target = normalized($name =~ m{^/} ? $name : "$place/$name");
    return $target if $files->{$target};
  }
  return undef;
}

# The tracked C and C++ files of src/ in the current folder, sorted.
sub source_files {
  open(my $git, '-|', 'git', 'ls-files', '-z', 'src/*.cpp', 'src/*.hpp', 'src/*.h')
    or die "git: $!\n";
  local $/ = "\0";
  my @files = map { chomp; $_ } <$git>;
  close $git or die "git ls-files failed\n";
  return sort @files;
}

sub read_source {
  my ($path) = @_;
  open(my $in, '<:raw', $path) or die "$path: $!\n";
  local $/;
  my $text = <$in>;
  return $text // '';
}

sub print_includes {
  my @files = do { local $/ = "\0"; grep { length } map { chomp; $_ } <STDIN> };
  my %known = map { $_ => 1 } @files;
  for my $path (@files) {
    for my $include (includes_of(read_source($path))) {
      my $found = found_in($path, $include, \%known) // '';
      print "$path:$include->[0]:$include->[1]:$found:$include->[2]\n";
    }
  }
}

unless (caller) {
  die "usage: perl CxxSource.pm includes < NUL-separated file names\n" unless "@ARGV" eq 'includes';
  print_includes();
}

1;
