# The start shared by the play tests under a virtual X server, sourced by their scripts with the
# script's own arguments: BIN_DIR GAME_DIR GOLDEN EXIT_X EXIT_Y WORK_DIR XWD_COMPARE, and the
# tools the script needs in xvfb_tools. Sets bin, game, golden, exit_x, exit_y, work and compare,
# defines skip and fail, ends with exit code 77 (ctest: skipped) and the reason when a tool, the
# built game or the golden is missing, and makes the scratch copy of the program folder in work
# (bin/, game/, and its own config/ and runtime/ folders).
set -u
bin=$1
game=$2
golden=$3
exit_x=$4
exit_y=$5
work=$6
compare=$7
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

. "$(dirname "$0")/../support/need_tools.sh"
# shellcheck disable=SC2086
need_tools $xvfb_tools
[ -f "$game/game.mei" ] || skip "the sample game is not built ($game/game.mei is missing)"
[ -f "$golden" ] || skip "the title golden $golden is missing"

rm -rf "$work"
mkdir -p "$work/bin" "$work/game" "$work/config" "$work/runtime" || fail "cannot make $work"
chmod 700 "$work/runtime"
cp "$bin/orvane" "$bin"/libplatform*.so "$work/bin/" || fail "cannot copy the program"
cp -R "$game/." "$work/game/" || fail "cannot copy the game"
