#!/usr/bin/env bash
# The cost of the sample game's whole headless play on the virtual clock, without captures: CPU
# seconds per game second and the peak resident size, once for the play cut at 60 s of game time
# and once for the whole play, so that the growth from 60 s to the end shows. Then the title alone
# with its background animated in two 0-ms cells (anim="2 loop 0"), on the real clock (the virtual
# one skips the waits, so time spent spinning would not show), closed after 5 s and after 20 s:
# the CPU seconds of the difference over its 15 s are the share of a core it costs.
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
mei=$build/samples/game/game.mei
[ -x "$engine" ] && [ -f "$mei" ] || { echo "play_cost: build $engine and the sample game first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run"
grep -v -E '^[0-9]+[[:space:]]+capture|^capture-folder|^trace-files' samples/game/play.txt >"$work/whole.txt"
# The play cut at 60 s: the engine closes the window after the last line.
awk '!/^[0-9]/ || $1 <= 60000' "$work/whole.txt" >"$work/cut.txt"

play() {  # script [game.mei] -> "cpu_seconds game_seconds peak_kb"
  local script=$1 game=${2:-$mei}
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

# The title with 0-ms cells: the sample game's files as links, the title background's sprite
# definition replaced. The scripts only wait, then close the window.
cp -rs "$build/samples/game" "$work/title0"
spr=$work/title0/sys/title_bg.spr
[ -e "$spr" ] || { echo "play_cost: $spr is missing" >&2; exit 2; }
rm "$spr"
printf '@sprite file=title_bg anim="2 loop 0"\n' >"$spr"
printf '5000 close\n' >"$work/title5.txt"
printf '20000 close\n' >"$work/title20.txt"
read -r title5_cpu _ _ < <(play "$work/title5.txt" "$work/title0/game.mei")
read -r title20_cpu _ _ < <(play "$work/title20.txt" "$work/title0/game.mei")
awk -v c="$cpu" -v g="$game" -v p="$peak" -v cp="$cut_peak" -v cg="$cut_game" 'BEGIN {
  printf "whole play: %.2f s CPU for %.1f s of game time: %.3f CPU s per game s\n", c, g, c / g
  printf "peak RSS: %.1f MB at %.0f s, %.1f MB at the end (growth %.1f MB)\n", cp / 1024, cg, p / 1024, (p - cp) / 1024
}'
awk -v a="$title5_cpu" -v b="$title20_cpu" 'BEGIN {
  printf "title with 0-ms cells (real clock): %.2f s CPU at 5 s, %.2f s at 20 s: %.1f %% of a core\n", a, b, 100 * (b - a) / 15
}'
