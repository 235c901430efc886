#!/bin/sh
# Says what a program under a virtual X server is doing, for a test that waited for its window in
# vain: the X windows there are, the program's state and its threads' stacks (when gdb is there),
# which X server its display connection reaches, and what it wrote on stderr.
# Usage: program_state.sh PID [STDERR_FILE]
pid=$1
echo "-- X windows:"
xwininfo -root -tree 2>/dev/null | head -n 20
echo "-- display: DISPLAY=${DISPLAY:-} here; the program's:"
tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -E '^(DISPLAY|ORVANE_|SDL_)'
# The far end of each of the program's stream sockets (ss names a socket's peer by its inode).
if command -v ss >/dev/null 2>&1; then
  for peer in $(ss -xp 2>/dev/null | grep "pid=$pid," | awk '{print $8}'); do
    ss -xp 2>/dev/null | awk -v p="$peer" '$6 == p' | sed 's/^/   reaches: /'
  done
fi
echo "-- X servers:"
ps -o pid=,args= -C Xvfb 2>/dev/null | head -n 20
echo "-- state of $pid:"
grep -E '^(State|Threads)' "/proc/$pid/status" 2>/dev/null
if command -v gdb >/dev/null 2>&1; then
  echo "-- threads:"
  timeout 30 gdb -batch -p "$pid" -ex "thread apply all bt 40" 2>/dev/null | grep -E '^(Thread|#)' | head -n 200
fi
if [ -n "${2:-}" ]; then
  echo "-- stderr:"
  head -n 20 "$2"
fi
