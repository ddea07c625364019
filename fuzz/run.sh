#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ and runs each over its corpus for SECONDS
# (default 60): fuzz/run.sh [SECONDS] [TARGET...]. Inputs it finds go to build-fuzz/found/<target>/,
# a crash to build-fuzz/crashes/; the corpus in the repository is only read.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
scripts/ensure-deps.sh
CC=clang CXX=clang++ cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < <(ls fuzz/corpus)
fi
cmake --build build-fuzz --target "${targets[@]}"
mkdir -p build-fuzz/crashes
failed=()
for target in "${targets[@]}"; do
  echo "== $target: ${seconds} s"
  mkdir -p "build-fuzz/found/$target"
  # The fuzzer's figures in one stream with its heading, so each target's stand under its own.
  if ! "build-fuzz/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/crashes/$target-" "build-fuzz/found/$target" "fuzz/corpus/$target" 2>&1 |
    { grep -v -E '^(#[0-9]+|"|INFO:)' || true; }; then
    failed+=("$target")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzzing found faults in: ${failed[*]} (inputs in build-fuzz/crashes/)" >&2
  exit 1
fi
