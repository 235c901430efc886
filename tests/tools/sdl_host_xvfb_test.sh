#!/bin/sh
# The sample game on the SDL host under a virtual X server of 1600x1200, without and then with a
# window manager (jwm):
# - the program has one X window for its whole run, first seen at its final size (800x600),
#   centred where no window manager places it;
# - F5 shows the title over the whole screen (the headless golden magnified twice, pixel for
#   pixel), a second F5 gives the window back at its place and size, equal to the golden;
# - F10 opens the window's menu, Down Return Return opens the About box, Return closes it;
# - a click on the title's "exit" (EXIT_X,EXIT_Y of the client area) ends the program with 0;
# - an input script's capture on the SDL host writes the same file as on the headless host.
# Runs in a scratch copy of the program folder with its own settings and runtime folders. Exit
# code 77 (ctest: skipped), with the reason, when a tool, the built game or the golden is missing.
# Usage: sdl_host_xvfb_test.sh BIN_DIR GAME_DIR GOLDEN EXIT_X EXIT_Y WORK_DIR XWD_COMPARE
xvfb_tools="xvfb-run xdotool xwd xwininfo xprop jwm"
. "$(dirname "$0")/xvfb_play_setup.sh"

cat >"$work/inner.sh" <<'INNER'
set -u
work=$1 golden=$2 compare=$3 exit_x=$4 exit_y=$5 mode=$6
pid="" wm=""
fail() {
  echo "FAIL ($mode): $*"
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  exit 1
}
export ORVANE_BACKEND=sdl SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
unset ORVANE_INPUT_SCRIPT ORVANE_CAPTURE
rm -f "$work/bin/orvane.ini"  # no placement of an earlier run

# Waits up to $1 tenths of a second for the command $2... to succeed.
within() {
  n=$1
  shift
  while ! "$@" >/dev/null 2>&1; do
    n=$((n - 1))
    [ "$n" -le 0 ] && return 1
    sleep 0.1
  done
}
# "x y width height" of an X window, and whether it is viewable.
geometry() {
  xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
    /^ *Width:/{w=$NF} /^ *Height:/{h=$NF} END{print x, y, w, h}'
}
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
size_is() { [ "$(geometry "$1" | cut -d' ' -f3-)" = "$2" ]; }
shows() {  # the window equals the golden (scaled: magnified)
  xwd -silent -id "$1" -out "$work/shot.xwd" 2>/dev/null && "$compare" $2 "$work/shot.xwd" "$golden" >"$work/compare.txt"
}
named() { xwininfo -root -tree 2>/dev/null | grep -q "\"$1\""; }
not_named() { ! named "$1"; }

if [ "$mode" = wm ]; then
  jwm >/dev/null 2>&1 &
  wm=$!
  within 100 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || fail "jwm did not start"
fi
xdotool mousemove 1599 1199
"$work/bin/orvane" "$work/game/game.mei" >"$work/out.txt" 2>"$work/err.txt" &
pid=$!

# Until the title shows: every X window of the program, and the first look of the viewable one.
ids="" first="" win=""
end=$(($(date +%s) + 60))
while [ -z "$win" ]; do
  kill -0 "$pid" 2>/dev/null || fail "orvane ended before the title showed: $(cat "$work/err.txt")"
  [ "$(date +%s)" -ge "$end" ] && fail "the window never equalled $golden: $(cat "$work/compare.txt" 2>/dev/null)"
  for w in $(xdotool search --pid "$pid" 2>/dev/null); do
    case " $ids " in *" $w "*) ;; *) ids="$ids $w" ;; esac
    if [ -z "$first" ] && viewable "$w"; then first="$w $(geometry "$w")"; fi
  done
  if [ -n "$first" ] && shows "${first%% *}" ""; then win=${first%% *}; fi
  sleep 0.05
