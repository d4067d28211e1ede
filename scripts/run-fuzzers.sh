#!/usr/bin/env bash
# Runs every fuzz target of a TWINSIFT_FUZZ build folder for the given number of seconds each.
# Usage: run-fuzzers.sh BUILD_DIR SECONDS
#
# Each target starts from its committed seeds in fuzz/corpus/<target>/, which it only reads; what
# it finds goes to BUILD_DIR/fuzz-corpus/<target>/ (kept for the next run), a crashing input to
# BUILD_DIR/fuzz-artifacts/<target>/ and the full output to BUILD_DIR/fuzz-logs/<target>.log.
set -euo pipefail

build_dir=$(cd "$1" && pwd)
seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)

targets_file="$build_dir/fuzz/targets.txt"
[ -f "$targets_file" ] || { echo "run-fuzzers: no $targets_file; configure with -DTWINSIFT_FUZZ=ON" >&2; exit 1; }

passed=0
failed=0
while read -r target; do
  [ -n "$target" ] || continue
  seeds="$root/fuzz/corpus/$target"
  [ -d "$seeds" ] || { echo "run-fuzzers: $target has no seeds in $seeds" >&2; exit 1; }
  found="$build_dir/fuzz-corpus/$target"
  artifacts="$build_dir/fuzz-artifacts/$target"
  log="$build_dir/fuzz-logs/$target.log"
  mkdir -p "$found" "$artifacts" "$(dirname "$log")"

  echo "fuzz: $target for ${seconds}s"
  if "$build_dir/fuzz/$target" "$found" "$seeds" -max_total_time="$seconds" -timeout=10 \
      -artifact_prefix="$artifacts/" -print_final_stats=1 >"$log" 2>&1; then
    passed=$((passed + 1))
    grep -E '^(Done|stat::number_of_executed_units)' "$log" || tail -n 2 "$log"
  else
    failed=$((failed + 1))
    tail -n 80 "$log"
    echo "fuzz: $target FAILED; the input is in $artifacts, the whole output in $log"
  fi
done <"$targets_file"

echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
