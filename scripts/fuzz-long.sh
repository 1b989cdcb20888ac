#!/usr/bin/env bash
# Long fuzzing outside CI: builds the "fuzz" preset and runs every fuzz
# target for MINUTES (default 10) each, as many at once as there are cores,
# then prints inputs run, inputs per second, coverage and findings per
# target. Findings (crash-*, leak-*, timeout-*, oom-* files) stay in
# build/fuzz-long/<target>/artifacts: fix each, then add the input to
# fuzz/regressions/<target>/ so that the normal test run replays it.
#
#   scripts/fuzz-long.sh [MINUTES] [TARGET...]     (TARGET: headers, imports, ...)
#
# Environment: TORV_BUILD_ROOT (default build/), TORV_CORPUS_DIR (real PE
# files to cut seeds from; default build/corpus when present), TORV_JOBS
# (parallel runs; default nproc), TORV_FUZZ_SEED.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
minutes=${1:-10}
[ $# -gt 0 ] && shift
if ! [[ $minutes =~ ^[0-9]+$ ]] || [ "$minutes" -lt 1 ]; then
  echo "usage: scripts/fuzz-long.sh [MINUTES (1 or more)] [TARGET...]" >&2
  exit 2
fi
build_root=${TORV_BUILD_ROOT:-$repo/build}
jobs=${TORV_JOBS:-$(nproc)}
if [ -z "${TORV_CORPUS_DIR:-}" ] && [ -d "$repo/build/corpus" ]; then export TORV_CORPUS_DIR="$repo/build/corpus"; fi

cmake --preset fuzz -B "$build_root/fuzz" >/dev/null
cmake --build "$build_root/fuzz" -j"$jobs" --target torv_fuzz_all
exec bash "$repo/scripts/fuzz-run.sh" "$build_root/fuzz" "$build_root/fuzz-long" $((minutes * 60)) "$jobs" "$@"
