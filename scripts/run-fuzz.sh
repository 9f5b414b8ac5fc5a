#!/usr/bin/env bash
# Runs every libFuzzer target of BUILD_DIR for SECONDS, at most three at once (JOBS fewer), each
# from its committed seed corpus fuzz/corpus/<target>. New inputs go to BUILD_DIR/corpus/<target>
# (--smoke: a throw-away directory), crashes to BUILD_DIR/artifacts, a log per target to
# BUILD_DIR/logs. Fails when a target fails.
#   scripts/run-fuzz.sh BUILD_DIR SECONDS [JOBS] [--smoke]
set -euo pipefail
build=$(realpath "$1")
seconds=$2
jobs=${3:-3}
smoke=${4:-}
[ "$jobs" -gt 3 ] && jobs=3
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$build/artifacts" "$build/logs"

run_one() {
  local target=$1 corpus
  if [ "$smoke" = --smoke ]; then
    corpus=$(mktemp -d)
  else
    corpus="$build/corpus/$target"
    mkdir -p "$corpus"
  fi
  local log="$build/logs/$target.log"
  if "$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=20 \
      -rss_limit_mb=4096 -artifact_prefix="$build/artifacts/$target-" \
      "$corpus" "$root/fuzz/corpus/$target" >"$log" 2>&1; then
    echo "fuzz $target: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') runs, ok"
    status=0
  else
    echo "fuzz $target: FAILED (see $log)"
    tail -n 40 "$log"
    status=1
  fi
  [ "$smoke" = --smoke ] && rm -rf "$corpus"
  return $status
}
export -f run_one
export build seconds smoke root

targets=$(cd "$root/fuzz/corpus" && ls)
echo "$targets" | xargs -P "$jobs" -I{} bash -c 'run_one {}'
