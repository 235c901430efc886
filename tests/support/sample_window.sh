# The sample game's window on a virtual X server, for the X tests that start it again and again
# (sourced after x_wait.sh, in the folder the game was copied to). $win is the game's window, $pid
# its process; ax, ay, ar, ab the usable area's edges.

# Whether what is seen of the window lies wholly in the usable area.
inside() {
  set -- $(seen "$win")
  [ $# = 4 ] && [ "$1" -ge "$ax" ] && [ "$2" -ge "$ay" ] && [ $(($1 + $3)) -le "$ar" ] && [ $(($2 + $4)) -le "$ab" ]
}
# Whether the client area's top-left corner is within 2 px of "X Y".
near() {
  set -- $(geometry "$win") "$1" "$2"
  dx=$(($1 - $5)) dy=$(($2 - $6))
  [ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 2 ]
}
sized() { [ "$(geometry "$win" | cut -d' ' -f3-4)" = "800 600" ]; }
# Starts the game; its window viewable at the game's screen size.
start() {
  ./orvane game.mei >out.txt 2>err.txt &
  pid=$!
  within 50 sh -c "xdotool search --onlyvisible --pid $pid | grep -q ." || fail "no window: $(cat err.txt)"
  win=$(xdotool search --onlyvisible --pid "$pid" | head -n 1)
  within 50 sized || fail "the window is $(geometry "$win"), not 800x600"
}
# The close question: the engine's box over the window.
asking() { xdotool search --onlyvisible --pid "$pid" --name '^Orvane$' >/dev/null 2>&1; }
# The window's menu (F10), its first item and that item's exit, with the keys sent once each
# step is on the screen: true once the close question is up. (On a loaded machine a key sent
# before the menu takes keys is lost; the steps are then tried again from the start.)
ask_to_close() {
  xdotool key F10
  within 50 count_is 2 || return 1
  sleep 0.2
  xdotool key Return
  sleep 0.3
  xdotool key Return
  within 30 asking && return 0
  xdotool key Escape Escape
  within 30 count_is 1
  return 1
}
# Ends the run the user's way (Yes to the close question, status 0) and keeps where its client
# area was ($left).
stop() {
  left=$(geometry "$win" | cut -d' ' -f1-2)
  ask_to_close || ask_to_close || ask_to_close || fail "no close question after F10 and the menu's exit"
  xdotool key Return
  code=0
  within 50 sh -c "! kill -0 $pid" || fail "Yes to the close question did not end the run"
  wait "$pid" || code=$?
  pid=""
  [ "$code" = 0 ] || fail "the run ended with status $code: $(cat err.txt)"
}
