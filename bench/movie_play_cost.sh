#!/usr/bin/env bash
# What the engine spends on a movie played by a script, beside what it spends idle for as long:
# `orvane` headless runs a script that loads a 640 x 480 MPEG-4 clip of 6 s at 25 frames
# (LoadMovie, PlayMovie, then WaitEvent until the movie has ended), and a script that only waits
# (WaitEvent) for 6 s; each is run RUNS times, pinned to CORE, and the process's CPU seconds
# (user + system) of each run are printed with their medians and the difference.
#
#   bench/movie_play_cost.sh [BUILD_DIR] [CORE] [RUNS]
#
# BUILD_DIR defaults to build/release (its bin/ holds orvane and meiasm), CORE to 0, RUNS to 5.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
core=${2:-0}
runs=${3:-5}
bin=$build/bin
[ -d "$bin" ] || bin=$build
engine=$bin/orvane
asm=$bin/meiasm
[ -x "$engine" ] && [ -x "$asm" ] || { echo "movie_play_cost: build orvane and meiasm first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run"
ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=640x480:rate=25:duration=6 -c:v mpeg4 -q:v 3 \
  "$work/clip.avi" >/dev/null 2>&1 || { echo "movie_play_cost: ffmpeg could not make the clip" >&2; exit 2; }
cat >"$work/play.asm" <<'ASM'
.globals 8
.method main
.export 0
        OpSetString g2, "clip.avi"
        .builtin 95, g2            ; LoadMovie
        .builtin 97, g0            ; SetMovie
        OpSetInt g3, 0
        .builtin 98, g3            ; PlayMovie once
        OpSetInt g4, 100
wait:   .builtin 65, g4            ; WaitEvent 100
        .builtin 143               ; IsMoviePlay
        OpJumpIfNonZero g0, wait
        .builtin 64                ; Exit
        OpHalt
ASM
cat >"$work/idle.asm" <<'ASM'
.globals 8
.method main
.export 0
        OpSetInt g4, 100
        OpSetInt g5, 60
wait:   .builtin 65, g4            ; WaitEvent 100
        OpSubConstInt g5, 1
        OpJumpIfNonZero g5, wait
        .builtin 64                ; Exit
        OpHalt
ASM
"$asm" "$work/play.asm" "$work/play.mei"
"$asm" "$work/idle.asm" "$work/idle.mei"

run() {  # script -> "cpu_seconds wall_seconds"
  (cd "$work" && XDG_RUNTIME_DIR=$work/run ORVANE_BACKEND=headless \
    /usr/bin/time -o "$work/time" -f '%U %S %e' taskset -c "$core" "$engine" "$1" >"$work/out" 2>&1) || {
    echo "movie_play_cost: the run of $1 failed:" >&2
    cat "$work/out" >&2
    exit 1
  }
  awk '{ printf "%.2f %.2f\n", $1 + $2, $3 }' "$work/time"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/idle.cpu"
: >"$work/play.cpu"
for ((i = 0; i < runs; i++)); do
  read -r c w < <(run idle.mei)
  echo "$c" >>"$work/idle.cpu"
  echo "idle run $((i + 1)): $c s CPU in $w s"
  read -r c w < <(run play.mei)
  echo "$c" >>"$work/play.cpu"
  echo "play run $((i + 1)): $c s CPU in $w s"
done
idle=$(median <"$work/idle.cpu")
play=$(median <"$work/play.cpu")
awk -v i="$idle" -v p="$play" 'BEGIN {
  printf "median CPU: play %.2f s, idle %.2f s: the movie costs %.2f s beyond idle\n", p, i, p - i
}'
