#!/usr/bin/env bash
# A start-up that cannot finish (an asset missing or spoiled, no video driver) writes exactly
# one error log line and then the exit line, and ends with status 1; the exit line is coloured
# only where the colour rules say so.
set -u
. "$(dirname "$0")/lib.sh"
e2e_init "$1" "$2"

expect_failure() {  # description; the folder is prepared by the caller; extra env arguments
  local what="$1"
  shift
  e2e_start_game "$dir" "$@"
  e2e_wait_exit 20
  [ "$E2E_STATUS" = 1 ] || fail "$what: status $E2E_STATUS, not 1"
  local lines
  lines="$(wc -l <"$E2E_STDERR")"
  [ "$lines" = 2 ] || fail "$what: $lines lines on standard error, not 2"
  [ "$(tail -n 1 "$E2E_STDERR")" = "error: SdlError" ] || fail "$what: the last line is not the exit line"
  grep -q '^ERROR: ' "$E2E_STDERR" || fail "$what: no SDL error log line"
  echo "$what: ok"
}

dir="$(e2e_assets_dir)"; rm "$dir/assets/spritesheet.png"
expect_failure "no sprite sheet"
dir="$(e2e_assets_dir)"; rm "$dir/assets/Pellorn-Regular.ttf"
expect_failure "no font"
dir="$(e2e_assets_dir)"; echo "not a picture" >"$dir/assets/spritesheet.png"
expect_failure "a sprite sheet that is not a PNG"
dir="$(e2e_assets_dir)"; head -c 2000 "$E2E_ROOT/assets/Pellorn-Regular.ttf" >"$dir/assets/Pellorn-Regular.ttf"
expect_failure "a truncated font"
dir="$(e2e_assets_dir)"
expect_failure "a video driver that does not exist" SDL_VIDEO_DRIVER=no-such-driver

# The exit line's colouring, byte for byte: ESC[31m ESC[1m "error" ESC[0m ESC[2m ESC[1m ": " ESC[0m.
coloured=$'\e[31m\e[1merror\e[0m\e[2m\e[1m: \e[0mSdlError'
dir="$(e2e_assets_dir)"; rm "$dir/assets/spritesheet.png"
exit_line() {  # runs the game in $dir with the given environment; prints its last stderr line
  (cd "$dir" && env "$@" "$E2E_GAME" 2>&1 >/dev/null | tail -n 1)
}
on_terminal() {  # the same on a pseudo-terminal, through script(1)
  (cd "$dir" && env "$@" script -qec "$E2E_GAME" /dev/null </dev/null | tr -d '\r' | tail -n 1)
}
[ "$(exit_line)" = "error: SdlError" ] || fail "a pipe got colour"
[ "$(exit_line CLICOLOR_FORCE=1)" = "$coloured" ] || fail "CLICOLOR_FORCE gave no colour"
[ "$(exit_line NO_COLOR=1 CLICOLOR_FORCE=1)" = "error: SdlError" ] || fail "NO_COLOR did not win"
[ "$(on_terminal TERM=xterm)" = "$coloured" ] || fail "a terminal got no colour: $(on_terminal TERM=xterm | od -c | head)"
[ "$(on_terminal TERM=xterm NO_COLOR=1)" = "error: SdlError" ] || fail "NO_COLOR on a terminal gave colour"
echo "exit line colouring: ok"
