#!/bin/sh
# Runs the engine program headless in a scratch copy: on the sample script (exit 0, the thirteen
# unit lines in order), on an image appended to a copy of the program itself, then on a table of
# runs that go wrong, each with its exit status, its stderr line (naming the file) and its log
# line: no image, a missing image, a folder, an empty, foreign and truncated image, a run-time
# error, an unknown option and an argument after the image (exit 2, nothing started), the game
# without its plug-in, without its data and with a damaged definition (the data file named), the
# title with a damaged save, two copies of the game and two copies of a script that claims its
# name at once; a runtime folder for the lock that is not the user's own or cannot be written
# (passed over, one log line); under SDL without a sound device; with a bad input script (stopped
# before the run, exit 2). --help and --version answer on stdout.
# Usage: orvane_run_test.sh BIN_DIR SAMPLE_IMAGE WORK_DIR [GAME_DIR]
set -eu
bin=$1
sample=$2
work=$3
game=${4:-}
rm -rf "$work"
mkdir -p "$work"
cp "$bin/orvane" "$bin/libplatform.so" "$bin/libplatform_sdl.so" "$work/"
cd "$work"
work=$PWD
export ORVANE_BACKEND=headless

expected="Window Draw Midi Time Input Text Sound Movie File Net Event Plugin VM"
units() {
  grep -o '\[Orvane\] initialized [A-Za-z]* unit\.' "$1" | sed 's/.*initialized \([A-Za-z]*\) unit\./\1/' | tr '\n' ' ' |
    sed 's/ $//'
}

# Waits until the copy PID has claimed its name: a lock file in the runtime folder DIR.
claimed() {
  tries=0
  while [ -z "$(ls "$1")" ]; do
    tries=$((tries + 1))
    [ $tries -lt 200 ] || { echo "$3 never claimed its name"; kill "$2"; exit 1; }
    sleep 0.05
  done
}

./orvane "$sample" >out.txt 2>err.txt || { echo "orvane failed: $?"; cat err.txt; exit 1; }
[ "$(units orvane.log)" = "$expected" ] || { echo "unit lines: $(units orvane.log)"; exit 1; }
grep -q "^Orvane Debug Log(" orvane.log || { echo "no log header"; exit 1; }

# The image behind the program: its length as a little-endian u32, then the image.
len=$(stat -c %s "$sample")
cp orvane game
printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $((len & 255)) $((len >> 8 & 255)) $((len >> 16 & 255)) $((len >> 24 & 255)))" >>game
cat "$sample" >>game
./game /no/such/image.mei >out.txt 2>err.txt || { echo "appended image failed"; cat err.txt; exit 1; }
[ "$(units game.log)" = "$expected" ] || { echo "appended unit lines: $(units game.log)"; exit 1; }

# The runs that go wrong.
mkdir folder
: >empty.mei
printf '#!/bin/sh\necho not an image\n' >foreign.mei
head -c 40 "$sample" >truncated.mei
printf '.globals 2\n.file "runtime_error.asm"\n.method main\n.export 0\n  .line 5\n  OpSetString g1, "nosuch"\n  .builtin 225, g1\n  OpHalt\n' >runtime_error.asm
"$bin/meiasm" runtime_error.asm runtime_error.mei
if [ -n "$game" ]; then
  mkdir nocore nodata
  cp "$game/game.mei" nocore/
  cp "$game/game.mei" "$game/core.opi" nodata/
  cp -r "$game" damaged
  echo "not a definition" >damaged/sys/logo.spr
fi

failures=0
# check NAME STATUS STDERR_TEXT LOG_TEXT -- ARGS...: runs ./orvane ARGS, then compares.
check() {
  name=$1 status=$2 err_text=$3 log_text=$4
  shift 5
  rm -f orvane.log
  code=0
  timeout 60 ./orvane "$@" >out.txt 2>err.txt || code=$?
  if [ "$code" != "$status" ]; then
    echo "$name: exit $code, expected $status"; cat err.txt; failures=$((failures + 1)); return
  fi
  if ! grep -qF -- "$err_text" err.txt; then
    echo "$name: stderr lacks: $err_text"; cat err.txt; failures=$((failures + 1)); return
  fi
  if [ -n "$log_text" ] && ! grep -qF -- "$log_text" orvane.log; then
    echo "$name: log lacks: $log_text"; cat orvane.log; failures=$((failures + 1))
  fi
}
#     name          status stderr line                                                     log line
check "no argument" 1 "orvane: no script image given (usage: orvane IMAGE.mei)" \
  "[Orvane] start-up failed: no script image given" --
