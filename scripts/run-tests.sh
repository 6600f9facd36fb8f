#!/usr/bin/env bash
# Installs what is missing, builds Pelvane with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs every test, then builds the fuzz targets
# with clang and runs each for a bounded time (FUZZ_SECONDS, default 30)
# over its seed corpus and every input that once crashed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash scripts/setup-debian.sh

jobs=$(nproc)
build=${PELVANE_TEST_BUILD:-build/test}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELVANE_SANITIZE=ON >/dev/null
ninja -C "$build" -j "$jobs"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600

fuzzbuild=${PELVANE_FUZZ_BUILD:-build/fuzz}
cmake -S . -B "$fuzzbuild" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELVANE_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPELVANE_TESTS=OFF -DPELVANE_BENCH=OFF >/dev/null
ninja -C "$fuzzbuild" -j "$jobs"
seconds=${FUZZ_SECONDS:-30}
for target in "$fuzzbuild"/bin/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus=fuzz/corpus/$name
  mkdir -p "$corpus"
  work=$(mktemp -d)
  if [ -d "fuzz/regressions/$name" ] && [ -n "$(ls -A "fuzz/regressions/$name")" ]; then
    # Every input that once crashed must run clean.
    "$target" "fuzz/regressions/$name"/* >/dev/null 2>&1 || { echo "fuzz regression failed: $name"; "$target" "fuzz/regressions/$name"/*; exit 1; }
  fi
  echo "fuzzing $name for ${seconds}s"
  QT_QPA_PLATFORM=offscreen "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -artifact_prefix="$work/" "$work" "$corpus" >"$work/log" 2>&1 || {
      tail -40 "$work/log"; echo "fuzz target $name found a crash; input kept in $work"; exit 1; }
  rm -rf "$work"
done
echo "all tests and fuzz runs passed"
