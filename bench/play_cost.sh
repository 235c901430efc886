#!/usr/bin/env bash
# The cost of the sample game's whole headless play on the virtual clock, without captures: CPU
# seconds per game second and the peak resident size, once for the play cut at 60 s of game time
# and once for the whole play, so that the growth from 60 s to the end shows.
#
#   bench/play_cost.sh [BUILD_DIR] [CORE]
#
# BUILD_DIR defaults to build/release; CORE (default 0) is the core the engine is pinned to. The
# play is samples/game/play.txt without its capture and trace lines; the engine runs with its own
# lock-file folder, so that another play on the machine does not count as a second instance.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
core=${2:-0}
engine=$build/bin/orvane
game=$build/samples/game/game.mei
[ -x "$engine" ] && [ -f "$game" ] || { echo "play_cost: build $engine and the sample game first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run"
grep -v -E '^[0-9]+[[:space:]]+capture|^capture-folder|^trace-files' samples/game/play.txt >"$work/whole.txt"
# The play cut at 60 s: the engine closes the window after the last line.
awk '!/^[0-9]/ || $1 <= 60000' "$work/whole.txt" >"$work/cut.txt"

play() {  # script -> "cpu_seconds game_seconds peak_kb"
  local script=$1
  local end
  end=$(awk '/^[0-9]/ { t = $1 } END { print t }' "$script")
  XDG_RUNTIME_DIR=$work/run ORVANE_INPUT_SCRIPT=$script \
    /usr/bin/time -o "$work/time" -f '%U %S %M' taskset -c "$core" "$engine" "$game" >"$work/out" 2>&1 || {
    echo "play_cost: the play of $script failed:" >&2
    cat "$work/out" >&2
    exit 1
  }
  read -r user sys peak <"$work/time"
  echo "$user $sys $end $peak" | awk '{ printf "%.2f %.3f %d\n", $1 + $2, $3 / 1000, $4 }'
}

read -r cut_cpu cut_game cut_peak < <(play "$work/cut.txt")
read -r cpu game peak < <(play "$work/whole.txt")
awk -v c="$cpu" -v g="$game" -v p="$peak" -v cp="$cut_peak" -v cg="$cut_game" 'BEGIN {
  printf "whole play: %.2f s CPU for %.1f s of game time: %.3f CPU s per game s\n", c, g, c / g
  printf "peak RSS: %.1f MB at %.0f s, %.1f MB at the end (growth %.1f MB)\n", cp / 1024, cg, p / 1024, (p - cp) / 1024
}'
