#!/usr/bin/env bash
# Played with real key presses: Jump on "Play" starts level 1 ("Starting level 1..." over the
# fading level, then "Level 1"), Escape returns to the menu, a missing first level file and a
# named pipe in its place are reported on standard error while the menu stays, and "quit" ends
# the game with status 0.
set -u
. "$(dirname "$0")/lib.sh"
e2e_init "$1" "$2"

# Pixels of one colour (as rrggbb) inside a region of a screenshot.
count_colour() {  # file, WxH+X+Y, rrggbb
  convert "$1" -crop "$2" +repage txt:- | grep -ci "#$3" || true
}
menu_shown() {  # file: the grey highlight box under the selected entry, in the frame's middle
  [ "$(count_colour "$1" 400x120+440+340 646464)" -gt 100 ]
}
top_left_text() {  # file: white debug-text pixels in the top-left corner (8x8 font, scaled by 2)
  count_colour "$1" 640x16+0+0 ffffff
}
keep() { [ -n "${E2E_KEEP_SHOTS:-}" ] && cp "$1" "$E2E_KEEP_SHOTS/$2"; return 0; }

dir="$(e2e_assets_dir)"
e2e_start_game "$dir"
e2e_wait_window
sleep 0.5
e2e_screenshot "$E2E_TMP/menu.png"
menu_shown "$E2E_TMP/menu.png" || fail "the menu is not shown after the intro"

e2e_press space
sleep 0.3
e2e_screenshot "$E2E_TMP/starting.png"
keep "$E2E_TMP/starting.png" starting.png
starting=$(top_left_text "$E2E_TMP/starting.png")
[ "$starting" -gt 50 ] || fail "no text in the top-left corner while the level starts"
menu_shown "$E2E_TMP/starting.png" && fail "the menu is still shown after Jump on Play"
sleep 2
e2e_screenshot "$E2E_TMP/level.png"
keep "$E2E_TMP/level.png" level.png
playing=$(top_left_text "$E2E_TMP/level.png")
[ "$playing" -gt 20 ] && [ "$playing" -lt "$starting" ] ||
  fail "the top-left text does not turn into the shorter \"Level 1\" ($starting, then $playing pixels)"
# The player's 16 x 16 box sits at the frame's centre, {312, 172}, scaled by 2.
[ "$(count_colour "$E2E_TMP/level.png" 32x32+624+344 aa3a47)" -lt 1024 ] || fail "no player at the centre"

e2e_press Escape
sleep 0.3
e2e_screenshot "$E2E_TMP/back.png"
menu_shown "$E2E_TMP/back.png" || fail "Escape did not return to the menu"

rm "$dir/assets/level1.zon"
e2e_press space
sleep 0.3
e2e_screenshot "$E2E_TMP/still-menu.png"
menu_shown "$E2E_TMP/still-menu.png" || fail "the menu went away although the level could not load"
grep -qx "info: Failed to load level 'assets/level1.zon' with ID 0: error.FileNotFound" "$E2E_STDERR" ||
  fail "no load-failure line"

# A named pipe with no writer in the level file's place reads as an empty file; the game goes on.
mkfifo "$dir/assets/level1.zon"
e2e_press space
sleep 0.3
e2e_screenshot "$E2E_TMP/pipe-menu.png"
menu_shown "$E2E_TMP/pipe-menu.png" || fail "the menu went away after a load from a named pipe"
grep -qx "info: Failed to load level 'assets/level1.zon' with ID 0: error.ParseZon" "$E2E_STDERR" ||
  fail "no load-failure line for the named pipe"

e2e_press Down
e2e_press space
e2e_wait_exit 10
[ "$E2E_STATUS" = 0 ] || fail "quit gave status $E2E_STATUS"
[ "$(wc -l <"$E2E_STDERR")" = 2 ] || fail "more than the two load-failure lines on standard error"
echo "play: ok"
