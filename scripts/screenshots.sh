#!/usr/bin/env bash
# Makes a PNG of every page of the window against the controller simulator under Xvfb, into
# docs/screenshots/ (the README shows them). Builds what it needs into build-release/ (or BUILD=dir).
set -euo pipefail
cd "$(dirname "$0")/.."
here=$(pwd)
scripts/ensure-deps.sh

build=${BUILD:-build-release}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target heatpilot-screenshots km3040-sim

work=$(mktemp -d)
source scripts/simulator.sh
cleanup() {
  stop_simulator
  rm -rf "$work"
}
trap cleanup EXIT

link="$work/km3040-port"
start_simulator "$build/sim/km3040-sim" "$link"

# COM1 on the simulator; every other port at a path that does not exist, so no real device is touched.
{
  printf '[General]\r\nCOM port=1\r\nCOM baud rate=115200\r\nLeft=0\r\nTop=0\r\n[Ports]\r\nCOM1=%s\r\n' "$link"
  for n in $(seq 2 12); do printf 'COM%s=%s/no-such-tty%s\r\n' "$n" "$work" "$n"; done
} >"$work/HeatPilot.INI"

out="$here/docs/screenshots"
mkdir -p "$out"
rm -f "$out"/*.png
LANG=ru_RU.UTF-8 LANGUAGE=ru QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work" \
  xvfb-run -a -s "-screen 0 1920x1080x24" "$build/tools/heatpilot-screenshots" "$work/HeatPilot.INI" "$out"