done
set -- $ids
[ $# = 1 ] || fail "the program had $# X windows before its title: $ids"
set -- $first
[ "$4 $5" = "800 600" ] || fail "first seen at ${4}x$5, not at its final size 800x600"
if [ "$mode" = nowm ]; then
  cx=$(($2 + 400 - 800)) cy=$(($3 + 300 - 600))
  [ "$cx" -ge -8 ] && [ "$cx" -le 8 ] && [ "$cy" -ge -40 ] && [ "$cy" -le 40 ] ||
    fail "first seen at $2,$3: not centred on the 1600x1200 screen"
fi

# F5 twice: full screen, then the window back where it was.
before=$(geometry "$win")
xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
xdotool key F5
within 100 size_is "$win" "1600 1200" || fail "F5: the window is $(geometry "$win"), not over the screen"
within 100 shows "$win" --scaled || fail "F5: the picture is not the title magnified: $(cat "$work/compare.txt")"
xdotool key F5
within 100 size_is "$win" "800 600" || fail "second F5: the window is $(geometry "$win")"
within 50 sh -c "[ \"\$(xwininfo -id $win | awk '/Absolute upper-left/{print \$NF}' | tr '\n' ' ')\" = \"$(echo "$before" | cut -d' ' -f1-2) \" ]" ||
  fail "second F5: the window is at $(geometry "$win"), it was at $before"
within 100 shows "$win" "" || fail "second F5: the window is not the title: $(cat "$work/compare.txt")"

# F10: the window's menu; the About box is under its second item's submenu.
xdotool windowfocus "$win"
xdotool key F10
within 50 sh -c "[ \$(xdotool search --pid $pid | wc -l) -ge 2 ]" || fail "F10 opened no menu"
sleep 0.3
xdotool key Down Return
sleep 0.3
xdotool key Return
within 100 named "バージョン情報" || fail "the menu did not open the About box"
sleep 0.5
xdotool key Return
within 100 not_named "バージョン情報" || fail "Return did not close the About box"

# A click on "exit" after all that lands on it.
xdotool mousemove --window "$win" "$exit_x" "$exit_y"
sleep 0.5
xdotool click 1
within 300 sh -c "! kill -0 $pid" || fail "a click on exit at $exit_x,$exit_y did not end the program"
wait "$pid"
code=$?
pid=""
[ "$code" = 0 ] || fail "exit code $code after the click on exit: $(cat "$work/err.txt")"
[ -n "$wm" ] && kill "$wm" 2>/dev/null
echo "SDL host under Xvfb ($mode): ok"
INNER

for mode in nowm wm; do
  xvfb-run -a -s "-screen 0 1600x1200x24" sh "$work/inner.sh" "$work" "$golden" "$compare" "$exit_x" "$exit_y" \
    "$mode" || exit 1
done

# A capture line writes, on the SDL host, the file it writes headless.
mkdir -p "$work/headless" "$work/sdl"
for host in headless sdl; do
  printf 'virtual-clock\ncapture-folder %s\n6720 capture title.ppm\n' "$work/$host" >"$work/$host.txt"
done
printf '6800 close\n' >>"$work/headless.txt"
ORVANE_BACKEND=headless ORVANE_INPUT_SCRIPT="$work/headless.txt" XDG_CONFIG_HOME="$work/config" \
  XDG_RUNTIME_DIR="$work/runtime" SDL_AUDIODRIVER=dummy timeout 120 "$work/bin/orvane" "$work/game/game.mei" \
  >/dev/null 2>&1
[ -s "$work/headless/title.ppm" ] || fail "the headless run wrote no capture"
cat >"$work/capture.sh" <<'CAPTURE'
work=$1
ORVANE_BACKEND=sdl ORVANE_INPUT_SCRIPT="$work/sdl.txt" XDG_CONFIG_HOME="$work/config" \
  XDG_RUNTIME_DIR="$work/runtime" SDL_AUDIODRIVER=dummy "$work/bin/orvane" "$work/game/game.mei" \
  >"$work/out.txt" 2>"$work/err.txt" &
pid=$!
n=600
while [ ! -s "$work/sdl/title.ppm" ] && kill -0 "$pid" 2>/dev/null && [ "$n" -gt 0 ]; do
  sleep 0.1
  n=$((n - 1))
done
sleep 0.5  # the file is written whole before the next frame
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit 0
CAPTURE
xvfb-run -a -s "-screen 0 1600x1200x24" sh "$work/capture.sh" "$work"
[ -s "$work/sdl/title.ppm" ] || fail "the SDL host wrote no capture: $(cat "$work/err.txt")"
cmp -s "$work/headless/title.ppm" "$work/sdl/title.ppm" || fail "the SDL host's capture differs from the headless one"
echo "captures: ok"
