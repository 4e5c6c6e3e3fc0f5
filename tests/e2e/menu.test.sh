#!/usr/bin/env bash
# The main menu with real key presses: the intro gives way to the menu, Down and Up move the grey
# highlight between "Play" and "quit" and wrap at both ends, and Jump (Space) on "quit" ends the
# game with status 0 and nothing on standard error. Screenshots are 1280 x 720: the frame x 2.
set -u
. "$(dirname "$0")/lib.sh"
e2e_init "$1" "$2"

# The bounding box (WxH+X+Y) of the highlight's grey pixels, or "none".
highlight() {  # file
  local box
  box="$(convert "$1" -fill black +opaque 'rgb(100,100,100)' -format '%@' info: 2>/dev/null)"
  case "$box" in 0x0*|"") echo none ;; *) echo "$box" ;; esac
}
white_in() {  # file, WxH+X+Y: how many white pixels
  convert "$1" -crop "$2" +repage txt:- | grep -ci '#ffffff' || true
}
keep() { [ -n "${E2E_KEEP_SHOTS:-}" ] && cp "$1" "$E2E_KEEP_SHOTS/$2"; return 0; }

dir="$(e2e_assets_dir)"
e2e_start_game "$dir"
e2e_wait_window
sleep 0.3

shot="$E2E_TMP/menu-play.png"
e2e_screenshot "$shot"
keep "$shot" menu-play.png
# "Main Menu" reaches past the fifth character cell (x 80 in the window), "Intro" does not.
[ "$(white_in "$shot" 64x16+80+0)" -gt 10 ] || fail "the intro did not give way to the menu"
play_box="$(highlight "$shot")"
[ "$play_box" != none ] || fail "no highlight in the menu"
IFS='x+' read -r pw ph px py <<<"$play_box"
# "Play": centred, its top edge on the frame's middle row.
[ "$py" = 360 ] || fail "the Play highlight's top is at y $py, not 360 ($play_box)"
[ $((px * 2 + pw)) = 1280 ] || fail "the Play highlight is not centred ($play_box)"
# White text lies on the grey box.
[ "$(white_in "$shot" "$play_box")" -gt 20 ] || fail "no text on the Play highlight"

check_selected() {  # name of the entry expected under the highlight, screenshot name
  local file="$E2E_TMP/$2" box w h x y
  e2e_screenshot "$file"
  keep "$file" "$2"
  box="$(highlight "$file")"
  [ "$box" != none ] || fail "no highlight after $3"
  if [ "$1" = Play ]; then
    [ "$box" = "$play_box" ] || fail "after $3 the highlight is at $box, not on Play ($play_box)"
  else
    IFS='x+' read -r w h x y <<<"$box"
    # "quit" lies directly below "Play", by its own height: its top at 360 + its height.
    [ "$y" = $((360 + h)) ] || fail "after $3 the highlight is at $box, not on quit"
    [ $((x * 2 + w)) = 1280 ] || fail "the quit highlight is not centred ($box)"
  fi
}

e2e_press Down
check_selected quit menu-quit.png "Down"
e2e_press Down
check_selected Play menu-play-again.png "Down on quit (wrap)"
e2e_press Up
check_selected quit menu-quit-again.png "Up on Play (wrap)"
e2e_press Up
check_selected Play menu-play-back.png "Up on quit"
e2e_press Down
check_selected quit menu-quit-last.png "Down"

e2e_press space
e2e_wait_exit 10
[ "$E2E_STATUS" = 0 ] || fail "Jump on quit gave status $E2E_STATUS"
[ ! -s "$E2E_STDERR" ] || fail "the game wrote to standard error"
echo "menu: ok"
