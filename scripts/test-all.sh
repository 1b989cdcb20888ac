#!/usr/bin/env bash
# TORV's test command (as root on Debian 12):
#
#   bash scripts/test-all.sh
#
# 1. installs the dependencies (scripts/install-deps.sh; fast when present),
# 2. configures and builds the presets linux, win64, win32 and fuzz,
# 3. fetches the corpus of real PE files into build/corpus (skipped when its
#    SHA256SUMS already verifies),
# 4. runs the native tests (unit tests and corpus checks) with CTest,
# 5. prepares the wine prefix and runs the win64 tests under wine64,
# 6. packs the release packages (scripts/package.sh) from those trees and
#    checks them, running the unpacked programs (scripts/release/check_packages.py),
# 7. runs every fuzz target for a slice of the fuzzing time,
# and closes with the line "N passed, N failed, N skipped": the CTest results
# of both test runs, each package check and each fuzz target as one test, and a
# failed build or corpus fetch as one failure each. Exits non-zero on any failure.
#
# Environment (all optional):
#   TORV_BUILD_ROOT    where the build trees go (default build/; tree = ROOT/PRESET)
#   TORV_JOBS          parallel build and native test jobs (default 2)
#   TORV_FUZZ_SECONDS  wall time of all fuzz runs together (default 90)
#   TORV_FUZZ_SEED     libFuzzer's -seed (default 1: a repeatable run)
#   TORV_SHARED_DIR    the shared folder beside the repository (default ../shared)
set -uo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
build_root=${TORV_BUILD_ROOT:-$repo/build}
mkdir -p "$build_root"
build_root=$(cd "$build_root" && pwd)
jobs=${TORV_JOBS:-2}
fuzz_seconds=${TORV_FUZZ_SECONDS:-90}
fuzz_seed=${TORV_FUZZ_SEED:-1}
shared=${TORV_SHARED_DIR:-$repo/../shared}
corpus="$repo/build/corpus"
logs="$build_root/logs"
mkdir -p "$logs"

passed=0
failed=0
skipped=0
failures=()
started=$(date +%s)

say() { printf '\n==== %s (%ss)\n' "$*" "$(($(date +%s) - started))"; }
fail() {
  failed=$((failed + 1))
  failures+=("$1")
  echo "FAILED: $1"
}

# Adds the results of one CTest run from its JUnit file.
count_ctest() {
  local junit=$1 counts
  if [ ! -s "$junit" ]; then
    fail "ctest ($2) wrote no results"
    return
  fi
  counts=$(/usr/bin/python3 - "$junit" <<'EOF'
import re
import sys
import xml.etree.ElementTree as ET
p = f = s = 0
cases = []
for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
    if case.find("failure") is not None or case.find("error") is not None:
        f += 1
        # A ctest test that runs a whole test program fails for the cases
        # named in its output; name them, since the output above may be cut.
        out = case.findtext("system-out") or ""
        names = re.findall(r"^\[  FAILED  \] (\S+) \(", out, re.M)
        cases.append(case.get("name") + (": " + ", ".join(names) if names else ""))
    elif case.find("skipped") is not None or case.get("status") in ("notrun", "disabled"):
        s += 1
    else:
        p += 1
print(p, f, s)
for c in cases:
    print(c)
EOF
  ) || { fail "ctest ($2) results unreadable"; return; }
  local failed_cases
  failed_cases=$(tail -n +2 <<<"$counts")
  read -r p f s <<<"$(head -1 <<<"$counts")"
  passed=$((passed + p))
  failed=$((failed + f))
  skipped=$((skipped + s))
  [ "$f" -gt 0 ] && failures+=("$f ctest test(s) in $2")
  while IFS= read -r line; do
    [ -n "$line" ] && failures+=("  $2: $line")
  done <<<"$failed_cases"
  echo "ctest $2: $p passed, $f failed, $s skipped"
}

finish() {
  local elapsed=$(($(date +%s) - started))
  # In CI nothing may outlive the run: end the persistent wineserver (and with
  # it the prefix's system processes). Elsewhere it lingers for the next run.
  if [ -n "${CI:-}" ] && [ -n "${wine_prefix:-}" ]; then
    WINEPREFIX="$wine_prefix" /usr/lib/wine/wineserver64 -k >/dev/null 2>&1 || true
  fi
  echo
  echo "==== test-all.sh finished in ${elapsed}s"
  for item in "${failures[@]}"; do echo "  failure: $item"; done
  echo "$passed passed, $failed failed, $skipped skipped"
  [ "$failed" -eq 0 ]
  exit $?
}

# ---- 1. dependencies -------------------------------------------------------
say "dependencies"
if ! bash "$repo/scripts/install-deps.sh"; then
  fail "install-deps.sh"
  finish
fi

# ---- 2. builds -------------------------------------------------------------
declare -A built=()
build_preset() {
  local preset=$1; shift
  local dir="$build_root/$preset" log="$logs/build-$preset.log"
  say "configure + build: $preset ($dir)"
  if cmake --preset "$preset" -B "$dir" >"$log" 2>&1 &&
     cmake --build "$dir" -j"$jobs" "$@" >>"$log" 2>&1; then
    built[$preset]=1
    echo "built $preset"
  else
    tail -n 80 "$log"
    fail "build of preset $preset (log: $log)"
  fi
}
build_preset linux
build_preset win64
build_preset win32
build_preset fuzz --target torv_fuzz_all

