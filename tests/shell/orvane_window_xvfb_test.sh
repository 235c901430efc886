#!/bin/sh
# The engine program on the SDL host, with a script that draws nothing and keeps in its window's
# title what reached it (" k<DIK>" a key pressed, " c<x>,<y>" a left click, " a<answer>" the answer
# of the yes/no box its key B asks):
# - under SDL's memory-only video drivers (dummy, offscreen) a failed start and the script's box
#   end at once, the box's text on stderr and its default answer taken;
# - under a virtual X server, without and with a window manager (jwm, its tray at the bottom, and
#   at the top for the first case alone), each box centred as the display shows it (with a manager
#   its frame with the title bar the manager adds, without one its client area, the only window
#   the X server shows), within a pixel: a failed start's box, with no window behind it, in the
#   desktop's usable area (without a manager one with panels named on the root window); the game's
#   window in that area; the close question on the window; then the window is
#   viewable at its size within 3 s, as one X window; a key and a click reach the script; after the
#   menu closed with Escape, the About box closed and the close question answered No, a key
#   reaches it again; a click on the window while a box is up does not; moved low, against the
#   bottom edge of the usable area, its menu and its About box lie within that area, the About box
#   centred in it;
# - with zenity installed and no image named, the file chooser opens and the image typed into it
#   runs.
# Exit code 77 (ctest: skipped), with the reason, when a tool is missing.
# Usage: orvane_window_xvfb_test.sh BIN_DIR WORK_DIR
set -u
bin=$1 work=$2
meiasm=$bin/meiasm
here=$(cd "$(dirname "$0")" && pwd)
X_WAIT="$here/../support/x_wait.sh"
export X_WAIT
. "$here/../support/need_tools.sh"
need_tools Xvfb xdotool xwininfo xprop jwm timeout
rm -rf "$work"
mkdir -p "$work/config" "$work/runtime"
cp "$bin/orvane" "$bin"/*.so "$work/"
cd "$work" || exit 1
work=$PWD
fail() {
  echo "FAIL: $*"
  exit 1
}

cat >input.asm <<'EOF'
.globals 14
.file "input.asm"
.method main
.export 0
        OpSetInt g1, 1
        .builtin 103, g1          ; WaitKeyEvent on
        .builtin 104, g1          ; WaitMouseEvent on
        OpSetInt g7, 100
        OpSetInt g12, 48          ; DIK of B
        OpSetString g8, "question"
        OpSetString g11, "Orvane"
        OpSetString g9, "in:"
        .builtin 0, g9            ; SetTitle
wait:   .builtin 65, g7           ; WaitEvent 100 ms
key:    .builtin 85, g2, g3       ; GetKeyEvent key, state
        OpJumpIfZero l0, mouse
        OpSubConstInt g3, 1
        OpJumpIfNonZero g3, key   ; a release (2), not a press (1)
        OpAddConstString g9, " k"
        OpAdd g9, g9, g2
        .builtin 0, g9
        OpEq g10, g2, g12
        OpJumpIfZero g10, key
        .builtin 58, g8, g11, g1  ; Message: the yes/no box
        OpAddConstString g9, " a"
        OpAdd g9, g9, l0
        .builtin 0, g9
        OpJump key
mouse:  .builtin 69, g4, g5, g6   ; GetMouse kind, x, y
        OpJumpIfZero l0, wait
        OpJumpIfNonZero g4, mouse ; not a left button pressed
        OpAddConstString g9, " c"
        OpAdd g9, g9, g5
        OpAddConstString g9, ","
        OpAdd g9, g9, g6
        .builtin 0, g9
        OpJump mouse
EOF
# Asks the yes/no box at once; its default answer (yes) ends the run normally, no a run-time error.
cat >question.asm <<'EOF'
.globals 4
.file "question.asm"
.method main
.export 0
        OpSetInt g1, 1
        OpSetString g2, "question"
        OpSetString g3, "Orvane"
        .builtin 58, g2, g3, g1
        OpJumpIfZero l0, yes     ; 0: yes, 1: no
        OpSetString g1, "nosuch"
        .builtin 225, g1
yes:    OpHalt
EOF
"$meiasm" input.asm input.mei || fail "meiasm input.asm"
"$meiasm" question.asm question.mei || fail "meiasm question.asm"
export ORVANE_BACKEND=sdl SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
unset ORVANE_INPUT_SCRIPT ORVANE_CAPTURE

# Memory-only drivers: nobody sees a box, so none waits.
for driver in dummy offscreen; do
  #    run         image              status  stderr
  for run in "start /no/such.mei 1 cannot open" "question question.mei 0 [Orvane] question"; do
    set -f  # "[Orvane]" is text, not a pattern
    set -- $run
    set +f
    name=$1 image=$2 status=$3
    shift 3
    code=0
    SDL_VIDEODRIVER=$driver DISPLAY='' WAYLAND_DISPLAY='' timeout 5 ./orvane "$image" >out.txt 2>err.txt || code=$?
    [ "$code" = "$status" ] || fail "$driver, $name: status $code, expected $status: $(cat err.txt)"
    grep -qF -- "$*" err.txt || fail "$driver, $name: stderr lacks '$*': $(cat err.txt)"
  done
done
echo "memory-only drivers: ok"

cat >inner.sh <<'INNER'
set -u
work=$1 mode=$2
. "$X_WAIT"
title() { xdotool getwindowname "$win" 2>/dev/null; }
title_ends() { case "$(title)" in *"$1") return 0 ;; esac; return 1; }
# Sends the keys, then waits for the title to end in the text.
keys_give() {
  text=$1
  shift
  xdotool key "$@"
  within 30 title_ends "$text" || fail "after the keys $*, the title is '$(title)', not ending in '$text'"
}

# Whether what is seen of the window $1 is centred, within a pixel, on the rectangle from $2,$3 to
# $4,$5 (left, top, right, bottom).
centred_on() {
  centred_id=$1
  shift
  set -- "$@" $(seen "$centred_id")
  [ $# = 8 ] || return 1
  across=$((2 * $5 + $7 - $1 - $3)) down=$((2 * $6 + $8 - $2 - $4))  # twice the offsets
  [ "${across#-}" -le 2 ] && [ "${down#-}" -le 2 ]
}
# The left, top, right and bottom edges of what is seen of a window.
edges() {
  set -- $(seen "$1")
  [ $# = 4 ] && echo "$1" "$2" $(($1 + $3)) $(($2 + $4))
}
# The first viewable window of the program other than $1.
other_window() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -v "^$1\$" | head -n 1; }

case $mode in
  nowm)
    # A desktop whose panels, 80 pixels at the top and 224 at the bottom, windows are to keep off.
    xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 80, 1280, 720" ;;
  wm) jwm >/dev/null 2>&1 & wm=$! ;;
  wm-top) jwm_top_tray "$work/top.jwmrc"; jwm -f "$work/top.jwmrc" >/dev/null 2>&1 & wm=$! ;;
esac
await_manager
read_usable_area
[ "$mode" = wm-top ] && { [ "$ay" -gt 0 ] || fail "the usable area $ax,$ay..$ar,$ab is not under a top tray"; }
cd "$work"
# A failed start's box, with no window behind it: centred in the usable area; a click on its OK
# button (the button row's middle, 16 px above the bottom edge and 26 px high) answers it (a
# click again should one come before the box takes clicks).
./orvane /no/such.mei >out.txt 2>err.txt &
pid=$!
within 50 sh -c "xdotool search --onlyvisible --pid $pid | grep -q ." || fail "no box for a failed start: $(cat err.txt)"
box=$(other_window none)
within 30 centred_on "$box" "$ax" "$ay" "$ar" "$ab" ||
  fail "the failed start's box at $(seen "$box") (client area $(geometry "$box")) is not centred in the usable area $ax,$ay..$ar,$ab"
set -- $(geometry "$box")
ok_x=$(($1 + $3 / 2)) ok_y=$(($2 + $4 - 16 - 13))
click_ok() {
  xdotool mousemove "$ok_x" "$ok_y" sleep 0.3 click 1 sleep 0.3
  ! kill -0 "$pid" 2>/dev/null
}
within 10 click_ok || fail "clicks on OK did not answer the failed start's box at $(geometry "$box")"
code=0
wait "$pid" || code=$?
[ "$code" = 1 ] || fail "the failed start ended with status $code, not 1"
pid=""
echo "failed start's box ($mode): ok"
if [ "$mode" = wm-top ]; then
  kill "$wm"
  exit 0
fi
# No placement saved by an earlier run (on another screen): the window is centred.
rm -f orvane.ini
./orvane input.mei >out.txt 2>err.txt &
pid=$!
# Viewable at its size within 3 s, one X window.
win=""
within 30 sh -c "xdotool search --onlyvisible --pid $pid | grep -q ." || fail "no window viewable within 3 s: $(cat err.txt)"
ids=$(xdotool search --pid "$pid")
[ "$(echo "$ids" | wc -l)" = 1 ] || fail "the program has X windows $ids"
win=$ids
size=$(xwininfo -id "$win" | awk '/^ *Width:/{w=$NF} /^ *Height:/{h=$NF} END{print w "x" h}')
[ "$size" = 640x480 ] || fail "the window is $size, not 640x480"
within 50 title_ends "in:" || fail "the script did not start: $(title)"
within 30 centred_on "$win" "$ax" "$ay" "$ar" "$ab" ||
  fail "the window at $(seen "$win") is not centred in the usable area $ax,$ay..$ar,$ab"

xdotool mousemove --window "$win" 20 20
[ "$mode" = wm ] && xdotool click 1 && within 30 title_ends " c20,20"  # the manager focuses on a click
keys_give " k44" z
xdotool click 1
within 30 title_ends " k44 c20,20" || fail "a click did not reach the script: $(title)"
# The menu, closed with Escape.
xdotool key F10
within 50 count_is 2 || fail "F10 opened no menu"
xdotool key Escape
within 50 count_is 1 || fail "Escape did not close the menu"
keys_give " k45" x
# The About box, closed with Return.
xdotool key F10
within 50 count_is 2 || fail "F10 opened no menu"
xdotool key Down Return Return
within 50 sh -c "xwininfo -root -tree | grep -q 'バージョン情報'" || fail "the About box did not open"
xdotool key Return
within 50 count_is 1 || fail "Return did not close the About box"
keys_give " k46" c
# The close question (the menu's exit), answered No.
xdotool key F10
within 50 count_is 2 || fail "F10 opened no menu"
xdotool key Return Return
sleep 0.5
within 50 count_is 2 || fail "no close question"
question=$(other_window "$win")
within 30 centred_on "$question" $(edges "$win") ||
  fail "the close question at $(seen "$question") is not centred on the window at $(seen "$win")"
xdotool key Tab Return
within 50 count_is 1 || fail "the close question did not close"
kill -0 "$pid" || fail "No to the close question ended the program"
keys_give " k47" v
# The script's box: a click on the window meanwhile does not reach the script.
xdotool key b
within 50 count_is 2 || fail "the script's box did not open"
sleep 0.3
xdotool mousemove --window "$win" 20 20 click 1
sleep 0.3
xdotool key Return
within 30 title_ends " k48 a0" || fail "a click under the box reached the script, or the box was not answered Yes: $(title)"
xdotool mousemove --window "$win" 30 30 click 1
within 30 title_ends " a0 c30,30" || fail "a click after the box did not reach the script: $(title)"
# The window moved low, the top of its client area 10 pixels above the usable area's bottom edge
# (a panel there named on the root window without a manager, jwm's tray with one): the menu opens
# above that corner and the About box in the middle of the usable area, both within it.
target=$((ab - 10))
client_y() { geometry "$win" | cut -d' ' -f2; }
y_is() { [ "$(client_y)" = "$1" ]; }
y_is_not() { [ "$(client_y)" != "$1" ]; }
before=$(client_y)
xdotool windowmove "$win" 100 "$target"
within 30 y_is_not "$before" || fail "the window did not move"
off=$(($(client_y) - target))  # a manager's title bar, over the client area
[ "$off" = 0 ] || xdotool windowmove "$win" 100 $((target - off))
within 30 y_is "$target" || fail "the window is at $(geometry "$win"), not at y $target"
# Whether the rectangle "X Y W H" lies within the usable area.
inside() {
  [ "$1" -ge "$ax" ] && [ "$2" -ge "$ay" ] && [ $(($1 + $3)) -le "$ar" ] && [ $(($2 + $4)) -le "$ab" ]
}
about() { xwininfo -root -tree | awk '/"バージョン情報"/{print $1; exit}'; }
about_open() { xwininfo -id "$(about)" 2>/dev/null | grep -q IsViewable; }
xdotool key F10
within 50 count_is 2 || fail "F10 opened no menu"
menu=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -v "^$win\$" | head -n 1)
set -- $(geometry "$menu")
inside "$@" || fail "the menu at $*: outside the usable area $ax,$ay..$ar,$ab"
[ $(($2 + $4)) -le "$target" ] || fail "the menu at $* is not above the window's corner at y $target"
xdotool key Down Return Return
within 50 about_open || fail "the About box did not open"
# (Without a manager the panels differ in height, so the screen's centre lies well away from the
# area's.)
within 30 centred_on "$(about)" "$ax" "$ay" "$ar" "$ab" ||
  fail "the About box at $(seen "$(about)") (client area $(geometry "$(about)")) is not centred in the usable area $ax,$ay..$ar,$ab"
set -- $(seen "$(about)")
inside "$@" || fail "the About box at $*: outside the usable area $ax,$ay..$ar,$ab"
xdotool key Return
within 50 count_is 1 || fail "Return did not close the About box"
kill "$pid"
wait "$pid" 2>/dev/null
pid=""
[ -n "$wm" ] && kill "$wm" 2>/dev/null
echo "window, keys and boxes ($mode): ok"
[ "$mode" = nowm ] || exit 0

# No image named: the chooser opens; the image typed into it runs.
command -v zenity >/dev/null 2>&1 || { echo "chooser: skipped, zenity is not installed (tools/deps.sh)"; exit 0; }
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1  # no session bus here
./orvane >out.txt 2>err.txt &
pid=$!
chooser=$(timeout 20 xdotool search --sync --onlyvisible --class Zenity 2>/dev/null | head -n 1)
[ -n "$chooser" ] || fail "no file chooser opened: $(cat err.txt)"
xdotool windowfocus --sync "$chooser"
sleep 0.5
xdotool key ctrl+l
sleep 0.5
xdotool type --delay 20 "$work/input.mei"
sleep 0.3
xdotool key Return
within 100 sh -c "xdotool search --onlyvisible --pid $pid | grep -q ." || fail "the chosen image did not run: $(cat err.txt)"
win=$(xdotool search --onlyvisible --pid "$pid" | head -n 1)
within 50 title_ends "in:" || fail "the chosen image is not the one that runs: $(title)"
kill "$pid"
wait "$pid" 2>/dev/null
echo "chooser: ok"
INNER
for mode in nowm wm wm-top; do
  sh "$here/../support/xvfb_run.sh" -s "-screen 0 1280x1024x24" sh "$work/inner.sh" "$work" "$mode" ||
    exit 1
done
