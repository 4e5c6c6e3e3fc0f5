#!/usr/bin/env bash
# Start-up and idle figures under Xvfb: the median time from exec to the first presented frame
# of the game and of a bare SDL3 program (10 runs each), and the game's CPU per frame while it
# idles in the menu for 600 frames. Usage: measure.sh BUILD_DIR REPO_ROOT
set -euo pipefail
build="$1"
root="$2"
probe="$build/bench/present_probe.so"
Xvfb :191 -screen 0 1280x720x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
export DISPLAY=:191
sleep 1

first_present_ms() {  # program
  local start line
  start=$(date +%s%N)
  line=$(cd "$root" && LD_PRELOAD="$probe" PROBE_FRAMES=1 "$1" 2>/dev/null)
  echo "scale=3; (${line%% *} - $start) / 1000000" | bc
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2 ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2)}'; }

game=$(for i in $(seq 10); do first_present_ms "$build/tolvane"; done | median)
bare=$(for i in $(seq 10); do first_present_ms "$build/bench/bare_window"; done | median)
echo "exec to first present: game ${game} ms, bare SDL3 ${bare} ms, ratio $(echo "scale=2; $game / $bare" | bc)"

# Ten seconds in the menu, counted from the 60th frame so that start-up is left out.
for renderer in "" software; do
  line=$(cd "$root" && SDL_RENDER_DRIVER="$renderer" LD_PRELOAD="$probe" PROBE_FROM=60 PROBE_FRAMES=660 \
    "$build/tolvane" 2>/dev/null)
  read -r _ cpu frames <<<"$line"
  echo "idle CPU (${renderer:-default} renderer): $(echo "scale=4; $cpu / $frames / 1000000" | bc) ms per frame," \
    "$(echo "scale=2; $cpu / $frames * 60 / 10000000" | bc)% of one core at 60 frames per second"
done