# ---- 3. corpus -------------------------------------------------------------
say "corpus"
corpus_ok() { [ -s "$corpus/SHA256SUMS" ] && (cd "$corpus" && sha256sum --quiet -c SHA256SUMS >/dev/null 2>&1); }
if corpus_ok; then
  echo "corpus cached in $corpus"
elif [ ! -f "$shared/corpus/fetch.sh" ]; then
  fail "corpus: $shared/corpus/fetch.sh not found (set TORV_SHARED_DIR)"
else
  for attempt in 1 2; do
    bash "$shared/corpus/fetch.sh" "$corpus" && break
    echo "corpus fetch attempt $attempt failed"
  done
  corpus_ok || fail "corpus fetch"
fi
export TORV_CORPUS_DIR="$corpus"

# ---- 4. native tests -------------------------------------------------------
if [ -n "${built[linux]:-}" ]; then
  say "native tests (ctest, linux)"
  ctest --test-dir "$build_root/linux" -j"$jobs" --timeout 900 --output-on-failure \
        --output-junit "$logs/ctest-linux.xml" </dev/null
  count_ctest "$logs/ctest-linux.xml" linux
fi

# ---- 5. Windows tests under wine64 -----------------------------------------
if [ -n "${built[win64]:-}" ]; then
  say "wine prefix"
  wine_prefix="$repo/build/wineprefix"
  export WINEPREFIX="$wine_prefix"  # what scripts/wine-run (the tests' emulator) uses
  if bash "$repo/scripts/wine-prefix.sh" "$wine_prefix"; then
    say "Windows tests (ctest, win64 under wine64)"
    # One at a time: the GUI tests share the wine desktop and clipboard.
    ctest --test-dir "$build_root/win64" --timeout 600 --output-on-failure \
          --output-junit "$logs/ctest-win64.xml" </dev/null
    count_ctest "$logs/ctest-win64.xml" win64
  else
    fail "wine prefix set-up"
  fi
fi

# ---- 6. release packages ---------------------------------------------------
# package.sh packs the programs of the trees built above (it builds nothing);
# check_packages.py checks the packages and runs the programs unpacked from
# the win64 and linux ones (wine64 in the prefix above). Each check is a test.
if [ -n "${built[linux]:-}" ] && [ -n "${built[win64]:-}" ] && [ -n "${built[win32]:-}" ]; then
  say "release packages"
  release="$build_root/release"
  if TORV_BUILD_ROOT="$build_root" bash "$repo/scripts/package.sh" --no-build "$release" \
       </dev/null >"$logs/package.log" 2>&1; then
    /usr/bin/python3 "$repo/scripts/release/check_packages.py" "$release" \
      --shot-tool "$build_root/win64/app/torv-shot.exe" --sample "$corpus/deb_python3-distlib_t64.exe" \
      --screenshot "$build_root/screenshots/package-win64.png" </dev/null >"$logs/packages.log" 2>&1
    checked=$?
    cat "$logs/packages.log"
    reported=0
    while IFS= read -r line; do
      case "$line" in
        PASS:*) passed=$((passed + 1)); reported=$((reported + 1)) ;;
        SKIP:*) skipped=$((skipped + 1)); reported=$((reported + 1)) ;;
        FAIL:*) fail "${line#FAIL: }"; reported=$((reported + 1)) ;;
      esac
    done <"$logs/packages.log"
    if [ "$checked" -ne 0 ] && [ "$reported" -eq 0 ]; then
      fail "check_packages.py ended with $checked (log: $logs/packages.log)"
    fi
  else
    tail -n 40 "$logs/package.log"
    fail "package.sh (log: $logs/package.log)"
  fi
else
  skipped=$((skipped + 1))
  echo "release packages skipped: a build they need failed"
fi

# ---- 7. fuzzing ------------------------------------------------------------
# Every target gets an equal slice; `jobs` run at once, so the slices add up
# to the fuzzing time. Each target counts as one test.
if [ -n "${built[fuzz]:-}" ]; then
  fuzz_targets=$(grep -v '^#' "$repo/fuzz/targets.txt" | awk 'NF == 3' | wc -l)
  slice=$((fuzz_seconds * jobs / fuzz_targets))
  [ "$slice" -lt 1 ] && slice=1
  say "fuzzing ($fuzz_targets targets, ${slice}s each, $jobs at a time)"
  TORV_FUZZ_SEED="$fuzz_seed" TORV_CORPUS_DIR="$corpus" \
    bash "$repo/scripts/fuzz-run.sh" "$build_root/fuzz" "$build_root/fuzz-work" "$slice" "$jobs" \
    </dev/null >"$logs/fuzz.log" 2>&1
  cat "$logs/fuzz.log"
  reported=0
  while read -r target _ _ _ _ _ findings; do
    case "$target" in
      torv_*_fuzz)
        reported=$((reported + 1))
        if [ "$findings" = 0 ]; then passed=$((passed + 1)); else fail "fuzzing $target ($findings)"; fi ;;
    esac
  done <"$logs/fuzz.log"
  [ "$reported" -eq "$fuzz_targets" ] || fail "fuzzing: $reported of $fuzz_targets targets reported (log: $logs/fuzz.log)"
fi

finish
