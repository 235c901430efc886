#!/bin/sh
# A headless run leaves the settings as it found them. The engine program, headless, keeps
# orvane.ini as it was (the same bytes, the file not replaced) and writes none where there was
# none; mei-run writes no settings file, beside itself or in the user's folder. Under a virtual X
# server the windowed program still saves its window's placement. Without Xvfb the headless parts
# still run; when they pass, the test ends with status 77 (ctest: skipped) and the one line that
# names what is missing, since the windowed part did not run.
# Usage: headless_settings_test.sh BIN_DIR WORK_DIR XVFB_RUN
set -eu
bin=$1
work=$2
xvfb_run=$3
rm -rf "$work"
mkdir -p "$work/prog"
cp "$bin/orvane" "$bin/mei-run" "$bin/libplatform.so" "$bin/libplatform_sdl.so" "$work/prog/"
cd "$work"
work=$PWD
export ORVANE_BACKEND=headless XDG_CONFIG_HOME="$work/config" HOME="$work/home"
printf '.method main\n OpHalt\n' >halt.asm
"$bin/meiasm" halt.asm halt.mei

fail() {
  echo "$*"
  exit 1
}
# The program folder's files other than the programs and the engine's log.
settings_files() {
  (cd prog && ls -A | grep -v -x -e orvane -e mei-run -e libplatform.so -e libplatform_sdl.so -e orvane.log || true)
}

# The engine, headless, with a placement saved by an earlier windowed run, then without any.
printf '[Placement]\r\nMainWindow=0_1_-1_-1_-1_-1_100_120_746_644\r\n[Other]\r\nkey=1\r\n' >prog/orvane.ini
cp prog/orvane.ini saved.ini
inode=$(stat -c %i prog/orvane.ini)
prog/orvane "$work/halt.mei" 2>err.txt || fail "orvane failed: $?; $(cat err.txt)"
cmp -s prog/orvane.ini saved.ini || fail "orvane.ini changed: $(cat prog/orvane.ini)"
[ "$(stat -c %i prog/orvane.ini)" = "$inode" ] || fail "orvane.ini was replaced"
rm prog/orvane.ini
prog/orvane "$work/halt.mei" 2>err.txt || fail "orvane failed: $?; $(cat err.txt)"
[ -z "$(settings_files)" ] || fail "orvane wrote: $(settings_files)"

# The runner, whatever the backend variable says.
for backend in headless sdl; do
  ORVANE_BACKEND=$backend prog/mei-run "$work/halt.mei" 2>err.txt || fail "mei-run failed: $?; $(cat err.txt)"
  [ -z "$(settings_files)" ] || fail "mei-run wrote: $(settings_files)"
done
[ ! -e config ] || fail "the user's settings folder was written: $(find config)"

# The windowed program saves the placement of the window it showed.
. "$(dirname "$0")/../support/need_tools.sh"
need_tools Xvfb
ORVANE_BACKEND=sdl sh "$xvfb_run" prog/orvane "$work/halt.mei" >out.txt 2>&1 || fail "windowed orvane failed: $(cat out.txt)"
grep -q '^MainWindow=0_1_' prog/orvane.ini || fail "the windowed run saved no placement: $(cat prog/orvane.ini)"
echo "headless settings: ok"
