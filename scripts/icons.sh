#!/usr/bin/env bash
# Renders the program's icon (app/data/heatpilot.svg) to the PNG sizes that the install and the window
# use, and to the Windows icon. Run after changing the drawing; needs rsvg-convert (Debian librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../app/data"
command -v rsvg-convert >/dev/null || { echo "icons.sh: rsvg-convert missing (Debian librsvg2-bin)" >&2; exit 1; }
mkdir -p png
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" heatpilot.svg -o "png/heatpilot-$size.png"
done

# The Windows icon (the program file's, the installer's and the Start menu's): the PNGs of the sizes
# Windows shows, stored whole in one .ico, as Windows reads them since Vista.
python3 - 16 24 32 48 64 128 256 <<'END'
import struct, sys
sizes = [int(size) for size in sys.argv[1:]]
images = [open(f"png/heatpilot-{size}.png", "rb").read() for size in sizes]
offset = 6 + 16 * len(images)
entries = b""
for size, data in zip(sizes, images):
    entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
with open("heatpilot.ico", "wb") as ico:
    ico.write(struct.pack("<HHH", 0, 1, len(images)) + entries + b"".join(images))
END
