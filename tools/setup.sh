#!/usr/bin/env bash
# Brings a fresh Debian 12 machine to the point where the game builds: the Debian packages it
# needs, and SDL3 with SDL3_ttf when the system has no usable ones. Debian 12 ships neither, so
# they are built once from Debian's stable source packages into a cache outside the checkout,
# which later builds and CI reuse. Idempotent: a second run installs and builds nothing.
# `setup.sh game` installs only what building and running the game takes; `setup.sh all` (the
# default) adds the test tool-chain. Prints the CMake prefix to use (empty when the system's own
# SDL3 will do) as its last line.
set -euo pipefail

what="${1:-all}"
cache_root="${TOLVANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tolvane}"
sdl_prefix="$cache_root/sdl3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# The game and the SDL3 build from source: compiler, build tools, apt-get source's unpacker, the
# libraries SDL3_ttf brings, and the X11 and GL headers that SDL's video needs.
game_packages=(
  cmake ninja-build g++ pkg-config dpkg-dev
  libpng-dev libfreetype-dev libharfbuzz-dev zlib1g-dev
  libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxi-dev libxss-dev
  libxfixes-dev libxtst-dev libgl-dev libegl-dev
)
# The tests on top: the sanitized clang build, the test and benchmark libraries, the number
# oracle, the benchmark peers, and the end-to-end tests' display, keys and screenshots.
test_packages=(
  clang libclang-rt-14-dev
  googletest libgtest-dev libbenchmark-dev libquadmath0
  rapidjson-dev libsimdjson-dev
  xvfb xdotool imagemagick x11-utils
)

case "$what" in
  game) packages=("${game_packages[@]}") ;;
  all) packages=("${game_packages[@]}" "${test_packages[@]}") ;;
  *) printf 'setup: unknown set "%s" (game or all)\n' "$what" >&2; exit 2 ;;
esac

log() { printf 'setup: %s\n' "$*" >&2; }

install_missing_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  if ! $sudo apt-get install -y --no-install-recommends "${missing[@]}" >&2; then
    $sudo apt-get update >&2
    $sudo apt-get install -y --no-install-recommends "${missing[@]}" >&2
  fi
}

# Asks CMake whether SDL3 and SDL3_ttf (>= 3.2) can be found with the given prefix path.
sdl_found_with() {
  local probe
  probe="$(mktemp -d)"
  cat >"$probe/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(probe LANGUAGES C)
find_package(SDL3 3.2 CONFIG REQUIRED)
find_package(SDL3_ttf 3.2 CONFIG REQUIRED)
EOF
  local ok=0
  cmake -S "$probe" -B "$probe/b" -DCMAKE_PREFIX_PATH="$1" >/dev/null 2>&1 || ok=1
  rm -rf "$probe"
  return $ok
}

# The archive's URI as the system's own apt sources name it, so that no host is written here.
debian_archive_uri() {
  local uri=""
  if compgen -G "/etc/apt/sources.list.d/*.sources" >/dev/null; then
    uri="$(awk '
      /^URIs:/ { u = $2 }
      /^Suites:/ { for (i = 2; i <= NF; i++) if ($i !~ /-/) s = 1 }
      /^$/ { if (u != "" && s) { print u; exit } u = ""; s = 0 }
      END { if (u != "" && s) print u }' /etc/apt/sources.list.d/*.sources | head -n 1)"
  fi
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri="$(awk '$1 == "deb" && $3 !~ /-/ { for (i = 2; i <= NF; i++) if ($i ~ /:\/\//) { print $i; exit } }' /etc/apt/sources.list)"
  fi
  [ -n "$uri" ] || { log "no Debian archive found in the system's apt sources"; return 1; }
  printf '%s\n' "$uri"
}

build_sdl_from_debian_sources() {
  local work="$cache_root/src" apt="$cache_root/apt"
  rm -rf "$work" "$sdl_prefix"
  mkdir -p "$work" "$apt/lists/partial" "$apt/cache/archives/partial"
  local uri
  uri="$(debian_archive_uri)"
  printf 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s stable main\n' "$uri" >"$apt/sources.list"
  local opts=(-o "Dir::Etc::sourcelist=$apt/sources.list" -o "Dir::Etc::sourceparts=-"
    -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o "APT::Sandbox::User=root")
  log "fetching the libsdl3 and libsdl3-ttf source packages of Debian stable"
  apt-get "${opts[@]}" update >&2
  (cd "$work" && apt-get "${opts[@]}" source --only-source libsdl3/stable libsdl3-ttf/stable >&2)
  local sdl_src ttf_src
  sdl_src="$(find "$work" -maxdepth 1 -type d -name 'libsdl3-3.*' | head -n 1)"
  ttf_src="$(find "$work" -maxdepth 1 -type d -name 'libsdl3-ttf-3.*' | head -n 1)"
  [ -n "$sdl_src" ] && [ -n "$ttf_src" ] || { log "the source packages did not unpack"; return 1; }

  log "building $(basename "$sdl_src")"
  cmake -S "$sdl_src" -B "$work/build-sdl" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$sdl_prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF -DSDL_WAYLAND=OFF -DSDL_STATIC=OFF >&2
  cmake --build "$work/build-sdl" >&2
  cmake --install "$work/build-sdl" >&2

  log "building $(basename "$ttf_src")"
  cmake -S "$ttf_src" -B "$work/build-ttf" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$sdl_prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DCMAKE_PREFIX_PATH="$sdl_prefix" \
    -DSDLTTF_VENDORED=OFF -DSDLTTF_HARFBUZZ=ON -DSDLTTF_PLUTOSVG=OFF -DSDLTTF_SAMPLES=OFF >&2
  cmake --build "$work/build-ttf" >&2
  cmake --install "$work/build-ttf" >&2

  # Only a finished install is trusted, so an interrupted build is redone.
  touch "$sdl_prefix/.complete"
  rm -rf "$work"
}

install_missing_packages
if sdl_found_with ""; then
  echo ""
elif [ -f "$sdl_prefix/.complete" ] && sdl_found_with "$sdl_prefix"; then
  echo "$sdl_prefix"
else
  build_sdl_from_debian_sources
  sdl_found_with "$sdl_prefix" || { log "SDL3 was built but CMake cannot find it in $sdl_prefix"; exit 1; }
  echo "$sdl_prefix"
fi
