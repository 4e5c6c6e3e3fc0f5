#!/usr/bin/env bash
# Sets up the machine (tools/setup.sh) and builds. `build.sh game` builds the game alone in
# build/; `build.sh all` builds everything in build/ (g++) and the sanitized tests and fuzz
# targets in build-sanitize/ (clang with AddressSanitizer and UndefinedBehaviorSanitizer).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root="$PWD"
what="${1:-all}"

# The game alone needs none of the test tool-chain.
packages=all
[ "$what" = game ] && packages=game
prefix="$(tools/setup.sh "$packages" | tail -n 1)"

configure() {  # dir, C compiler, C++ compiler, extra options...
  local dir="$1" cc="$2" cxx="$3"
  shift 3
  # The compilers are chosen once, when the folder is new: changing them later resets the cache.
  local compilers=()
  [ -f "$root/$dir/CMakeCache.txt" ] || compilers=(-DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx")
  cmake -S "$root" -B "$root/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${compilers[@]}" \
    -DCMAKE_PREFIX_PATH="$prefix" -DTOLVANE_WERROR=ON "$@" >/dev/null
}

if [ "$what" = game ]; then
  # A new build folder is made without the tests, which need the test packages. One that the
  # test command made keeps its tests: their packages are installed, and the next test run
  # finds its folder as it left it.
  testing=()
  [ -f "$root/build/CMakeCache.txt" ] || testing=(-DBUILD_TESTING=OFF)
  configure build gcc g++ "${testing[@]}"
  cmake --build build --target tolvane
  exit 0
fi
configure build gcc g++ -DBUILD_TESTING=ON -DTOLVANE_SANITIZED_BUILD="$root/build-sanitize"
cmake --build build
configure build-sanitize clang clang++ -DTOLVANE_SANITIZE=ON -DTOLVANE_FUZZ=ON \
  -DTOLVANE_BENCHMARKS=OFF
cmake --build build-sanitize --target unit_tests
# The fuzz targets are built only when there are any.
if compgen -G "tests/fuzz/*.cpp" >/dev/null; then
  for source in tests/fuzz/*.cpp; do
    cmake --build build-sanitize --target "$(basename "$source" .cpp)"
  done
fi
# The test list of build/ depends on what build-sanitize holds.
configure build gcc g++ -DTOLVANE_SANITIZED_BUILD="$root/build-sanitize"
