# Shared helpers of the end-to-end tests: a private Xvfb display, the game started from a
# folder, real key presses held across frames, screenshots and their pixels. Sourced, not run.
# Every test calls e2e_init first; everything it starts is stopped when the test exits.

e2e_init() {  # game binary, repository root
  E2E_GAME="$1"
  E2E_ROOT="$2"
  E2E_TMP="$(mktemp -d)"
  E2E_GAME_PID=""
  E2E_XVFB_PID=""
  E2E_SCREEN="${E2E_SCREEN:-1280x720x24}"
  trap e2e_cleanup EXIT
  e2e_start_xvfb
}

e2e_cleanup() {
  [ -n "$E2E_GAME_PID" ] && kill "$E2E_GAME_PID" 2>/dev/null
  [ -n "$E2E_XVFB_PID" ] && kill "$E2E_XVFB_PID" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$E2E_TMP"
}

fail() {
  echo "FAIL: $*" >&2
  if [ -n "${E2E_STDERR:-}" ] && [ -f "$E2E_STDERR" ]; then
    echo "--- the game's standard error:" >&2
    cat "$E2E_STDERR" >&2
  fi
  exit 1
}

e2e_start_xvfb() {
  local n
  for n in $(seq 100 199); do
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 "$E2E_SCREEN" -nolisten tcp >/dev/null 2>&1 &
    E2E_XVFB_PID=$!
    export DISPLAY=":$n"
    local i
    for i in $(seq 50); do
      xdpyinfo >/dev/null 2>&1 && return 0
      kill -0 "$E2E_XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
  done
  fail "no Xvfb display could be started"
}

# A working folder holding a copy of the repository's assets; tests then remove or spoil files.
e2e_assets_dir() {
  local dir="$E2E_TMP/run"
  rm -rf "$dir"
  mkdir -p "$dir"
  cp -r "$E2E_ROOT/assets" "$dir/assets"
  printf '%s\n' "$dir"
}

e2e_start_game() {  # working folder; extra environment as NAME=VALUE arguments
  local dir="$1"
  shift
  E2E_STDERR="$E2E_TMP/stderr.txt"
  (cd "$dir" && exec env "$@" "$E2E_GAME") 2>"$E2E_STDERR" >/dev/null &
  E2E_GAME_PID=$!
}

e2e_wait_window() {
  local i
  for i in $(seq 100); do
    # The renderer may replace the first window it is given, so only a mapped window that is
    # still there a moment later counts.
    E2E_WINDOW="$(xdotool search --onlyvisible --name '^Tolvane$' 2>/dev/null | tail -n 1)"
    [ -n "$E2E_WINDOW" ] && sleep 0.3
    if [ -n "$E2E_WINDOW" ] && xdotool getwindowname "$E2E_WINDOW" >/dev/null 2>&1; then
      # No window manager runs, so the game's window is given the focus by hand.
      xdotool windowfocus "$E2E_WINDOW" 2>/dev/null
      sleep 0.3
      return 0
    fi
    kill -0 "$E2E_GAME_PID" 2>/dev/null || fail "the game ended before its window appeared"
    sleep 0.1
  done
  fail "no window named Tolvane appeared"
}

# Holds a key for several frames: a key that goes down and up between two frames is not seen.
e2e_press() {  # key name, hold in seconds (default 0.12)
  xdotool keydown "$1"
  sleep "${2:-0.12}"
  xdotool keyup "$1"
  sleep 0.12
}

e2e_screenshot() {  # file
  import -window root "$1"
}

# The colour of one pixel of a screenshot, as "r,g,b".
e2e_pixel() {  # file, x, y
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:
}

# Waits for the game to end and sets E2E_STATUS to its exit status ("timeout" if it goes on).
e2e_wait_exit() {  # timeout in seconds
  local i
  for i in $(seq $(( $1 * 10 ))); do
    if ! kill -0 "$E2E_GAME_PID" 2>/dev/null; then
      wait "$E2E_GAME_PID"
      E2E_STATUS=$?
      E2E_GAME_PID=""
      return 0
    fi
    sleep 0.1
  done
  E2E_STATUS=timeout
}
