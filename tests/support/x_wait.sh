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
