#!/usr/bin/env bash
# Runs the fuzz targets of a built "fuzz" preset, each for a bounded time,
# and prints one line per target: inputs run, inputs per second, coverage
# and findings. Used by scripts/test-all.sh (a short slice per target) and
# scripts/fuzz-long.sh (long runs on all cores).
#
#   scripts/fuzz-run.sh FUZZ_BUILD_DIR WORK_DIR SECONDS_PER_TARGET PARALLEL [TARGET...]
#
# Each target starts from its regression corpus (fuzz/regressions/<target>)
# plus seeds made by fuzz/make_target_seeds.py (and fuzz/make_seeds.py for
# the open target) from the real files in $TORV_CORPUS_DIR when set. New
# inputs go to WORK_DIR/<target>/corpus, findings to WORK_DIR/<target>/
# artifacts, the log to WORK_DIR/<target>/log. Environment: TORV_FUZZ_SEED
# (libFuzzer's -seed, default 1). Exits non-zero when any target found
# something or did not run.
set -uo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd) work=$2 seconds=$3 parallel=$4
shift 4
if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "fuzz-run.sh: SECONDS_PER_TARGET must be 1 or more (libFuzzer takes 0 as no limit)" >&2
  exit 2
fi
seed=${TORV_FUZZ_SEED:-1}
# Targets that read their input as a file write it once per input: a memory
# file system keeps that off the disk.
fuzz_tmp=${TMPDIR:-/tmp}
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then fuzz_tmp=/dev/shm; fi
corpus=${TORV_CORPUS_DIR:-}
mkdir -p "$work"
work=$(cd "$work" && pwd)

# name max_len dictionaries, from fuzz/targets.txt (optionally only the named ones).
targets=$(grep -v '^#' "$repo/fuzz/targets.txt" | awk 'NF == 3')
if [ $# -gt 0 ]; then
  wanted=" $* "
  targets=$(echo "$targets" | while read -r name rest; do [[ $wanted == *" $name "* ]] && echo "$name $rest"; done)
fi

seeds="$work/seeds"
rm -rf "$seeds"
/usr/bin/python3 "$repo/fuzz/make_target_seeds.py" "$seeds" ${corpus:+"$corpus"} >/dev/null
/usr/bin/python3 "$repo/fuzz/make_seeds.py" "$seeds/torv_open_fuzz" ${corpus:+"$corpus"} >/dev/null

run_target() {
  local name=$1 max_len=$2 dicts=$3
  local target="torv_${name}_fuzz" dir="$work/torv_${name}_fuzz"
  local binary="$build/fuzz/$target" options=()
  mkdir -p "$dir/corpus" "$dir/artifacts" "$seeds/$target"
  if [ "$dicts" != "-" ]; then
    : >"$dir/dict"
    for d in ${dicts//,/ }; do cat "$repo/fuzz/dictionaries/$d.dict" >>"$dir/dict"; done
    options+=(-dict="$dir/dict")
  fi
  # A 16 MB quarantine (ASan's default is 256 MB) still catches a use after a
  # recent free and saves a third of the CPU time in page faults. No stack is
  # recorded per allocation (malloc_context_size=0): the views allocate for
  # every cell, and unwinding each time cost a tenth of the run. A report then
  # shows where the fault happened but not where the block was allocated or
  # freed; run the saved artifact again without these options for that.
  TMPDIR="$fuzz_tmp" UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=16:malloc_context_size=0 \
    /usr/bin/time -f "%U %S" -o "$dir/cpu" "$binary" -max_total_time="$seconds" -max_len="$max_len" -timeout=25 -rss_limit_mb=2048 -seed="$seed" \
              -print_final_stats=1 -artifact_prefix="$dir/artifacts/" "${options[@]}" \
              "$dir/corpus" "$repo/fuzz/regressions/$target" "$seeds/$target" </dev/null >"$dir/log" 2>&1
  echo $? >"$dir/status"
}
export -f run_target
export repo build work seeds seed seconds fuzz_tmp

echo "$targets" | xargs -P "$parallel" -L 1 bash -c 'run_target "$@"' _

failed=0
# inputs/s is over wall time; inputs/cpu-s over the CPU time the run got,
# which tells more on a loaded machine.
printf '%-28s %12s %10s %12s %8s %8s %s\n' target inputs inputs/s inputs/cpu-s cov ft findings
while read -r name max_len dicts; do
  dir="$work/torv_${name}_fuzz"
  units=$(grep -oP '^stat::number_of_executed_units: \K[0-9]+' "$dir/log" | tail -1)
  rate=$(grep -oP 'exec/s: \K[0-9]+' "$dir/log" | tail -1)
  cov=$(grep -oP ' cov: \K[0-9]+' "$dir/log" | tail -1)
  ft=$(grep -oP ' ft: \K[0-9]+' "$dir/log" | tail -1)
  cpu_rate=$(awk -v n="${units:-0}" 'NF == 2 && $1 + $2 > 0 { printf "%d", n / ($1 + $2) }' "$dir/cpu" 2>/dev/null)
  findings=$(find "$dir/artifacts" -type f | wc -l)
  status=$(cat "$dir/status" 2>/dev/null || echo 1)
  printf '%-28s %12s %10s %12s %8s %8s %s\n' "torv_${name}_fuzz" "${units:-?}" "${rate:-?}" "${cpu_rate:-?}" \
         "${cov:-?}" "${ft:-?}" \
         "$findings$([ "$status" != 0 ] && echo " (exit $status; log: $dir/log)")"
  if [ "$findings" -gt 0 ] || [ "$status" != 0 ]; then failed=1; fi
done <<<"$targets"
exit $failed
