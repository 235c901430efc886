#!/usr/bin/env bash
# Installs what is missing, builds what playing needs (the engine, its modules, core.opi, the tools
# the sample needs and the sample game; no tests, benchmarks or fuzz targets), and plays the bundled
# sample game from its title.
set -euo pipefail
cd "$(dirname "$0")"
source tools/deps.sh
orvane_install_deps play
jobs=$(orvane_jobs)

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVANE_TESTS=OFF -DORVANE_BENCH=OFF -DORVANE_FUZZ=OFF >/dev/null
cmake --build build/release -j "$jobs"

engine=build/release/bin/orvane
# The image by its full path: the plug-in beside it is looked up in the image's folder.
game=$PWD/build/release/samples/game/game.mei
headless=0
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || [ "${ORVANE_BACKEND:-}" = headless ]; then
  headless=1
fi

if [ ! -f "$game" ]; then
  # Without the sample game's sources (samples/game/) the small sample script runs instead: two
  # cooperative tasks, then frames paced until the window closes (headless: closed after 400 ms).
  if [ "$headless" = 1 ]; then
    export ORVANE_INPUT_SCRIPT="${ORVANE_INPUT_SCRIPT:-$PWD/samples/close_soon.txt}"
  fi
  exec "$engine" build/release/samples/sample.mei "$@"
fi

# With a window the player plays; the engine's exit status is the script's (README.md, "Exit
# status"). The save file lands beside the engine program, or in the user's own folder when that
# cannot be written.
if [ "$headless" = 0 ]; then
  exec "$engine" "$game" "$@"
fi

# Without a display the scripted play (samples/game/play.txt, tools/README.md) plays the game from
# the title to its end on the headless host, then says where its captures and the save went. It
# runs from a copy in the build tree, so captures it writes beside itself stay out of the sources.
if [ -z "${ORVANE_INPUT_SCRIPT:-}" ]; then
  mkdir -p build/release/samples/play
  cp samples/game/play.txt build/release/samples/play/play.txt
  export ORVANE_INPUT_SCRIPT="$PWD/build/release/samples/play/play.txt"
fi
# The folder a "capture-folder" line names (relative to the script's folder) must exist.
folder=$(awk '$1 == "capture-folder" { print $2; exit }' "$ORVANE_INPUT_SCRIPT")
if [ -n "$folder" ]; then
  (cd "$(dirname "$ORVANE_INPUT_SCRIPT")" && mkdir -p "$folder")
fi
marker=$(mktemp)
trap 'rm -f "$marker"' EXIT
status=0
"$engine" "$game" "$@" || status=$?
case $status in
  0) meaning="the game ended normally" ;;
  1) meaning="the run did not start" ;;
  2) meaning="a bad command line or environment" ;;
  3) meaning="a run-time error of the script" ;;
  4) meaning="a fatal error of the game" ;;
  *) meaning="the engine did not end on its own" ;;
esac
echo "Scripted play of $ORVANE_INPUT_SCRIPT ended with exit code $status ($meaning)."
captures=$(find "$PWD" -path "$PWD/.git" -prune -o -name '*.ppm' -newer "$marker" -printf '%h\n' 2>/dev/null | sort -u)
if [ -n "$captures" ]; then
  echo "Captures (P6) in: $captures"
else
  echo "Captures: none written."
fi
# The save lies beside the program, or, when the program's folder cannot be written, in the user's
# own folder named after the game's folder (the one holding game.mei) (README.md, "Where the files
# go").
bin_dir="$PWD/$(dirname "$engine")"
save="$bin_dir/derora.sav"
if [ ! -w "$bin_dir" ]; then
  game_name=$(basename "$(dirname "$game")")
  case ${XDG_DATA_HOME:-} in
    /*) save="$XDG_DATA_HOME/orvane/$game_name/derora.sav" ;;
    *) case ${HOME:-} in /*) save="$HOME/.local/share/orvane/$game_name/derora.sav" ;; esac ;;
  esac
fi
if [ -f "$save" ] && [ "$save" -nt "$marker" ]; then
  echo "Save: $save"
else
  echo "Save: none written (it goes to $save)."
fi
exit "$status"
