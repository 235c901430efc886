#!/bin/sh
# The tests that need a virtual X server, run where Xvfb is missing though the build's configure
# step found it (here: on a PATH of every command but Xvfb), each report themselves skipped:
# status 77 and the same one line. Under xvfb_run.sh the command does not run at all.
# Usage: xvfb_missing_test.sh SOURCE_DIR BIN_DIR WORK_DIR GAME_DIR GOLDEN XWD_COMPARE
set -u
src=$1 bin=$2 work=$3 game=$4 golden=$5 compare=$6
line="SKIPPED: Xvfb is missing (tools/deps.sh installs it)"
fail() {
  echo "FAIL: $*"
  exit 1
}
rm -rf "$work"
mkdir -p "$work" || fail "cannot make $work"

# PATH in its order, each folder that holds an Xvfb standing in as a folder of links to all its
# other files.
path=
copies=0
old_ifs=$IFS
IFS=:
for dir in $PATH; do
  if [ -e "$dir/Xvfb" ]; then
    copies=$((copies + 1))
    mkdir "$work/path$copies" || fail "cannot make $work/path$copies"
    ln -s "$dir"/* "$work/path$copies/" || fail "cannot link the files of $dir"
    rm "$work/path$copies/Xvfb" || fail "cannot leave Xvfb out of $dir's links"
    dir=$work/path$copies
  fi
  path=${path:+$path:}$dir
done
IFS=$old_ifs
PATH=$path command -v sh >/dev/null 2>&1 || fail "no sh on the PATH without Xvfb ($path)"
! PATH=$path command -v Xvfb >/dev/null 2>&1 || fail "Xvfb is still found on the PATH without it ($path)"

failed=0
# NAME COMMAND ARGS...: the command, run on that PATH, ends with status 77 and says only the line.
skips() {
  what=$1
  shift
  out=$(cd "$work" && PATH=$path "$@" 2>&1)
  status=$?
  if [ "$status" != 77 ] || [ "$out" != "$line" ]; then
    echo "FAIL: $what: status $status, said: $out"
    failed=1
  fi
}
skips xvfb_run.sh sh "$src/tests/support/xvfb_run.sh" -s "-screen 0 640x480x24" touch "$work/ran"
[ ! -e "$work/ran" ] || fail "xvfb_run.sh ran its command without a server"
skips shell.orvane_window_xvfb sh "$src/tests/shell/orvane_window_xvfb_test.sh" "$bin" "$work/orvane_window"
skips vm.yield_close_xvfb sh "$src/tests/vm/yield_close_xvfb_test.sh" "$bin" "$work/yield_close"
for script in sample_xvfb sdl_host_xvfb; do
  skips "tools.$script" sh "$src/tests/tools/${script}_test.sh" "$bin" "$game" "$golden" 400 500 "$work/$script" "$compare"
done
# Its headless parts run and pass first; only the windowed one is left out.
skips tools.headless_settings sh "$src/tests/tools/headless_settings_test.sh" "$bin" "$work/headless_settings" \
  "$src/tests/support/xvfb_run.sh"
[ "$failed" = 0 ] || exit 1
echo "the tests under a virtual X server skip without Xvfb: ok"
