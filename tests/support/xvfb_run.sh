#!/bin/sh
# Runs a command under a virtual X server of its own, like `xvfb-run -a`, but the server picks a
# free display number itself (-displayfd): servers started at the same moment, by tests of one
# run or by two test runs on one machine, never share a display. (xvfb-run -a picks the number by
# looking for lock files, which races.) The server never resets: by default an X server
# starts over when its last client leaves, and a client that connects meanwhile (a program
# started right after a tool's short visit) is turned away. The command's exit status is the
# script's. Where there is no Xvfb to start, the command does not run: the script says so on one
# line and ends with status 77 (ctest: skipped), whatever the build's configure step found.
# Usage: xvfb_run.sh [-s "SERVER ARGS"] COMMAND [ARGS...]
set -u
. "$(dirname "$0")/need_tools.sh"
need_tools Xvfb
server_args="-screen 0 1280x1024x24"
if [ "${1:-}" = "-s" ]; then
  server_args=$2
  shift 2
fi
dir=$(mktemp -d) || exit 1
# shellcheck disable=SC2086
Xvfb -displayfd 3 -nolisten tcp -noreset $server_args 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
xvfb=$!
# The server writes its display number once it takes connections.
tries=0
while [ ! -s "$dir/display" ]; do
  if ! kill -0 "$xvfb" 2>/dev/null; then
    echo "xvfb_run.sh: Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    rm -rf "$dir"
    exit 1
  fi
  tries=$((tries + 1))
  if [ "$tries" -gt 600 ]; then
    echo "xvfb_run.sh: Xvfb gave no display within 60 s" >&2
    kill "$xvfb" 2>/dev/null
    rm -rf "$dir"
    exit 1
  fi
  sleep 0.1
done
DISPLAY=:$(head -n 1 "$dir/display")
export DISPLAY
"$@"
status=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
# A failed command may have met a server problem: what the server said goes with it.
if [ "$status" != 0 ] && [ -s "$dir/xvfb.log" ]; then
  echo "xvfb_run.sh: the server's log (display :$(head -n 1 "$dir/display")):" >&2
  tail -n 40 "$dir/xvfb.log" >&2
fi
rm -rf "$dir"
exit "$status"
