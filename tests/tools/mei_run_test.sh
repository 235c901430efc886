#!/bin/sh
# Runs mei-run as a process: the first task's result is the exit code unless the engine recorded
# what went wrong (a run-time error 3, with the box text on stderr in UTF-8; a refused second copy
# 1); a run that does not start ends 1. Arguments: the bin directory and a scratch directory.
set -u
bin="$1"
work="$2"
rm -rf "$work" && mkdir -p "$work" || exit 1
fail() { printf 'FAIL: %s\n' "$*"; exit 1; }

cat > "$work/sample.asm" <<'ASM'
; main starts a second instance that adds 30 to the shared global g2 during main's yield.
.globals 3
.method main
.export 0
        OpSetString g1, ""
        OpSetInt g2, 1
        .builtin 66, g1, g2       ; CreateTask "", export 1
        OpSetInt g2, 2
        .builtin 162              ; Yield: the new task runs
        OpAddConstInt g2, 10
        OpMove g0, g2
        OpHalt
.export 1
        OpAddConstInt g2, 30
        OpHalt
ASM
"$bin/meiasm" "$work/sample.asm" "$work/sample.mei" || fail "meiasm"
"$bin/mei-run" "$work/sample.mei"
code=$?
[ "$code" -eq 42 ] || fail "sample.mei exited with $code, not 42"

"$bin/meiasm" --exe "$work/sample.asm" "$work/sample.exe" || fail "meiasm --exe"
"$bin/mei-run" "$work/sample.exe"
code=$?
[ "$code" -eq 42 ] || fail "sample.exe exited with $code, not 42"

cat > "$work/error.asm" <<'ASM'
.globals 1
.method main
.file "テスト.src"
.line 3
        OpSetInt g0[9], 1
        OpHalt
ASM
"$bin/meiasm" "$work/error.asm" "$work/error.mei" || fail "meiasm error.asm"
"$bin/mei-run" "$work/error.mei" 2> "$work/stderr.txt"
code=$?
[ "$code" -eq 3 ] || fail "error.mei exited with $code, not 3"
grep -q "テスト.src内の3行目で発生" "$work/stderr.txt" || fail "no position on stderr: $(cat "$work/stderr.txt")"

# A damaged image names the reader's reason.
head -c 30 "$work/sample.mei" > "$work/damaged.mei"
"$bin/mei-run" "$work/damaged.mei" 2> "$work/stderr.txt"
code=$?
[ "$code" -eq 1 ] || fail "damaged.mei exited with $code, not 1"
grep -q "damaged script image: .*outside" "$work/stderr.txt" || fail "no reason on stderr: $(cat "$work/stderr.txt")"

# A FIFO, a folder or a device is no image: refused at once (a FIFO never blocks the open).
rm -f "$work/fifo" && mkfifo "$work/fifo" || fail "mkfifo"
mkdir -p "$work/folder"
for name in "$work/fifo" "$work/folder" /dev/zero; do
  timeout 10 "$bin/mei-run" "$name" 2> "$work/stderr.txt"
  code=$?
  [ "$code" -eq 1 ] || fail "$name exited with $code, not 1"
  grep -q "not a regular file" "$work/stderr.txt" || fail "$name: no reason on stderr: $(cat "$work/stderr.txt")"
done

# A relative image path from a working folder that is gone: the system's reason.
mkdir -p "$work/gone" && cp "$work/sample.mei" "$work/gone/" || fail "gone"
(cd "$work/gone" && rm -r "$work/gone" && exec "$bin/mei-run" sample.mei) 2> "$work/stderr.txt"
code=$?
[ "$code" -eq 1 ] || fail "a gone working folder exited with $code, not 1"
grep -qF "mei-run: sample.mei: the current folder cannot be read (getcwd: No such file or directory)" "$work/stderr.txt" ||
  fail "a gone working folder: $(cat "$work/stderr.txt")"

# A path that holds a backslash is refused with the engine program's reason: '\' is a character of
# a host name, but the engine takes it for a separator, so the script would run under another name.
# The script, which would write a mark at once, never runs.
mkdir -p "$work/a\\b" || fail "a\\b"
cat > "$work/a\\b/mark.asm" <<ASM
.globals 3
.method main
.export 0
        OpSetString g1, "$work/ran.txt"
        OpSetInt g2, 6
        .builtin 205, g1, g2      ; CreateFile, anew for writing
        OpSetInt g0, 42
        OpHalt
