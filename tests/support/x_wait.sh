# Sourced by the scripts that drive a program under a virtual X server: the program ($pid) and
# the window manager ($wm) they started, and the mode they run in ($mode, in failure lines).
pid="" wm=""
# Says what failed, ends the program and the window manager, and fails the script.
fail() {
  echo "FAIL ($mode): $*"
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  exit 1
}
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
# Waits up to 10 s for the window manager started as $wm (none: nothing to wait for) to name
# itself on the root window; fails the script if it does not.
await_manager() {
  [ -z "$wm" ] && return 0
  within 100 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
    fail "the window manager did not start"
}
# After await_manager, the usable area that _NET_WORKAREA names (a manager's, waited for up to
# 5 s, or one set on the root window by hand): its edges in ax, ay (left, top), ar, ab (right,
# bottom).
read_usable_area() {
  if [ -n "$wm" ]; then
    within 50 sh -c 'xprop -root _NET_WORKAREA | grep -q =' || fail "the window manager names no usable area"
  fi
  set -- $(xprop -root _NET_WORKAREA | sed 's/.*=//; s/,/ /g')
  ax=$1 ay=$2 ar=$(($1 + $3)) ab=$(($2 + $4))
}
# How many windows of the program are on the screen, and whether that is $1.
windows() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l; }
count_is() { [ "$(windows)" = "$1" ]; }
# "X Y W H" of a window's client area on the screen.
geometry() {
  xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
    /^ *Width:/{w=$NF} /^ *Height:/{h=$NF} END{print x, y, w, h}'
}
# "X Y W H" of what is seen of a window: with a manager (any $mode but nowm...) its frame, the
# client area with the borders and title bar the manager names in _NET_FRAME_EXTENTS (left, right,
# top, bottom); without one its client area.
seen() {
  seen_id=$1
  set -- $(geometry "$seen_id")
  case $mode in nowm*) echo "$@"; return ;; esac
  set -- "$@" $(xprop -id "$seen_id" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ,)
  [ $# = 8 ] && echo $(($1 - $5)) $(($2 - $7)) $(($3 + $5 + $6)) $(($4 + $7 + $8))
}
# Writes a jwm configuration with its tray (30 pixels) at the top of the screen to the file $1.
jwm_top_tray() {
  cat >"$1" <<'JWMRC'
<?xml version="1.0"?>
<JWM>
    <Tray x="0" y="0" height="30" autohide="off">
        <Pager/>
    </Tray>
</JWM>
JWMRC
}
