#!/usr/bin/env bash
# Installs what is missing, builds into build/ and runs every test (offscreen Qt).
# SANITIZE=1 ./test.sh builds into build-asan/ with AddressSanitizer and UBSan instead.
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure-deps.sh
build=build
flags=(-DHEATPILOT_WERROR=ON)
if [ "${SANITIZE:-0}" = 1 ]; then
  build=build-asan
  flags+=(-DHEATPILOT_SANITIZE=ON)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug "${flags[@]}" >/dev/null
cmake --build "$build"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure --timeout 300 -j 2
