#!/usr/bin/env bash
# Renders the program's icon (app/data/heatpilot.svg) to the PNG sizes that the install and the window
# use. Run after changing the drawing; needs rsvg-convert (Debian librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../app/data"
command -v rsvg-convert >/dev/null || { echo "icons.sh: rsvg-convert missing (Debian librsvg2-bin)" >&2; exit 1; }
mkdir -p png
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" heatpilot.svg -o "png/heatpilot-$size.png"
done