check "missing" 1 "orvane: $work/missing.mei: cannot open (No such file or directory)" \
  "[Orvane] start-up failed: $work/missing.mei: cannot open" -- "$work/missing.mei"
check "folder" 1 "orvane: $work/folder: not a regular file" \
  "[Orvane] start-up failed: $work/folder: not a regular file" -- "$work/folder"
check "empty" 1 "orvane: $work/empty.mei: not a script image (the file is empty)" \
  "[Orvane] start-up failed: $work/empty.mei: not a script image" -- "$work/empty.mei"
check "foreign" 1 "orvane: $work/foreign.mei: not a script image" \
  "[Orvane] start-up failed: $work/foreign.mei: not a script image" -- "$work/foreign.mei"
check "truncated" 1 "orvane: $work/truncated.mei: damaged script image: " \
  "[Orvane] start-up failed: $work/truncated.mei: damaged script image: " -- "$work/truncated.mei"
check "run-time error" 3 "[実行エラー] プラグイン関数が見つかりません。" "" -- "$work/runtime_error.mei"
grep -qF "runtime_error.asm内の5行目で発生" err.txt || { echo "run-time error: no source line"; cat err.txt; exit 1; }
# A command line with what the program does not understand starts nothing: the usage line and
# what was not understood go to stderr.
check "unknown option" 2 'orvane: unknown option "--fullscreen"' "" -- --fullscreen "$sample"
for args in "--fullscreen $sample" "$sample --fullscreen" "$sample extra" "-x"; do
  rm -f orvane.log
  code=0
  # shellcheck disable=SC2086
  ./orvane $args >out.txt 2>err.txt || code=$?
  [ "$code" = 2 ] || { echo "$args: exit $code"; cat err.txt; exit 1; }
  [ "$(sed -n 2p err.txt)" = "Usage: orvane [IMAGE.mei] (--help for more)" ] || { echo "$args: no usage line"; cat err.txt; exit 1; }
  [ ! -f orvane.log ] && [ ! -s out.txt ] || { echo "$args: the run started"; exit 1; }
done
check "extra argument" 2 "orvane: one image only: \"extra\" follows \"$sample\"" "" -- "$sample" extra
if [ -n "$game" ]; then
  check "no plug-in" 3 "[実行エラー] プラグインを読み込めません。" \
    "Plugin: can't find $work/nocore/core.opi. (no such file)" -- "$work/nocore/game.mei"
  # Without its data the game names the first file it cannot read.
  check "no game data" 4 'ワイプ "sys/wipe_bg" が読み込めません。' "" -- "$work/nodata/game.mei"
  # A damaged definition: the box keeps its text and names the data file; the log has both.
  check "damaged definition" 4 'データファイル "sys/logo.spr"' "" -- "$work/damaged/game.mei"
  grep -qF "の一行目に@sprite定義文が必要です" err.txt || { echo "damaged definition:"; cat err.txt; exit 1; }
  iconv -f CP932 -t UTF-8 orvane.log | grep -qF 'データファイル "sys/logo.spr"' || { echo "damaged definition: not in the log"; exit 1; }

  # The title with no save, a save whose item fails its checks, and a good save: the damaged one
  # is no save (the same title, one log line), the good one shows the load button.
  mkdir -p caps
  printf 'virtual-clock\ncapture-folder caps\n6720 capture title.ppm\n6800 close\n' >title.txt
  for save in none damaged good; do
    rm -f derora.sav
    case $save in
      damaged) printf '[save]\r\npt_scn=scn/maid\r\npt_target=start:\r\npt_item=99999 \r\n' >derora.sav ;;
      good) printf '[save]\r\npt_scn=scn/maid\r\npt_target=start:\r\npt_item=0 \r\n' >derora.sav ;;
    esac
    ORVANE_INPUT_SCRIPT=$PWD/title.txt check "title, save $save" 0 "" "" -- "$game/game.mei"
    mv caps/title.ppm "title_$save.ppm" || { echo "title, save $save: no capture"; exit 1; }
    refused=$(grep -c "fails its checks" orvane.log || true)
    [ "$refused" = "$([ $save = damaged ] && echo 1 || echo 0)" ] || { echo "title, save $save: $refused log lines"; exit 1; }
  done
  # Two copies of the game: the second is told another runs and ends at once with the failed
  # start's status; the first plays on to its own end; the lock goes with it.
  mkdir -m 700 run
  printf '12000 close\n' >long.txt
  XDG_RUNTIME_DIR=$PWD/run ORVANE_INPUT_SCRIPT=$PWD/long.txt ./orvane "$game/game.mei" >first_out.txt 2>first_err.txt &
  first=$!
  claimed run $first "the first copy"
  code=0
  XDG_RUNTIME_DIR=$PWD/run timeout 10 ./orvane "$game/game.mei" >out.txt 2>err.txt || code=$?
  [ "$code" = 1 ] || { echo "second copy: exit $code"; cat err.txt; kill $first; exit 1; }
  grep -qF "プログラムはすでに起動されています" err.txt || { echo "second copy:"; cat err.txt; kill $first; exit 1; }
  kill -0 $first 2>/dev/null || { echo "the first copy ended with the second"; exit 1; }
  code=0
  wait $first || code=$?
  [ "$code" = 0 ] || { echo "first copy: exit $code"; cat first_err.txt; exit 1; }
  [ -z "$(ls run)" ] || { echo "the lock stays: $(ls run)"; exit 1; }
  cmp -s title_none.ppm title_damaged.ppm || { echo "a damaged save changed the title"; exit 1; }
  ! cmp -s title_none.ppm title_good.ppm || { echo "a good save left the title without its load button"; exit 1; }
