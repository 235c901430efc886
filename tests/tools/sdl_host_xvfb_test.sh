#!/bin/sh
# The sample game on the SDL host under a virtual X server, without and then with a window
# manager (jwm). On a screen of 1600x1200 (twice the game's 800x600):
# - the program has one X window for its whole run, shown at the main window's first size
#   (640x480) or the game's (800x600), centred at the game's size where no window manager places it;
# - F5 shows the title over the whole screen (the headless golden magnified twice, pixel for
#   pixel), a second F5 gives the window back at its place and size, equal to the golden;
# - F10 opens the window's menu, Down Return Return opens the About box, Return closes it;
# - a click on the title's "exit" (EXIT_X,EXIT_Y of the client area) ends the program with 0.
# On a screen of 1280x1024 (another aspect), after F5 the whole screen (the root window) is the
# golden scaled by 1.6 to 1280x960 (nearest pixel) with black bands of 32 px above and below; a
# click at the scaled place of the gap between the title's links changes nothing, and one at the
# scaled place of "exit" ends the program with 0 (clicks mapped back to the game's pixels).
# Then:
# - an input script's capture on the SDL host writes the same file as on the headless host, and so
#   does ORVANE_CAPTURE at the end, after the close question was answered in its box.
# Runs in a scratch copy of the program folder with its own settings and runtime folders. Exit
# code 77 (ctest: skipped), with the reason, when a tool, the built game or the golden is missing.
# Usage: sdl_host_xvfb_test.sh BIN_DIR GAME_DIR GOLDEN EXIT_X EXIT_Y WORK_DIR XWD_COMPARE
xvfb_tools="Xvfb xdotool xwd xwininfo xprop jwm"
. "$(dirname "$0")/xvfb_play_setup.sh"

PROGRAM_STATE="$(cd "$(dirname "$0")" && pwd)/program_state.sh"
X_WAIT="$(cd "$(dirname "$0")/../support" && pwd)/x_wait.sh"
export X_WAIT
export PROGRAM_STATE
cat >"$work/inner.sh" <<'INNER'
set -u
work=$1 golden=$2 compare=$3 exit_x=$4 exit_y=$5 mode=$6 sw=$7 sh=$8
. "$X_WAIT"
export ORVANE_BACKEND=sdl SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
unset ORVANE_INPUT_SCRIPT ORVANE_CAPTURE SDL_RENDER_SCALE_QUALITY  # full screen scales by the nearest pixel
rm -f "$work/bin/orvane.ini"  # no placement of an earlier run

# "x y width height" of an X window, and whether it is viewable.
geometry() {
  xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
    /^ *Width:/{w=$NF} /^ *Height:/{h=$NF} END{print x, y, w, h}'
}
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
size_is() { [ "$(geometry "$1" | cut -d' ' -f3-)" = "$2" ]; }
shows() {  # the window equals the golden (--scaled: scaled to fit, centred in black bands)
  xwd -silent -id "$1" -out "$work/shot.xwd" 2>/dev/null && "$compare" $2 "$work/shot.xwd" "$golden" >"$work/compare.txt"
}
screen_shows() {  # the whole screen is the golden scaled to fit it, centred in black bands
  xwd -silent -root -out "$work/shot.xwd" 2>/dev/null && "$compare" --scaled "$work/shot.xwd" "$golden" >"$work/compare.txt"
}
named() { xwininfo -root -tree 2>/dev/null | grep -q "\"$1\""; }
not_named() { ! named "$1"; }

if [ "$mode" = wm ]; then
  jwm >/dev/null 2>&1 &
  wm=$!
  await_manager
fi
xdotool mousemove $((sw - 1)) $((sh - 1))
"$work/bin/orvane" "$work/game/game.mei" >"$work/out.txt" 2>"$work/err.txt" &
pid=$!

# Until the title shows: every X window of the program, and the first look of the viewable one.
ids="" first="" win=""
end=$(($(date +%s) + 60))
while [ -z "$win" ]; do
  kill -0 "$pid" 2>/dev/null || fail "orvane ended before the title showed: $(cat "$work/err.txt")"
  if [ "$(date +%s)" -ge "$end" ]; then
    sh "$PROGRAM_STATE" "$pid" "$work/err.txt"
    fail "the window never equalled $golden: $(cat "$work/compare.txt" 2>/dev/null)"
  fi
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
[ "$4 $5" = "640 480" ] || [ "$4 $5" = "800 600" ] ||
  fail "first seen at ${4}x$5, neither at the main window's first size 640x480 nor at the game's 800x600"
if [ "$mode" = nowm ]; then
  set -- $(geometry "$win")
  cx=$(($1 + 400 - sw / 2)) cy=$(($2 + 300 - sh / 2))
  [ "$cx" -ge -8 ] && [ "$cx" -le 8 ] && [ "$cy" -ge -40 ] && [ "$cy" -le 40 ] ||
    fail "the title shows at $1,$2: not centred on the ${sw}x$sh screen"
fi
xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win"

