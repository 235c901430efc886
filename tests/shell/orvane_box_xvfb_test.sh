#!/bin/sh
# The engine program on the SDL host under a virtual X server of 640x480, given an image path of
# about 3,000 bytes holding "&" and a tab (more text than the screen holds at a box's width): each
# box lies wholly on the screen, its client area (the only window the X server shows, nothing
# framing it) centred on the screen within a pixel, with its OK button where a click answers it,
# the run ends with status 1, and the line on stderr holds the whole path. (The box's pixels are
# read back by platform.sdl_box_xvfb.)
# Usage: orvane_box_xvfb_test.sh BIN_DIR WORK_DIR (run under tests/support/xvfb_run.sh)
set -u
bin=$1
work=$2
for tool in xdotool xwininfo; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (tools/deps.sh)"; exit 1; }
done
rm -rf "$work"
mkdir -p "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
cp "$bin/orvane" "$bin/libplatform.so" "$bin/libplatform_sdl.so" "$work/"
cd "$work" || exit 1
export ORVANE_BACKEND=sdl SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
unset ORVANE_INPUT_SCRIPT ORVANE_CAPTURE

tab=$(printf '\t')
path="/nowhere/a&b${tab}c"
i=0
while [ ${#path} -lt 3000 ]; do
  path="$path/segment$i"
  i=$((i + 1))
done
path="$path/game.mei"

./orvane "$path" >out.txt 2>err.txt &
pid=$!
n=0
fail() {
  echo "FAIL: $*"
  kill "$pid" 2>/dev/null
  exit 1
}
# Each box in turn (the path's, then the failed start's): the program's one viewable window,
# wholly on the screen and centred on it, answered by a click on its OK button.
geometry() {
  xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
    /^ *Width:/{w=$NF} /^ *Height:/{h=$NF} END{print x, y, w, h}'
}
boxes=0
while kill -0 "$pid" 2>/dev/null; do
  box=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
  if [ -z "$box" ]; then
    n=$((n + 1))
    [ "$n" -gt 100 ] && fail "no box within 10 s"
    sleep 0.1
    continue
  fi
  n=0
  boxes=$((boxes + 1))
  [ "$boxes" -gt 3 ] && fail "more than three boxes"
  sleep 0.5
  set -- $(geometry "$box")
  x=$1 y=$2 w=$3 h=$4
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 640 ] && [ $((y + h)) -le 480 ] ||
    fail "box $boxes ($*) passes the 640x480 screen"
  across=$((2 * x + w - 640)) down=$((2 * y + h - 480))  # twice the offsets from the centre
  [ "${across#-}" -le 2 ] && [ "${down#-}" -le 2 ] || fail "box $boxes ($*) is not centred on the screen"
  # OK: the button row's middle, 16 px above the bottom edge and 26 px high. (The pointer first,
  # alone: SDL takes a press only once the pointer has entered its window.)
  xdotool mousemove $((x + w / 2)) $((y + h - 16 - 13))
  sleep 0.3
  xdotool click 1
  m=0
  while kill -0 "$pid" 2>/dev/null && xwininfo -id "$box" 2>/dev/null | grep -q IsViewable; do
    m=$((m + 1))
    [ "$m" -gt 50 ] && fail "a click on OK did not close box $boxes"
    sleep 0.1
  done
done
wait "$pid"
status=$?
[ "$status" = 1 ] || fail "exit status $status, not 1"
grep -qF -- "$path: " err.txt || { echo "stderr:"; cat err.txt; fail "the whole path is not on stderr"; }
echo "ok: $boxes boxes"
