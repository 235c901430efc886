#!/bin/sh
# The sample game on the SDL host keeps its window where the user left it, start after start, on a
# 1024x768 virtual X server without a window manager (panels named on the root window), under jwm
# (its tray at the bottom, and at the top) and under openbox. Each run is ended the user's way:
# F10, the menu's exit, Yes to the close question (status 0). What is seen of the window is its
# frame with a manager (the client area with the sides _NET_FRAME_EXTENTS names), else its client
# area:
# - a first start (no placement saved) has its frame centred in the usable area within 2 px, at
#   the game's own screen size, set after the window is shown;
# - the next two starts put the client area within 2 px of where the run before left it, and the
#   frame wholly in the usable area (no drift by the frame's size, no walk off the screen);
# - a window the user moved comes back where it was moved;
# - a window moved, then F5 three times (full screen, window, full screen) and the run ended in
#   full screen, comes back where it was moved at each of three starts, each ended the same way
#   (however the manager gives the window its frame back after full screen, the place saved is
#   the frame's, not the client area's corner);
# - a placement saved half off the screen (another screen's) comes back wholly in the usable area.
# Exit code 77 (ctest: skipped), with the reason, when a tool is missing.
# Usage: orvane_placement_xvfb_test.sh BIN_DIR GAME_DIR WORK_DIR
set -u
bin=$1 game=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
X_WAIT="$here/../support/x_wait.sh"
export X_WAIT
. "$here/../support/need_tools.sh"
need_tools Xvfb xdotool xwininfo xprop jwm openbox timeout
[ -f "$game/game.mei" ] || { echo "no sample game at $game"; exit 1; }
rm -rf "$work"
mkdir -p "$work/files"
cp "$bin/orvane" "$bin"/*.so "$work/files/"
[ -d "$bin/modules" ] && cp -r "$bin/modules" "$work/files/"
cp -r "$game"/. "$work/files/"
cd "$work" || exit 1
work=$PWD
export ORVANE_BACKEND=sdl SDL_AUDIODRIVER=dummy
unset ORVANE_INPUT_SCRIPT ORVANE_CAPTURE

cat >inner.sh <<'INNER'
set -u
work=$1 mode=$2
. "$X_WAIT"
. "${X_WAIT%/*}/sample_window.sh"
cd "$work"
# Whether what is seen of the window is centred in the usable area within 2 px.
centred() {
  set -- $(seen "$win")
  [ $# = 4 ] || return 1
  across=$((2 * $1 + $3 - ax - ar)) down=$((2 * $2 + $4 - ay - ab))  # twice the offsets
  [ "${across#-}" -le 4 ] && [ "${down#-}" -le 4 ]
}
# Whether the window is in full screen: its client area over the whole screen.
full() { [ "$(geometry "$win")" = "0 0 1024 768" ]; }
# F5 three times: full screen, window, full screen, each key once the one before has taken effect.
# The game reads F5 from its title on (a key sent before is dropped): the first is sent again
# until the window is in full screen and stays there.
three_f5() {
  tries=0
  until full && sleep 0.5 && full; do
    tries=$((tries + 1))
    [ "$tries" -le 40 ] || fail "F5 gave no full screen: the window is at $(geometry "$win")"
    xdotool key F5
    within 20 full
  done
  xdotool key F5
  within 50 sized || fail "the second F5 left the window at $(geometry "$win")"
  xdotool key F5
  within 50 full || fail "the third F5 left the window at $(geometry "$win")"
}
case $mode in
  nowm-top) xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 40, 1024, 728" ;;
  nowm) xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, 1024, 700" ;;
  jwm) jwm >/dev/null 2>&1 & wm=$! ;;
  jwm-top) jwm_top_tray "$work/top.jwmrc"; jwm -f "$work/top.jwmrc" >/dev/null 2>&1 & wm=$! ;;
  openbox) openbox >/dev/null 2>&1 & wm=$! ;;
esac
await_manager
read_usable_area
case $mode in *-top) [ "$ay" -gt 0 ] || fail "the usable area $ax,$ay..$ar,$ab is not under a top panel" ;; esac
area="the usable area $ax,$ay..$ar,$ab"

rm -f orvane.ini
start
within 30 centred || fail "a first start's window at $(seen "$win") is not centred in $area"
stop
case $mode in *-top) echo "first start ($mode): ok"; [ -n "$wm" ] && kill "$wm"; exit 0 ;; esac

for run in 2 3; do
  start
  within 30 near $left || fail "start $run: the window at $(geometry "$win"), not where the run before left it ($left)"
  inside || fail "start $run: the window at $(seen "$win") is not wholly in $area"
  stop
done

start
before=$(geometry "$win" | cut -d' ' -f1-2)
not_at() { [ "$(geometry "$win" | cut -d' ' -f1-2)" != "$1" ]; }
xdotool windowmove "$win" 40 60
within 30 not_at "$before" || fail "the window did not move from $before"
sleep 0.3
stop
moved=$left
start
within 30 near $moved || fail "the window moved to $moved came back at $(geometry "$win")"
# Moved again, and the run ended in full screen after F5 three times, then three starts each ended
# the same way.
before=$(geometry "$win" | cut -d' ' -f1-2)
xdotool windowmove "$win" 60 50
within 30 not_at "$before" || fail "the window did not move from $before"
sleep 0.3
moved=$(geometry "$win" | cut -d' ' -f1-2)
three_f5
stop
for run in 1 2 3; do
  start
  within 30 near $moved || fail "start $run after a run ended in full screen: the window at $(geometry "$win"), not where it was moved ($moved)"
  three_f5
  stop
done

# The placement saved on a larger screen: half of the window off this one, to the right and below.
saved=$(sed -n 's/^MainWindow=//p' orvane.ini | tr -d '\r')
set -- $(echo "$saved" | tr _ ' ')
[ $# = 10 ] || fail "no placement saved: $(cat orvane.ini)"
w=$(($9 - $7)) h=$((${10} - $8))
shifted="$1_$2_$3_$4_$5_$6_$((ar - w / 2))_$((ab - h / 2))_$((ar - w / 2 + w))_$((ab - h / 2 + h))"
sed -i "s/^MainWindow=[0-9_-]*/MainWindow=$shifted/" orvane.ini
start
within 30 inside || fail "the placement $shifted came back at $(seen "$win"), not wholly in $area"
stop
[ -n "$wm" ] && kill "$wm"
echo "placement kept ($mode): ok"
INNER
# The modes run side by side, each on an X server of its own and in a folder of its own (the game
# keeps its placement in the folder it runs in); each one's lines are shown once it has ended.
modes="nowm nowm-top jwm jwm-top openbox"
for mode in $modes; do
  dir="$work/$mode"
  mkdir -p "$dir"
  cp -rl files/. "$dir/" 2>/dev/null || cp -r files/. "$dir/"
  mkdir -p "$dir/config" "$dir/runtime" "$dir/data"
  XDG_CONFIG_HOME="$dir/config" XDG_RUNTIME_DIR="$dir/runtime" XDG_DATA_HOME="$dir/data" \
    sh "$here/../support/xvfb_run.sh" -s "-screen 0 1024x768x24" sh "$work/inner.sh" "$dir" "$mode" \
    >"$dir.log" 2>&1 &
  echo $! >"$dir.pid"
done
status=0
for mode in $modes; do
  wait "$(cat "$work/$mode.pid")" || status=1
  cat "$work/$mode.log"
done
exit $status