if [ "$sw $sh" != "1600 1200" ]; then
  # Full screen at another aspect. Game pixel X,Y shows at the picture's place plus (X + 0.5)
  # times the scale (its centre); clicks there must reach the game at X,Y.
  xdotool key F5
  within 100 size_is "$win" "$sw $sh" || fail "F5: the window is $(geometry "$win"), not over the screen"
  if [ $((sw * 600)) -le $((sh * 800)) ]; then
    fw=$sw fh=$((600 * sw / 800))
  else
    fw=$((800 * sh / 600)) fh=$sh
  fi
  within 100 screen_shows ||
    fail "F5: the screen is not the title scaled to ${fw}x$fh and centred: $(cat "$work/compare.txt")"
  # First a click between the title's two links (35 px above exit's centre, where the 20 px gap
  # between them is): one that reached the game some 20 px off would land on a link.
  xdotool mousemove $(((sw - fw) / 2 + (2 * exit_x + 1) * fw / 1600)) $(((sh - fh) / 2 + (2 * exit_y - 69) * fh / 1200))
  sleep 0.3
  xdotool click 1
  sleep 0.5
  kill -0 "$pid" 2>/dev/null || fail "a click between the links ended the program"
  screen_shows || fail "a click between the links changed the title: $(cat "$work/compare.txt")"
  px=$(((sw - fw) / 2 + (2 * exit_x + 1) * fw / 1600)) py=$(((sh - fh) / 2 + (2 * exit_y + 1) * fh / 1200))
else
  # F5 twice: full screen, then the window back where it was.
  before=$(geometry "$win")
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
  px=$exit_x py=$exit_y  # after all that, "exit" is where it was
fi

# A click on "exit" lands on it.
xdotool mousemove --window "$win" "$px" "$py"
sleep 0.5
xdotool click 1
within 300 sh -c "! kill -0 $pid" || fail "a click on exit at $px,$py did not end the program"
wait "$pid"
code=$?
pid=""
[ "$code" = 0 ] || fail "exit code $code after the click on exit: $(cat "$work/err.txt")"
[ -n "$wm" ] && kill "$wm" 2>/dev/null
echo "SDL host under Xvfb ($mode, ${sw}x$sh): ok"
INNER

for screen in "1600 1200" "1280 1024"; do
  for mode in nowm wm; do
    sh "$(dirname "$0")/../support/xvfb_run.sh" -s "-screen 0 $(echo "$screen" | tr ' ' x)x24" sh "$work/inner.sh" "$work" "$golden" "$compare" \
      "$exit_x" "$exit_y" "$mode" $screen || exit 1
  done
done

# A capture line writes, on the SDL host, the file it writes headless.
mkdir -p "$work/headless" "$work/sdl"
for host in headless sdl; do
  printf 'virtual-clock\ncapture-folder %s\n6720 capture title.ppm\n6800 close\n' "$work/$host" >"$work/$host.txt"
done
ORVANE_CAPTURE="$work/headless/exit.ppm" \
  ORVANE_BACKEND=headless ORVANE_INPUT_SCRIPT="$work/headless.txt" XDG_CONFIG_HOME="$work/config" \
  XDG_RUNTIME_DIR="$work/runtime" SDL_AUDIODRIVER=dummy timeout 120 "$work/bin/orvane" "$work/game/game.mei" \
  >/dev/null 2>&1
[ -s "$work/headless/title.ppm" ] || fail "the headless run wrote no capture"
cat >"$work/capture.sh" <<'CAPTURE'
work=$1
ORVANE_CAPTURE="$work/sdl/exit.ppm" ORVANE_BACKEND=sdl ORVANE_INPUT_SCRIPT="$work/sdl.txt" \
  XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" SDL_AUDIODRIVER=dummy \
  "$work/bin/orvane" "$work/game/game.mei" >"$work/out.txt" 2>"$work/err.txt" &
pid=$!
# The close question's box (a second window): Return answers Yes, which ends the game.
n=600
while [ "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)" -lt 2 ] && kill -0 "$pid" 2>/dev/null &&
  [ "$n" -gt 0 ]; do
  sleep 0.1
  n=$((n - 1))
done
sleep 0.3
xdotool key Return
n=300
while kill -0 "$pid" 2>/dev/null && [ "$n" -gt 0 ]; do
  sleep 0.1
  n=$((n - 1))
done
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit 0
CAPTURE
sh "$(dirname "$0")/../support/xvfb_run.sh" -s "-screen 0 1600x1200x24" sh "$work/capture.sh" "$work"
[ -s "$work/sdl/title.ppm" ] || fail "the SDL host wrote no capture: $(cat "$work/err.txt")"
cmp -s "$work/headless/title.ppm" "$work/sdl/title.ppm" || fail "the SDL host's capture differs from the headless one"
[ -s "$work/headless/exit.ppm" ] || fail "the headless run wrote no capture at its end"
[ -s "$work/sdl/exit.ppm" ] || fail "the SDL host wrote no capture at its end: $(cat "$work/err.txt")"
cmp -s "$work/headless/exit.ppm" "$work/sdl/exit.ppm" ||
  fail "after the close question, the SDL host's capture differs from the headless one: $(head -c 15 "$work/sdl/exit.ppm" | tr '\n' ' ')"
echo "captures: ok"
