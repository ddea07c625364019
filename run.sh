#!/usr/bin/env bash
# Installs what is missing, builds optimised into build-release/, starts the controller simulator on a
# pseudo-terminal (build-release/km3040-port), points COM1 of the settings file at it and starts
# HeatPilot. The simulator stops when HeatPilot ends. Extra arguments go to HeatPilot.
set -euo pipefail
cd "$(dirname "$0")"
here=$(pwd)
scripts/ensure-deps.sh

# An optimised build of its own; the tests keep their debug build in build/ (where warnings are errors:
# an optimiser's extra warning does not stop the program from starting here).
build=build-release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHEATPILOT_WERROR=OFF >/dev/null
# The manual as HTML beside them, which F1 opens (the Markdown only where it is missing).
cmake --build "$build" --target HeatPilot heatpilot-cli km3040-sim heatpilot_guide

link="$here/$build/km3040-port"
ini="$here/$build/app/HeatPilot.INI"
# The settings of a debug build from earlier runs come along once.
old_ini="$here/build/app/HeatPilot.INI"
if [ ! -e "$ini" ] && [ -f "$old_ini" ]; then
  cp "$old_ini" "$ini"
fi

source scripts/simulator.sh
trap stop_simulator EXIT
start_simulator "$build/sim/km3040-sim" "$link"

# Sets Key=Value in [Section] of a profile file, keeping every other line, the order and the line ends
# (CRLF for a new file, as the program writes). Sections and keys are matched without regard to case.
set_ini_key() {
  local file=$1 section=$2 key=$3 value=$4 source=/dev/null
  [ -f "$file" ] && source=$file
  awk -v sec="$section" -v key="$key" -v val="$value" '
    function trim(s) { sub(/^[ \t]+/, "", s); sub(/[ \t]+$/, "", s); return s }
    function put(text) { printf "%s%s", text, eol }
    BEGIN { eol = "\r\n"; inside = 0; done = 0 }
    {
      line = $0
      cr = sub(/\r$/, "", line)
      if (NR == 1) eol = cr ? "\r\n" : "\n"
      t = trim(line)
      if (t ~ /^\[.*\]$/) {
        if (inside && !done) { put(key "=" val); done = 1 }
        inside = tolower(trim(substr(t, 2, length(t) - 2))) == tolower(sec)
        put(line)
        next
      }
      eq = index(line, "=")
      if (inside && !done && eq > 0 && tolower(trim(substr(line, 1, eq - 1))) == tolower(key)) {
        put(key "=" val)
        done = 1
        next
      }
      put(line)
    }
    END {
      if (!done) {
        if (!inside) put("[" sec "]")
        put(key "=" val)
      }
    }' "$source" >"$file.tmp"
  mv "$file.tmp" "$file"
}

set_ini_key "$ini" Ports COM1 "$link"
set_ini_key "$ini" General "COM port" 1

# SIGINT or SIGTERM to this script close the window the normal way (the settings file is written);
# the simulator stops when the program has ended.
"$build/app/HeatPilot" "$@" &
app_pid=$!
trap 'kill -TERM "$app_pid" 2>/dev/null || true' INT TERM
status=0
while kill -0 "$app_pid" 2>/dev/null; do
  wait "$app_pid" && status=0 || status=$?
done
exit "$status"
