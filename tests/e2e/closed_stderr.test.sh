#!/usr/bin/env bash
# Standard error on a pipe whose reader has gone: every line the game writes is lost, and the
# game goes on as if it had been written. A level that fails to load is logged into the dead
# pipe and the game still quits from the menu with status 0; a start-up failure (SDL's own
# error line, then the exit line) still ends with status 1, never with a signal.
set -u
. "$(dirname "$0")/lib.sh"
e2e_init "$1" "$2"

# Starts the game in a folder with standard error on a pipe that nobody reads any more.
start_with_dead_stderr() {  # working folder
  local fifo="$E2E_TMP/stderr.fifo"
  rm -f "$fifo"
  mkfifo "$fifo"
  (cd "$1" && exec "$E2E_GAME") 2>"$fifo" >/dev/null &
  E2E_GAME_PID=$!
  # The reader meets the game's open of the pipe, then leaves at once.
  (exec <"$fifo") &
  wait $!
}

dir="$(e2e_assets_dir)"
rm "$dir/assets/level1.zon"
start_with_dead_stderr "$dir"
e2e_wait_window
sleep 0.3
e2e_press space
sleep 0.3
kill -0 "$E2E_GAME_PID" 2>/dev/null || { e2e_wait_exit 1; fail "the failed load's log line ended the game (status $E2E_STATUS)"; }
e2e_press Down
e2e_press space
e2e_wait_exit 10
[ "$E2E_STATUS" = 0 ] || fail "quit gave status $E2E_STATUS, not 0"
echo "a log line into a closed pipe: ok"

dir="$(e2e_assets_dir)"
rm "$dir/assets/spritesheet.png"
start_with_dead_stderr "$dir"
e2e_wait_exit 20
[ "$E2E_STATUS" = 1 ] || fail "a start-up failure with a closed pipe gave status $E2E_STATUS, not 1"
echo "SDL's error line and the exit line into a closed pipe: ok"
