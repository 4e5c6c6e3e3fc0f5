#!/bin/sh
# Makes assets/Pellorn-Regular.ttf: DotGothic16 (Debian's fonts-dotgothic16, SIL OFL 1.1) cut
# down to printable ASCII, the only text the game renders. Hinting goes (the face is drawn on a
# pixel grid, so at 32 points every dot lands on whole pixels anyway), and so do the layout tables
# (only vertical forms and an fi/fl ligature) and the Japanese names; copyright, licence and
# trademark names stay.
# Needs python3-fonttools. Usage: tools/make-font.sh [SOURCE.ttf [OUTPUT.ttf]]
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
source=${1:-/usr/share/fonts/truetype/dotgothic16/DotGothic16-Regular.ttf}
output=${2:-$root/assets/Pellorn-Regular.ttf}
# Debian's fontTools lives in the system Python, which a PATH python3 may not be.
python=${PYTHON:-/usr/bin/python3}

# No timestamp is rewritten, so the same source gives the same bytes.
"$python" -m fontTools.subset "$source" \
  --output-file="$output" \
  --unicodes=U+0020-007E \
  --no-hinting \
  --drop-tables+=vhea,vmtx,gasp,GSUB,GPOS \
  --name-IDs=0,1,2,3,4,5,6,7,13,14 \
  --name-languages=0x0409 \
  --no-recalc-timestamp