ASM
"$bin/meiasm" "$work/a\\b/mark.asm" "$work/a\\b/mark.mei" || fail "meiasm mark.asm"
for run in "$work:a\\b/mark.mei:the path" "$work:$work/a\\b/mark.mei:the path" \
  "$work/a\\b:mark.mei:the current folder's path"; do
  folder=${run%%:*} rest=${run#*:}
  name=${rest%%:*} what=${rest#*:}
  rm -f "$work/ran.txt"
  (cd "$folder" && exec "$bin/mei-run" "$name") 2> "$work/stderr.txt"
  code=$?
  [ "$code" -eq 1 ] || fail "$name from $folder exited with $code, not 1"
  grep -qxF "mei-run: $name: $what holds a backslash, which no path of the engine can name" "$work/stderr.txt" ||
    fail "$name from $folder: $(cat "$work/stderr.txt")"
  [ ! -e "$work/ran.txt" ] || fail "$name from $folder: the script ran"
done

# A working folder deeper than a host path may be: named as a path too long, not as a folder that
# cannot be read with the buffer's error.
deep="$work/deep"
mkdir -p "$deep" && cp "$work/sample.mei" "$deep/" || fail "deep"
(
  cd "$deep" || exit 1
  long=$(printf 'd%.0s' $(seq 200))
  for i in $(seq 22); do mkdir "$long" && cd -P "$long" || exit 1; done
  exec "$bin/mei-run" ../../../../../../../../../../../../../../../../../../../../../../sample.mei
) 2> "$work/stderr.txt"
code=$?
[ "$code" -eq 1 ] || fail "a too deep working folder exited with $code, not 1"
grep -qF "the current folder's path is too long" "$work/stderr.txt" || fail "a too deep working folder: $(cat "$work/stderr.txt")"
rm -rf "$deep"

# A script that claims its name while another copy runs is refused: the box on stderr and the
# status of a run that did not start, not its result slot's 0.
printf '.globals 3\n.method main\n.export 0\n  OpSetString g1, "mei_run_test"\n  .builtin 212, g1\n  OpSetInt g2, -1\nwait:  .builtin 65, g2\n  OpJump wait\n' > "$work/claim.asm"
"$bin/meiasm" "$work/claim.asm" "$work/claim.mei" || fail "meiasm claim.asm"
mkdir -m 700 "$work/claims" || fail "claims"
XDG_RUNTIME_DIR="$work/claims" "$bin/mei-run" "$work/claim.mei" 2> "$work/first.txt" &
first=$!
for i in $(seq 100); do [ -n "$(ls "$work/claims")" ] && break; sleep 0.1; done
[ -n "$(ls "$work/claims")" ] || { kill $first; fail "the first copy claimed nothing: $(cat "$work/first.txt")"; }
XDG_RUNTIME_DIR="$work/claims" timeout 10 "$bin/mei-run" "$work/claim.mei" 2> "$work/stderr.txt"
code=$?
kill $first; wait $first
[ "$code" -eq 1 ] || fail "a second copy exited with $code, not 1: $(cat "$work/stderr.txt")"
grep -qF "プログラムはすでに起動されています" "$work/stderr.txt" || fail "a second copy: $(cat "$work/stderr.txt")"

# A result that no exit status holds is printed, and the status says so.
for value in 300 -1 255; do
  printf '.globals 1\n.method main\n.export 0\n        OpSetInt g0, %s\n        OpHalt\n' "$value" > "$work/r.asm"
  "$bin/meiasm" "$work/r.asm" "$work/r.mei" || fail "meiasm r.asm"
  out=$("$bin/mei-run" "$work/r.mei")
  code=$?
  if [ "$value" = 255 ]; then
    [ "$code" -eq 255 ] && [ -z "$out" ] || fail "result 255: status $code, output '$out'"
  else
    [ "$code" -eq 4 ] || fail "result $value exited with $code, not 4"
    [ "$out" = "$value" ] || fail "result $value printed as '$out'"
  fi
done

# A recorded status outranks such a result: the first task ends with 300, then the task it started
# meets a run-time error. The run ends 3 and prints nothing.
cat > "$work/late_error.asm" <<'ASM'
.globals 3
.method main
.export 0
        OpSetString g1, ""
        OpSetInt g2, 1
        .builtin 66, g1, g2       ; CreateTask "", export 1: it runs after main ends
        OpSetInt g0, 300
        OpHalt
.export 1
        OpSetInt g1[9], 1
        OpHalt
ASM
"$bin/meiasm" "$work/late_error.asm" "$work/late_error.mei" || fail "meiasm late_error.asm"
out=$("$bin/mei-run" "$work/late_error.mei" 2> "$work/stderr.txt")
code=$?
[ "$code" -eq 3 ] && [ -z "$out" ] || fail "late_error.mei: status $code, output '$out': $(cat "$work/stderr.txt")"

# With a display named, the runner still maps no windowing library, though its task loop pumps
# messages (every 100 instructions).
cat > "$work/loop.asm" <<'ASM'
.globals 2
.method main
.export 0
        OpSetInt g1, 500
again:  OpSubConstInt g1, 1
        OpJumpIfNonZero g1, again
        OpSetInt g0, 7
        OpHalt
ASM
"$bin/meiasm" "$work/loop.asm" "$work/loop.mei" || fail "meiasm loop.asm"
DISPLAY=:97 LD_DEBUG=files "$bin/mei-run" "$work/loop.mei" 2> "$work/ld.txt"
code=$?
[ "$code" -eq 7 ] || fail "loop.mei exited with $code, not 7"
if grep -q -E "libSDL2|libX11" "$work/ld.txt"; then fail "mei-run loaded a windowing library"; fi

# The units a headless script uses are there, and every yes/no question is answered No: the
# script writes what it got into a file, one line each.
cat > "$work/units.asm" <<'ASM'
.globals 10
.method main
.export 0
        OpSetString g1, "out.txt"
        OpSetInt g2, 6
        .builtin 205, g1, g2      ; CreateFile "out.txt", create anew for writing
        OpMove g9, g0
        .builtin 207, g9          ; SetFile
        OpSetString g1, "続けますか？"
        OpSetString g2, "質問"
        OpSetInt g3, 1
        .builtin 58, g1, g2, g3   ; Message with Yes and No: 1 for No
        .builtin 222, g0
        OpSetInt g3, 0
        .builtin 68, g3           ; CallEvent 0 without a handler asks to end: No, the run goes on
        .builtin 52, g3           ; GetInputDevice 0
        .builtin 194, g0          ; GetType: 5, an input device
        .builtin 222, g0
        OpSetInt g2, 5
        .builtin 159, g3, g2      ; BindNet on a free port
        .builtin 194, g0          ; GetType: 10, a net
        .builtin 222, g0
        OpSetString g1, "missing.exe"
        OpSetString g2, ""
        .builtin 138, g1, g2      ; Command on a file that does not exist: 0
        .builtin 222, g0
        OpSetInt g0, 0
        OpHalt
ASM
"$bin/meiasm" "$work/units.asm" "$work/units.mei" || fail "meiasm units.asm"
"$bin/mei-run" "$work/units.mei" 2> "$work/stderr.txt"
code=$?
[ "$code" -eq 0 ] || fail "units.mei exited with $code: $(cat "$work/stderr.txt")"
[ "$(cat "$work/out.txt")" = "$(printf '1\n5\n10\n0')" ] || fail "units.mei wrote: $(cat "$work/out.txt")"
grep -q "\[質問\] 続けますか？" "$work/stderr.txt" || fail "the question is not on stderr: $(cat "$work/stderr.txt")"
grep -q "終了しますか？" "$work/stderr.txt" || fail "the close question is not on stderr"

# A StrPad result past its limit stops the script at once with the memory message.
cat > "$work/pad.asm" <<'ASM'
.globals 4
.method main
.export 0
        OpSetString g1, "a"
        OpSetString g2, "b"
        OpSetInt g3, 268435456
        .builtin 114, g1, g2, g3  ; StrPad to 256 MiB
        OpSetInt g0, 0
        OpHalt
ASM
"$bin/meiasm" "$work/pad.asm" "$work/pad.mei" || fail "meiasm pad.asm"
"$bin/mei-run" "$work/pad.mei" 2> "$work/stderr.txt"
code=$?
[ "$code" -eq 3 ] || fail "pad.mei exited with $code, not 3"
grep -q "メモリが足りません" "$work/stderr.txt" || fail "no memory message: $(cat "$work/stderr.txt")"

"$bin/mei-run" "$work/none.mei" 2> /dev/null
code=$?
[ "$code" -eq 1 ] || fail "a missing image exited with $code, not 1"
echo "ok"
