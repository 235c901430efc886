#!/bin/sh
# The sample game in a real window: under a virtual X server with the SDL host and the pointer
# parked off the window, the window's client area (xwd) comes to equal the headless title golden
# within 60 s, and a click on the title's "exit" button (at EXIT_X,EXIT_Y of the client area)
# ends the program with exit code 0. Runs in a scratch copy of the program folder with its own
# settings and runtime folders, so there is no save and the title is the one of a first start.
# Exit code 77 (ctest: skipped), with the reason, when a tool, the built game or the golden is missing.
# Usage: sample_xvfb_test.sh BIN_DIR GAME_DIR GOLDEN EXIT_X EXIT_Y WORK_DIR XWD_COMPARE
xvfb_tools="Xvfb xdotool xwd"
. "$(dirname "$0")/xvfb_play_setup.sh"

PROGRAM_STATE="$(cd "$(dirname "$0")" && pwd)/program_state.sh"
export PROGRAM_STATE
cat >"$work/inner.sh" <<'INNER'
set -u
work=$1 golden=$2 compare=$3 exit_x=$4 exit_y=$5
export ORVANE_BACKEND=sdl SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
unset ORVANE_INPUT_SCRIPT ORVANE_CAPTURE
xdotool mousemove 1279 1023 || { echo "FAIL: xdotool does not reach the display $DISPLAY"; exit 1; }
"$work/bin/orvane" "$work/game/game.mei" >"$work/out.txt" 2>"$work/err.txt" &
pid=$!
end=$(($(date +%s) + 60))
win=""
while :; do
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    echo "FAIL: orvane ended ($?) before the title showed"; cat "$work/err.txt"; exit 1
  fi
  for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    if xwd -silent -id "$w" -out "$work/shot.xwd" 2>/dev/null &&
       "$compare" "$work/shot.xwd" "$golden" >"$work/compare.txt" 2>&1; then
      win=$w
      break
    fi
  done
  [ -n "$win" ] && break
  if [ "$(date +%s)" -ge "$end" ]; then
    sh "$PROGRAM_STATE" "$pid" "$work/err.txt"
    "$compare" "$work/shot.xwd" "$golden" "$work" >"$work/compare.txt" 2>&1
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    echo "FAIL: the window never equalled $golden within 60 s: $(cat "$work/compare.txt")"
    echo "(the last shot: $work/actual.png, its differences: $work/diff.png)"
    exit 1
  fi
  sleep 0.5
done
xdotool mousemove --window "$win" "$exit_x" "$exit_y"
sleep 0.5
xdotool click 1
end=$(($(date +%s) + 30))
while kill -0 "$pid" 2>/dev/null; do
  if [ "$(date +%s)" -ge "$end" ]; then
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    echo "FAIL: a click on exit at $exit_x,$exit_y did not end the program within 30 s"; exit 1
  fi
  sleep 0.2
done
wait "$pid"
code=$?
[ "$code" = 0 ] || { echo "FAIL: exit code $code after the click on exit"; cat "$work/err.txt"; exit 1; }
echo "sample game under Xvfb: ok"
INNER
sh "$(dirname "$0")/../support/xvfb_run.sh" -s "-screen 0 1280x1024x24" sh "$work/inner.sh" "$work" "$golden" "$compare" "$exit_x" "$exit_y"