fi
# A script that claims its name (CheckSystemName) and waits for the close. A second copy is told
# another runs and ends with the status of a failed start while the first plays on; once the
# first is gone (ended here without waiting for its close), the name is free again.
printf '.globals 3\n.method main\n.export 0\n  OpSetString g1, "orvane_run_test"\n  .builtin 212, g1\n  OpSetInt g2, -1\nwait:  .builtin 65, g2\n  OpJump wait\n' >claim.asm
"$bin/meiasm" claim.asm claim.mei
mkdir -m 700 claims
printf '60000 close\n' >claim_long.txt
XDG_RUNTIME_DIR=$PWD/claims ORVANE_INPUT_SCRIPT=$PWD/claim_long.txt ./orvane claim.mei >first_out.txt 2>first_err.txt &
first=$!
claimed claims $first "the first script"
XDG_RUNTIME_DIR=$PWD/claims check "second copy of a script" 1 "プログラムはすでに起動されています" "" -- "$work/claim.mei"
kill -0 $first 2>/dev/null || { echo "the first script ended with the second"; cat first_err.txt; exit 1; }
kill $first
wait $first || true
XDG_RUNTIME_DIR=$PWD/claims check "a script after the first" 0 "終了しますか" "" -- "$work/claim.mei"

# A runtime folder that other users can write, that belongs to another user (one kept across a
# change of user; root can chown to make one) or that cannot be written (read-only to a user who
# is not root) is passed over for the next folder of the list: the script claims its name and
# runs, and one log line says why.
mkdir -p home xdg_shared
chmod 777 xdg_shared
xdg_rows="xdg_shared:other users can write it"
mkdir -m 500 xdg_other
if [ "$(id -u)" = 0 ]; then
  chown 12345 xdg_other
  xdg_rows="$xdg_rows|xdg_other:belongs to user 12345, not to this user (0)"
else
  xdg_rows="$xdg_rows|xdg_other:cannot be written (Permission denied)"
