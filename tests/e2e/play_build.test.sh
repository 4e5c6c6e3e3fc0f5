#!/usr/bin/env bash
# The play command's build in a fresh checkout asks for nothing that only the tests use: in a
# copy of the repository's files, `tools/build.sh game` makes a build folder without the tests,
# whose CMake run never looked for GoogleTest, Google Benchmark or simdjson, and the game is
# built. A build folder that the test command made keeps its tests when the game is rebuilt.
set -u
root="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

copy="$tmp/tolvane"
mkdir "$copy"
(cd "$root" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$copy")
(cd "$copy" && tools/build.sh game) >"$tmp/log" 2>&1 || { cat "$tmp/log" >&2; fail "build.sh game failed"; }
cache="$copy/build/CMakeCache.txt"
[ -x "$copy/build/tolvane" ] || fail "no game was built"
grep -qx 'BUILD_TESTING:BOOL=OFF' "$cache" || fail "the game's new build folder has the tests"
for package in GTest benchmark simdjson; do
  ! grep -q "^${package}_DIR:" "$cache" || fail "the game's build looked for $package"
done
echo "the game alone: ok"

# As the test command leaves it: tests on. The game's build then leaves them on.
cmake -S "$copy" -B "$copy/build" -DBUILD_TESTING=ON >/dev/null || fail "tests could not be turned on"
(cd "$copy" && tools/build.sh game) >"$tmp/log" 2>&1 || { cat "$tmp/log" >&2; fail "build.sh game failed"; }
grep -qx 'BUILD_TESTING:BOOL=ON' "$cache" || fail "the game's build turned the test command's tests off"
echo "the game in the test command's folder: ok"
