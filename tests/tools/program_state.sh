#!/bin/sh
# Says what a program under a virtual X server is doing, for a test that waited for its window in
# vain: the X windows there are, the program's state and its threads' stacks (when gdb is there),
# and what it wrote on stderr.
# Usage: program_state.sh PID [STDERR_FILE]
pid=$1
echo "-- X windows:"
xwininfo -root -tree 2>/dev/null | head -n 20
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
