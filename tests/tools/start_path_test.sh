#!/bin/sh
# The start-path link scripts hold: mei-run and libplatform.so each have the section, the functions
# their list names lie inside it, and the list still names the program's functions (a list that
# code changes have left behind is regenerated with tools/start_path.sh).
# Which functions a build keeps out of line, and under which names, depends on the compiler and its
# flags: the share of a list that the program still defines is checked on a build with the
# compiler and flags the list was written for (its "Build:" line, against the build folder's
# start_path_build.txt); on any other build, the functions that it has must lie in the section.
# Arguments: the bin directory, the source directory and the build's start_path_build.txt.
set -u
bin="$1"
src="$2"
build_file="$3"
fail() { echo "FAIL: $*"; exit 1; }

[ -s "$build_file" ] || fail "$build_file is missing (configure the build again)"
build=$(head -n 1 "$build_file")

# check PROGRAM LIST: the share of LIST's names that PROGRAM defines, and of those inside the section.
check() {
  program="$bin/$1"
  list="$src/$2"
  [ -f "$program" ] || fail "$program is not built"
  [ -f "$list" ] || fail "$list is missing"
  written_for=$(sed -n 's|^/\* Build: \(.*\) \*/$|\1|p' "$list")
  [ -n "$written_for" ] || fail "$2 does not say which build it was written for: run tools/start_path.sh"
  bounds=$(readelf -SW "$program" | awk '{ sub(/^ *\[ *[0-9]+\] */, "") } $1 == ".text.start_path" { print $3, $5 }')
  [ -n "$bounds" ] || fail "$1 has no .text.start_path section: its link did not use $2"
  nm --defined-only "$program" > nm.txt || fail "nm $1"
  sed -n 's/^ *\*(\.text\.\([^ .()*][^ ()*]*\))$/\1/p' "$list" > names.txt
  listed=$(wc -l < names.txt)
  [ "$listed" -ge 50 ] || fail "$2 names only $listed functions"
  same=0
  if [ "$written_for" = "$build" ]; then
    same=1
  else
    echo "$1: $2 was written for \"$written_for\", this build is \"$build\":" \
      "the share of it still defined is checked only on such a build"
  fi
  set -- $bounds
  awk -v start="$1" -v size="$2" -v name="$program" -v same="$same" '
    function hex(s,   i, c, v) { v = 0; s = tolower(s); for (i = 1; i <= length(s); i++) { c = index("0123456789abcdef", substr(s, i, 1)); v = v * 16 + c - 1 } return v }
    NR == FNR { wanted[$1] = 1; listed++; next }
    ($3 in wanted) && !seen[$3]++ {
      defined++
      a = hex($1)
      if (a >= hex(start) && a < hex(start) + hex(size)) inside++
    }
    END {
      printf "%s: %d listed, %d defined, %d inside the section\n", name, listed, defined, inside
      if (same && defined * 10 < listed * 9) { print "FAIL: under 90% of the list is still in the program: run tools/start_path.sh"; exit 1 }
      if (defined < 50) { print "FAIL: under 50 of the listed functions are in the program"; exit 1 }
      if (inside * 100 < defined * 95) { print "FAIL: under 95% of the listed functions lie in the section"; exit 1 }
    }' names.txt nm.txt || exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
check mei-run tools/mei-run/start_path.ld
check libplatform.so platform/start_path.ld
echo "PASS"
