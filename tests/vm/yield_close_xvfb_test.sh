#!/bin/sh
# The engine program on the SDL host under a virtual X server with a window manager (jwm), running
# a script whose tasks only yield: the window manager's close (Alt+F4) reaches it. With a close
# handler that sets the flag main yields on, the program ends at once (the close is sent once the
# title says the handler is in place); without one, the close question comes and Return (Yes)
# ends it, also when the close came while the program was still starting.
# Exit code 77 (ctest: skipped), with the reason, when a tool is missing.
# Usage: yield_close_xvfb_test.sh BIN_DIR WORK_DIR
set -u
bin=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
X_WAIT="$here/../support/x_wait.sh"
export X_WAIT
. "$here/../support/need_tools.sh"
need_tools Xvfb xdotool xprop jwm timeout
rm -rf "$work"
mkdir -p "$work/config" "$work/runtime"
cp "$bin/orvane" "$bin"/*.so "$work/"
cd "$work" || exit 1
work=$PWD

cat >handler.asm <<'EOF'
.globals 5
.method main
.export 0
        OpSetInt g1, 0
        OpSetString g2, ""
        OpSetString g3, "onclose"
        .builtin 80, g1, g2, g3   ; SetEventName 0, "", "onclose"
        OpSetString g2, "ready"
        .builtin 0, g2            ; SetTitle "ready"
        OpSetInt g4, 0
loop:   .builtin 162              ; Yield
        OpJumpIfZero g4, loop
        OpReturn
.method onclose
        OpSetInt g4, 1
        OpReturn
EOF
cat >question.asm <<'EOF'
.method main
.export 0
loop:   .builtin 162              ; Yield
        OpJump loop
EOF
for name in handler question; do
  "$bin/meiasm" "$name.asm" "$name.mei" || { echo "FAIL: meiasm $name.asm"; exit 1; }
done
export ORVANE_BACKEND=sdl SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
unset ORVANE_INPUT_SCRIPT ORVANE_CAPTURE

cat >inner.sh <<'INNER'
set -u
work=$1 mode=wm
. "$X_WAIT"
windows() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l; }
count_is() { [ "$(windows)" = "$1" ]; }
titled() { [ "$(xdotool getwindowname "$win")" = "$1" ]; }
ended() { ! kill -0 "$pid" 2>/dev/null; }

jwm >/dev/null 2>&1 &
wm=$!
await_manager
cd "$work"
#          image     keys after the close (the question's answer)
for run in "handler" "question Return"; do
  set -- $run
  image=$1
  shift
  ./orvane "$image.mei" >out.txt 2>err.txt &
  pid=$!
  within 50 count_is 1 || fail "$image: no window viewable within 5 s: $(cat err.txt)"
  win=$(xdotool search --onlyvisible --pid "$pid")
  if [ "$image" = handler ]; then
    within 50 titled ready || fail "$image: the script did not start within 5 s: $(cat err.txt)"
  fi
  xdotool mousemove --window "$win" 20 20 click 1  # the manager focuses on a click
  sleep 0.3
  xdotool key alt+F4
  if [ $# -gt 0 ]; then
    within 50 count_is 2 || fail "$image: the close brought no question"
    xdotool key "$@"
  fi
  within 50 ended || fail "$image: still running 5 s after the window manager's close"
  code=0
  wait "$pid" || code=$?
  pid=""
  [ "$code" = 0 ] || fail "$image: exit status $code: $(cat err.txt)"
  echo "$image: ended by the window manager's close"
done
kill "$wm" 2>/dev/null
INNER
sh "$here/../support/xvfb_run.sh" -s "-screen 0 1280x1024x24" sh "$work/inner.sh" "$work"
