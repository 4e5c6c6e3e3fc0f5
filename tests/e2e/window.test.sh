#!/usr/bin/env bash
# The game started from a folder with its assets opens a full-screen window titled "Tolvane",
# shows the 640 x 360 frame scaled and letterboxed, and closing the window ends it with status 0
# and nothing on standard error.
set -u
. "$(dirname "$0")/lib.sh"
E2E_SCREEN=1280x800x24 e2e_init "$1" "$2"

dir="$(e2e_assets_dir)"
e2e_start_game "$dir"
e2e_wait_window
[ "$(xdotool getwindowname "$E2E_WINDOW")" = "Tolvane" ] || fail "the window is not titled Tolvane"
geometry="$(xdotool getwindowgeometry "$E2E_WINDOW" | grep Geometry)"
[ "$geometry" = "  Geometry: 1280x720" ] || fail "the window is not 1280 x 720 ($geometry)"
# Made taller than 16:9, the window shows the frame letterboxed with bars above and below.
xdotool windowsize "$E2E_WINDOW" 1280 800
xdotool windowmove "$E2E_WINDOW" 0 0
sleep 0.5
shot="$E2E_TMP/window.png"
e2e_screenshot "$shot"
[ -n "${E2E_KEEP_SHOTS:-}" ] && cp "$shot" "$E2E_KEEP_SHOTS/window.png"

# The frame is scaled by 2 into 1280 x 720, centred: bars of 40 pixels above and below it.
inside="$(e2e_pixel "$shot" 40 700)"
[ "$inside" = "170,58,71" ] || fail "the frame's clear colour is not shown inside the frame (got $inside)"
for y in 5 795; do
  bar="$(e2e_pixel "$shot" 640 "$y")"
  [ "$bar" != "170,58,71" ] || fail "no letterbox bar at y $y"
done
edge_in="$(e2e_pixel "$shot" 40 41)"
edge_out="$(e2e_pixel "$shot" 40 38)"
[ "$edge_in" = "170,58,71" ] && [ "$edge_out" != "170,58,71" ] ||
  fail "the frame does not start at y 40 (row 38: $edge_out, row 41: $edge_in)"

"$E2E_CLOSE_WINDOW" "$E2E_WINDOW"
e2e_wait_exit 10
[ "$E2E_STATUS" = 0 ] || fail "closing the window gave status $E2E_STATUS"
[ ! -s "$E2E_STDERR" ] || fail "the game wrote to standard error"
echo "window: ok"
