# Installs, with apt-get, whatever a build set needs and this machine lacks. Sourced by run.sh and
# test.sh; needs root on a fresh Debian 12 machine.
#   play: the engine, its modules, core.opi, the tools the sample game needs and the sample game
#   test: all of play, and the tests, benchmarks and fuzz targets with the tools they call
orvane_play_packages=(
  g++ cmake ninja-build pkg-config
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libvorbis-dev libogg-dev
  libsdl2-dev libfreetype-dev libfontconfig-dev fonts-ipafont
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  libfluidsynth-dev timgm6mb-soundfont
  libsoxr-dev
  libx11-dev
  zenity
)
orvane_test_packages=(
  "${orvane_play_packages[@]}"
  git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libjpeg-turbo-progs
  xvfb xauth xdotool x11-apps x11-utils jwm openbox
  clang libclang-rt-14-dev
  libpixman-1-dev
  liblua5.4-dev lua5.4
  sox
  libmpg123-dev lame twolame vorbis-tools
  ffmpeg
)

# orvane_install_deps [play|test]: installs the packages of that set (test when none is named).
orvane_install_deps() {
  local set=${1:-test}
  local -n wanted="orvane_${set}_packages"
  local missing=()
  local p
  for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

orvane_jobs() {
  nproc 2>/dev/null || echo 2
}
