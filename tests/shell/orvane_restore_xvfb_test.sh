#!/bin/sh
# The sample game (800x600) on the SDL host, started with a placement it did not save itself, on a
# 1024x768 virtual X server without a window manager (a panel named on the root window) and under
# jwm (its tray at the bottom). Each placement is written to orvane.ini before a start:
# - the one a 640x480 game saves with its frame in the lower-right corner of the usable area;
# - an empty and an inverted rectangle at that corner; one far to the right of the screen;
# - the integers' extremes (left and top the least, right and bottom the greatest);
# - a 640x480 game's placement that the 800x600 window still fits at: the client area stays where
#   it was put (within 2 px), not moved.
# After each start what is seen of the window at the game's size (with a manager its frame, the
# client area with the sides _NET_FRAME_EXTENTS names, else its client area) lies wholly in the
# usable area; each run is ended the user's way (F10, the menu's exit, Yes to the close question,
# status 0) and the placement it saves lies wholly in the usable area too.
# Exit code 77 (ctest: skipped), with the reason, when a tool is missing.
# Usage: orvane_restore_xvfb_test.sh BIN_DIR GAME_DIR WORK_DIR
set -u
bin=$1 game=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
X_WAIT="$here/../support/x_wait.sh"
export X_WAIT
. "$here/../support/need_tools.sh"
need_tools Xvfb xdotool xwininfo xprop jwm timeout
[ -f "$game/game.mei" ] || { echo "no sample game at $game"; exit 1; }
rm -rf "$work"
mkdir -p "$work/config" "$work/runtime" "$work/data"
cp "$bin/orvane" "$bin"/*.so "$work/"
[ -d "$bin/modules" ] && cp -r "$bin/modules" "$work/"
cp -r "$game"/. "$work/"
cd "$work" || exit 1
work=$PWD
export ORVANE_BACKEND=sdl SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
export XDG_DATA_HOME="$work/data"
unset ORVANE_INPUT_SCRIPT ORVANE_CAPTURE

cat >inner.sh <<'INNER'
set -u
work=$1 mode=$2
. "$X_WAIT"
. "${X_WAIT%/*}/sample_window.sh"
cd "$work"
# The sides a saved placement adds around the client area (left, right, top, bottom): with a
# manager its frame, else the frame the program counts; learnt from the first run.
l="" r="" t="" b=""
# Starts the game with the placement $2 (named $1) in orvane.ini; true once what is seen of its
# window lies wholly in the usable area, and the placement the run saves does too.
restored() {
  printf '[Placement]\r\nMainWindow=%s\r\n' "$2" >orvane.ini
  start
  within 30 inside || fail "$1 ($2): the window at $(seen "$win") is not wholly in $area"
  client=$(geometry "$win")
  stop
  saved=$(sed -n 's/^MainWindow=//p' orvane.ini | tr -d '\r')
  set -- "$1" $(echo "$saved" | tr _ ' ') $client
  [ $# = 15 ] || fail "$1: no placement saved: $(cat orvane.ini)"
  [ "$8" -ge "$ax" ] && [ "$9" -ge "$ay" ] && [ "${10}" -le "$ar" ] && [ "${11}" -le "$ab" ] ||
    fail "$1: the placement saved, $saved, is not wholly in $area"
  [ -n "$l" ] || l=$((${12} - $8)) r=$((${10} - ${12} - ${14})) t=$((${13} - $9)) b=$((${11} - ${13} - ${15}))
}

case $mode in
  nowm) xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, 1024, 700" ;;
  jwm) jwm >/dev/null 2>&1 & wm=$! ;;
esac
await_manager
read_usable_area
[ "$ab" -lt 768 ] || fail "the usable area $ax,$ay..$ar,$ab leaves no panel at the bottom"
area="the usable area $ax,$ay..$ar,$ab"

restored "an empty rectangle in the lower-right corner" "0_1_0_0_0_0_${ar}_${ab}_${ar}_${ab}"
w=$((640 + l + r)) h=$((480 + t + b))
restored "a 640x480 game's placement in the lower-right corner" \
  "0_1_0_0_0_0_$((ar - w))_$((ab - h))_${ar}_${ab}"
restored "an inverted rectangle" "0_1_0_0_0_0_${ar}_${ab}_$((ar - w))_$((ab - h))"
restored "a placement far to the right" "0_1_0_0_0_0_30000_$((ab - h))_$((30000 + w))_${ab}"
restored "the integers' extremes" "0_1_0_0_0_0_-2147483648_-2147483648_2147483647_2147483647"
# Where the 800x600 window fits, the client area stays where the 640x480 one was put.
x=$((ax + l + 40)) y=$((ay + t + 30))
printf '[Placement]\r\nMainWindow=0_1_0_0_0_0_%d_%d_%d_%d\r\n' $((x - l)) $((y - t)) $((x + 640 + r)) \
  $((y + 480 + b)) >orvane.ini
start
within 30 near $x $y || fail "a placement that fits: the client area at $(geometry "$win"), not at $x,$y"
stop
[ -n "$wm" ] && kill "$wm"
echo "restored placements ($mode): ok"
INNER
for mode in nowm jwm; do
  sh "$here/../support/xvfb_run.sh" -s "-screen 0 1024x768x24" sh "$work/inner.sh" "$work" "$mode" || exit 1
done
