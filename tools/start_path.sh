#!/bin/sh
# Writes the start-path link scripts, tools/mei-run/start_path.ld and platform/start_path.ld: the
# functions of mei-run and of libplatform.so that a run of a one-instruction image executes, from
# the program's start to its exit. Each link places them side by side (orvane_start_path in
# cmake/Orvane.cmake), so a start touches a few pages of code instead of one in every part of the
# program. Run it again after changing what start-up or exit does, or the compiler or the flags of
# the build the lists are written for (test.sh's RelWithDebInfo build); names that are gone match
# nothing and only cost their place in the list (tools.start_path counts them). Each list names the
# compiler and flags of the build it was written from (the build folder's start_path_build.txt):
# which functions exist out of line, and under which names, depends on them.
#
#   tools/start_path.sh BUILD_DIR     (a build with bin/mei-run and bin/meiasm; needs valgrind)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: tools/start_path.sh BUILD_DIR}
bin=$build/bin
[ -s "$build/start_path_build.txt" ] || {
  echo "start_path.sh: $build/start_path_build.txt is missing (configure the build again)" >&2
  exit 2
}
flags=$(head -n 1 "$build/start_path_build.txt")
command -v valgrind >/dev/null || {
  echo "start_path.sh: valgrind is needed (apt-get install valgrind)" >&2
  exit 2
}
for program in mei-run meiasm libplatform.so; do
  [ -e "$bin/$program" ] || { echo "start_path.sh: $bin/$program is not built" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '.method main\n        OpHalt\n' > "$work/halt.asm"
"$bin/meiasm" "$work/halt.asm" "$work/halt.mei"
ORVANE_BACKEND=headless valgrind -q --tool=callgrind --demangle=no \
  --callgrind-out-file="$work/calls.out" "$bin/mei-run" "$work/halt.mei"

# The functions that ran, one per line (write keeps those an object defines): callgrind names
# each function with costs ("fn=") once, and by number afterwards. A name gets its recursion depth
# ("'2") removed; a complete constructor or destructor (C1, D1) is emitted in the section of its
# base variant (C2, D2), so that name is listed too.
ran() {
  awk '
    function value(line) { return substr(line, index(line, "=") + 1) }
    function id(s) { sub(/\).*/, "", s); sub(/^\(/, "", s); return s }
    function name(s) { return sub(/^\([0-9]+\) /, "", s) ? s : "" }
    /^c?fn=/ {
      v = value($0); n = name(v); if (n != "") fns[id(v)] = n
      if ($0 !~ /^fn=/) next
      f = fns[id(v)]
      sub(/\047[0-9]+$/, "", f)
      print f
      if (match(f, /[CD]1E/)) print substr(f, 1, RSTART) "2" substr(f, RSTART + 2)
    }' "$work/calls.out" | LC_ALL=C sort -u
}

# write OBJECT FILE: the link script of OBJECT's start path, with the names the object defines.
write() {
  nm --defined-only "$bin/$1" | awk '{ print $3 }' | LC_ALL=C sort -u > "$work/defined"
  ran | LC_ALL=C comm -12 - "$work/defined" > "$work/names"
  {
    echo "/* The functions of $1 that every run executes from its start to its exit, placed side"
    echo "   by side ahead of the rest of the code (with the start-up and exit code the compiler"
    echo "   marks itself). Written by tools/start_path.sh; do not edit by hand. */"
    echo "/* Build: $flags */"
    echo "SECTIONS"
    echo "{"
    echo "  .text.start_path :"
    echo "  {"
    echo "    *(.text.startup .text.startup.*)"
    echo "    *(.text.exit .text.exit.*)"
    sed 's/.*/    *(.text.&)/' "$work/names"
    echo "  }"
    echo "}"
    echo "INSERT BEFORE .text;"
  } > "$2"
  echo "$2: $(wc -l < "$work/names") functions"
}

write mei-run "$here/tools/mei-run/start_path.ld"
write libplatform.so "$here/platform/start_path.ld"
