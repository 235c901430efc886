#!/bin/sh
# The engine and the sample game installed in two folders the player cannot write: run 1
# (play.txt) saves into the player's own folder under $XDG_DATA_HOME (default
# ~/.local/share/orvane/<the game's folder>/, so the games one engine runs keep apart),
# with the log beside it (a headless run writes no settings file, there or anywhere); run 2 (play_load.txt) finds the save there and
# resumes; the temporary files of an interrupted save are gone after run 2's start. As root the
# engine runs as the unprivileged user 65534 (root writes through a read-only mode).
# Usage: readonly_play_test.sh BIN_DIR GAME_DIR PLAY_SCRIPT LOAD_SCRIPT
set -eu
bin=$1
game=$2
play=$3
load=$4
work=$(mktemp -d /tmp/orvane_readonly_XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
prog=$work/install
games=$work/courtroom
mkdir "$prog" "$games"
cp "$bin/orvane" "$bin"/libplatform*.so "$prog/"
cp -r "$game"/. "$games/"
chmod -R a-w "$prog" "$games"
home=$work/home
mkdir -p "$home/run" "$home/config"
chmod 700 "$home/run"
cp "$play" "$home/play.txt"
cp "$load" "$home/load.txt"
mkdir "$home/captures"
as_player=""
if [ "$(id -u)" = 0 ]; then
  chown -R 65534:65534 "$home"
  as_player="setpriv --reuid=65534 --regid=65534 --clear-groups"
fi
run() {
  env -i PATH="$PATH" HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/config" \
    ORVANE_BACKEND=headless ORVANE_INPUT_SCRIPT="$home/$1" $as_player "$prog/orvane" "$games/game.mei" \
    >"$work/out.txt" 2>"$work/err.txt"
}
own=$home/.local/share/orvane/courtroom

run play.txt || { echo "run 1: exit $?"; cat "$work/err.txt"; exit 1; }
[ -f "$own/derora.sav" ] || { echo "run 1: no save in $own"; ls -la "$own" "$prog" 2>&1; exit 1; }
grep -q "^pt_scn=" "$own/derora.sav" || { echo "run 1: the save holds no chapter"; exit 1; }
grep -q "^clear=" "$own/derora.sav" || { echo "run 1: the clear count was not kept"; exit 1; }
[ -f "$own/orvane.log" ] || { echo "run 1: no log in $own: $(ls "$own")"; exit 1; }
[ ! -e "$own/orvane.ini" ] || { echo "run 1: the headless run wrote settings into $own"; exit 1; }
for folder in "$prog" "$games"; do
  [ ! -e "$folder/derora.sav" ] && [ ! -e "$folder/orvane.log" ] && [ ! -e "$folder/orvane.ini" ] ||
    { echo "run 1 wrote into $folder"; exit 1; }
done
[ ! -e "$home/.local/share/orvane/install" ] || { echo "run 1 named its folder after the program's"; exit 1; }
if grep -q "セーブできませんでした" "$work/err.txt"; then echo "run 1: a save failed"; exit 1; fi

# An interrupted save left its copy and the copy's temporary file.
cp "$own/derora.sav" "$own/derora.sav.tmp"
cp "$own/derora.sav" "$own/derora.sav.tmp.orvane-tmp.999999999"
[ "$(id -u)" != 0 ] || chown 65534:65534 "$own/derora.sav.tmp" "$own/derora.sav.tmp.orvane-tmp.999999999"
run load.txt || { echo "run 2: exit $?"; cat "$work/err.txt"; exit 1; }
[ ! -e "$own/derora.sav.tmp" ] && [ ! -e "$own/derora.sav.tmp.orvane-tmp.999999999" ] ||
  { echo "run 2: the interrupted save's files stay: $(ls "$own")"; exit 1; }
# Run 2 resumed: the load button was there and its click left the title.
for f in title_load.ppm resume.ppm; do
  [ -f "$home/captures/$f" ] || { echo "run 2: no capture $f"; exit 1; }
done
! cmp -s "$home/captures/title_load.ppm" "$home/captures/resume.ppm" || { echo "run 2: the load did not resume"; exit 1; }
echo "read-only install plays and resumes: ok"
