#!/usr/bin/env bash
# Fails on a way of opening a file in src/ other than the one reader of outside files
# (src/core/outside_file.*), which opens without waiting, close-on-exec, and reads regular files
# only: open, open64, openat, openat2, creat, fopen and freopen called for reading, the iostream file
# classes, std::filesystem's copies, and the libraries' own file reads (GLib, yaml-cpp, cmark) and
# popen's pipe. A write (O_WRONLY, or O_RDWR with O_CREAT)
# and a folder opened as one (O_DIRECTORY) may keep their own call, with O_CLOEXEC. Comments and
# literals are not code (tools/CxxSource.pm finds them); a call may stand over several lines.
# Usage: check-reads.sh [tree] (default: this repository, its tracked files), or --self-test.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=self_test.sh
. "$here/self_test.sh"

# The few opens that are no file read, each with why: "file<TAB>text the call holds<TAB>why".
allowed=$(
  cat <<'EOF'
src/platform/linux/pty.cpp	::open(name,	the pty's far side, a terminal device of ours
EOF
)

check_tree() {
  cd "$1"
  git ls-files 'src/*.cpp' 'src/*.hpp' 'src/*.h' | grep -v '^src/core/outside_file\.' |
    ALLOWED="$allowed" perl -I"$here" -e '
    use strict; use warnings;
    use CxxSource;
    my %allowed;
    for (split /\n/, $ENV{ALLOWED}) { my ($file, $text) = split /\t/; push @{$allowed{$file}}, $text; }
    my $status = 0;
    my $reader = "use OutsideFile (core/outside_file.hpp), the one reader of outside files";
    sub line_at { my ($text, $at) = @_; return 1 + (substr($text, 0, $at) =~ tr/\n//); }
    sub squeezed { my ($t) = @_; $t =~ s/\s+//g; return $t; }
    # The text from an opening parenthesis to its match.
    sub call_end {
      my ($code, $open) = @_;
      my $depth = 0;
      for (my $i = $open; $i < length $code; ++$i) {
        my $c = substr($code, $i, 1);
        ++$depth if $c eq "(";
        --$depth if $c eq ")";
        return $i + 1 if $depth == 0;
      }
      return length $code;
    }
    my @declaring = qw(return co_return throw case else do and or not);
    while (my $file = <STDIN>) {
      chomp $file;
      my $text = CxxSource::read_source($file);
      # Comments and literals blanked, line ends kept, so that offsets stay where they were.
      my $code = CxxSource::code_of($text);
      my @found;
      while ($code =~ /(?<![\w.>:])((?:std\s*)?::\s*)?\b(open|open64|openat|openat2|creat|creat64|fopen|fopen64|freopen|freopen64)\s*\(/g) {
        my ($start, $name, $qualified) = ($-[0], $2, defined $1);
        my $paren = $+[0] - 1;
        if (!$qualified) {
          # A declaration or definition of a function of that name, not a call of the system one.
          my $before = substr($code, 0, $start);
          if ($before =~ /(\w+|>|\*|(?<!&)&)\s*$/) {
            my $token = $1;
            next if $token !~ /^\w/ || !grep { $_ eq $token } @declaring;
          }
        }
        my $end = call_end($code, $paren);
        my $args = substr($code, $paren, $end - $paren);
        my $original = squeezed(substr($text, $start, $end - $start));
        next if grep { index($original, squeezed($_)) >= 0 } @{$allowed{$file} // []};
        my $why;
        if ($name =~ /^creat/) {
          $why = "creat opens without O_CLOEXEC: open with O_WRONLY | O_CREAT | O_CLOEXEC";
        } elsif ($name =~ /^f(re)?open/) {
          $why = "$name opens without the checks of the reader: $reader";
        } elsif ($args =~ /\bO_DIRECTORY\b/ || $args =~ /\bO_WRONLY\b/ || ($args =~ /\bO_RDWR\b/ && $args =~ /\bO_CREAT\b/)) {
          next if $args =~ /\bO_CLOEXEC\b/;
          $why = "opens without O_CLOEXEC, so a child would inherit the descriptor";
        } else {
          $why = "opens a file for reading: $reader";
        }
        push @found, [line_at($code, $start), "$name(", $why];
      }
      my @other = (
        [qr/\b(?:std\s*::\s*)?(?:basic_)?[io]?fstream\b|\bfilebuf\b/, "the iostream file classes open without O_CLOEXEC or the checks of the reader: $reader"],
        [qr/\bcopy_file\s*\(|\b(?:fs|filesystem)\s*::\s*copy\s*\(/, "a filesystem copy reads its source without the checks of the reader: $reader"],
        [qr/\b(?:g_file_get_contents|g_file_load_contents|g_file_read|g_key_file_load_from_file|g_mapped_file_new|g_io_channel_new_file|gdk_pixbuf_new_from_file)\b/, "GLib reads the file without the checks of the reader: $reader"],
        [qr/\bYAML\s*::\s*(?:LoadFile|LoadAllFromFile)\b|\bcmark(?:_gfm)?_parse_file\b/, "the library opens the file itself, without the checks of the reader: $reader"],
        [qr/(?<![\w.>:])(?:::\s*)?popen\s*\(/, "popen reads the output of a shell through a pipe that its children inherit: start programs with spawn_process (core/process.hpp)"],
      );
      for my $form (@other) {
        my ($pattern, $why) = @$form;
        while ($code =~ /$pattern/g) {
          my $at = $-[0];
          (my $what = $&) =~ s/\s+//g;
          $what =~ s/\($//;
          push @found, [line_at($code, $at), $what, $why];
        }
      }
      for my $f (sort { $a->[0] <=> $b->[0] } @found) {
        print "$file:$f->[0]: $f->[1] $f->[2]\n";
        $status = 1;
      }
    }
    exit $status;
  '
}

# A copy of the forms: the allowed ones pass, and each of the others is named.
self_test() {
  local tree=$1
  mkdir -p "$tree"/src/{core,git,platform/linux}
  cat >"$tree/src/git/allowed.cpp" <<'EOF'
// ::open(path, O_RDONLY) in a comment, and /* fopen(x, "r") */ in another
const char* said = "could not open(x) or fopen(y)";
struct Store {
    static Result<Store> open(const std::string& path);
    bool open() { return true; }
};
int writes(const char* path) {
    UniqueFd fd(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    UniqueFd lock(::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    UniqueFd folder(::openat(AT_FDCWD, path,
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    auto store = Store::open(path);
    acceptor_.open(protocol);
    return pty->open(80, 24) ? 0 : 1;
}
EOF
  printf 'int f() { return ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC); }\n' >"$tree/src/platform/linux/pty.cpp"
  printf 'int raw(const char* p) { return ::open(p, O_RDONLY | O_NONBLOCK); }\n' >"$tree/src/core/outside_file.cpp"
  expect_pass "$tree" 'allowed opens'
  cat >"$tree/src/git/planted.cpp" <<'EOF'
int a(const char* p) { return open(p, O_RDONLY); }
int b(const char* p) {
    UniqueFd fd(::open(
        p,
        O_RDONLY | O_CLOEXEC));
    return ::openat(dir, p, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}
FILE* c(const char* p) { return std :: fopen (p, "r"); }
void d(const char* p) { std::ifstream in(p); std::fstream io(p); fs::copy_file(p, "b"); }
void e(const char* p) { freopen(p, "r", stdin); creat(p, 0600); ::open(p, O_WRONLY | O_CREAT, 0600); }
void f(const char* p) { gchar* text; g_file_get_contents(p, &text, nullptr, nullptr); }
YAML::Node g(const char* p) { FILE* out = ::popen("ls", "r"); return YAML :: LoadFile(p); }
EOF
  local reader="use OutsideFile (core/outside_file.hpp), the one reader of outside files"
  expect_refusals "$tree" 'planted opens' \
    "src/git/planted.cpp:1: open( opens a file for reading: $reader" \
    "src/git/planted.cpp:3: open( opens a file for reading: $reader" \
    "src/git/planted.cpp:6: openat( opens a file for reading: $reader" \
    "src/git/planted.cpp:8: fopen( fopen opens without the checks of the reader: $reader" \
    "src/git/planted.cpp:9: std::ifstream the iostream file classes open without O_CLOEXEC or the checks of the reader: $reader" \
    "src/git/planted.cpp:9: std::fstream the iostream file classes open without O_CLOEXEC or the checks of the reader: $reader" \
    "src/git/planted.cpp:9: copy_file a filesystem copy reads its source without the checks of the reader: $reader" \
    "src/git/planted.cpp:10: freopen( freopen opens without the checks of the reader: $reader" \
    "src/git/planted.cpp:10: creat( creat opens without O_CLOEXEC: open with O_WRONLY | O_CREAT | O_CLOEXEC" \
    "src/git/planted.cpp:10: open( opens without O_CLOEXEC, so a child would inherit the descriptor" \
    "src/git/planted.cpp:11: g_file_get_contents GLib reads the file without the checks of the reader: $reader" \
    "src/git/planted.cpp:12: YAML::LoadFile the library opens the file itself, without the checks of the reader: $reader" \
    "src/git/planted.cpp:12: ::popen popen reads the output of a shell through a pipe that its children inherit: start programs with spawn_process (core/process.hpp)"
}

run_check "$@"