fi
IFS='|'
for row in $xdg_rows; do
  folder=${row%%:*} reason=${row#*:}
  HOME=$PWD/home XDG_RUNTIME_DIR=$PWD/$folder check "runtime folder $folder" 0 "終了しますか" \
    "[CreateMutex] XDG_RUNTIME_DIR $work/$folder: $reason; the lock files go to the next folder" -- "$work/claim.mei"
  [ "$(grep -c "XDG_RUNTIME_DIR" orvane.log)" = 1 ] || { echo "runtime folder $folder: not one log line"; cat orvane.log; exit 1; }
  [ -z "$(ls -A "$folder")" ] || { echo "runtime folder $folder: used: $(ls -A "$folder")"; exit 1; }
done
unset IFS

# A failed start shows both start-up boxes with their fixed texts; the reason follows the first.
check "missing, boxes" 1 "[Orvane] 実行ファイルを開けません" "" -- "$work/missing.mei"
grep -qF "[Orvane] 起動できませんでした。" err.txt || { echo "missing second box"; cat err.txt; exit 1; }
[ "$failures" = 0 ] || exit 1

# A sound device SDL cannot open: one line on stderr and in the log names the null sink and SDL's
# reason; the device line of the log tells the null sink; the run goes on to its end.
code=0
# (SDL keeps allocations of its own to the end: leaks are not looked for in this run.)
ORVANE_BACKEND=sdl SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=nosuch ASAN_OPTIONS=detect_leaks=0 \
  ./orvane "$sample" >out.txt 2>err.txt || code=$?
[ "$code" = 0 ] || { echo "no sound device: exit $code"; cat err.txt; exit 1; }
line="[Mixer] no audio device opens: sound goes to the null sink (SDL's audio does not start: "
[ "$(grep -cF "$line" err.txt)" = 1 ] || { echo "no sound device: stderr:"; cat err.txt; exit 1; }
grep -qF "$line" orvane.log || { echo "no sound device: not in the log"; cat orvane.log; exit 1; }
grep -qF 'driver "orvane-mixer (null sink: no sound is heard)"' orvane.log || { echo "no sound device: device line"; exit 1; }

# The SDL host asked for where no display is served: SDL would fall back to a driver that draws
# into memory only (a game nobody sees); the run stops at once with exit 2 and says why. Like
# every stop with status 2, it begins no log: the one there stays an earlier run's.
echo "an earlier run" >orvane.log
code=0
env -u SDL_VIDEODRIVER ORVANE_BACKEND=sdl DISPLAY=:9999 WAYLAND_DISPLAY= SDL_AUDIODRIVER=dummy \
  ASAN_OPTIONS=detect_leaks=0 ./orvane "$sample" >out.txt 2>err.txt || code=$?
[ "$code" = 2 ] || { echo "no display: exit $code"; cat err.txt; exit 1; }
grep -qF 'orvane: SDL reaches no display (DISPLAY=:9999), only its "offscreen" driver' err.txt ||
  { echo "no display: stderr:"; cat err.txt; exit 1; }
grep -qF "orvane: cannot start host 'sdl'" err.txt || { echo "no display: stderr:"; cat err.txt; exit 1; }
[ "$(cat orvane.log)" = "an earlier run" ] || { echo "no display: the log was rewritten"; cat orvane.log; exit 1; }
code=0
ORVANE_BACKEND=nonesuch ./orvane "$sample" >out.txt 2>err.txt || code=$?
[ "$code" = 2 ] || { echo "unknown host: exit $code"; cat err.txt; exit 1; }
grep -qF "orvane: unknown host 'nonesuch'" err.txt || { echo "unknown host: stderr:"; cat err.txt; exit 1; }
[ "$(cat orvane.log)" = "an earlier run" ] || { echo "unknown host: the log was rewritten"; cat orvane.log; exit 1; }

# A bad input script stops the run before it starts: exit 2, the file and line on stderr, no units.
printf '10 move 5 5\n20 key-down 256\n30 close\n' >bad_input.txt
code=0
ORVANE_INPUT_SCRIPT=$PWD/bad_input.txt ./orvane "$sample" >out.txt 2>err.txt || code=$?
[ "$code" = 2 ] || { echo "bad input script: exit $code"; cat err.txt; exit 1; }
grep -q "bad_input.txt: line 2: expected one DIK code 1..255" err.txt || { echo "bad input script message:"; cat err.txt; exit 1; }
[ "$(cat orvane.log)" = "an earlier run" ] || { echo "bad input script: the log was rewritten"; cat orvane.log; exit 1; }

# --help and --version answer on stdout, start nothing and end with 0.
rm -f orvane.log
./orvane --help >out.txt 2>err.txt || { echo "--help: exit $?"; exit 1; }
grep -q "^Exit status:" out.txt && grep -q "^  4  a fatal error of the game" out.txt || { echo "--help:"; cat out.txt; exit 1; }
# Its statements, read across its line breaks: which host runs when ORVANE_BACKEND is unset, and
# among the starts that fail, a working folder that cannot be read.
help=$(tr -s ' \n' '  ' <out.txt)
for said in "unset, sdl when DISPLAY or WAYLAND_DISPLAY is set, else headless" \
  "a relative image path from a working folder that cannot be read or whose path is too long"; do
  case "$help" in *"$said"*) ;; *) echo "--help does not say: $said"; cat out.txt; exit 1 ;; esac
done
[ ! -s err.txt ] && [ ! -f orvane.log ] || { echo "--help started the engine"; exit 1; }
./orvane --version >out.txt 2>err.txt || { echo "--version: exit $?"; exit 1; }
grep -q "^Orvane Version " out.txt || { echo "--version:"; cat out.txt; exit 1; }
[ ! -s err.txt ] && [ ! -f orvane.log ] || { echo "--version started the engine"; exit 1; }
echo "orvane runs: ok"
