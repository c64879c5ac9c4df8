#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer), makes their seed corpora from the test fixtures, and
# runs each target for a bounded time in each pass. Exits non-zero when a target finds anything: a
# crash, a hang, a leak or a failed check. See README.md beside this file.
#
#   derive/fuzz/run.sh [--pass PASS]... [SECONDS [TARGET...]]
#
# SECONDS per target and pass (default 60); TARGET among source, bridge, tokens (default all
# three); PASS among (default all three, in this order):
#   address    AddressSanitizer, UndefinedBehaviorSanitizer, LeakSanitizer; the token-buffer pool
#              is off, so that every buffer is the allocator's own
#   undefined  UndefinedBehaviorSanitizer, the pool on as in the derive's build
#   threads    UndefinedBehaviorSanitizer, the pool on, the targets built without coverage as
#              runners of the corpus and its random mutants, every input derived on
#              CULPRIX_FUZZ_THREADS (default 4) threads at once besides the runner's, each with
#              its own pool (run_input.hpp)
#
# The builds (one a pass), the corpora (one a target, shared by the passes and kept between runs)
# and the logs go to $CULPRIX_FUZZ_DIR, by default target/fuzz at the top of the checkout.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${CULPRIX_FUZZ_DIR:-$root/target/fuzz}"
passes=()
while [ $# -gt 0 ] && [ "$1" = --pass ]; do
  case "${2:-}" in
    address | undefined | threads) passes+=("$2") ;;
    *) echo "run.sh: --pass takes address, undefined or threads, not '${2:-}'" >&2; exit 2 ;;
  esac
  shift 2
done
if [ ${#passes[@]} -eq 0 ]; then passes=(address undefined threads); fi
seconds="${1:-60}"
if [ $# -gt 0 ]; then shift; fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then targets=(source bridge tokens); fi

fixtures=("$root/derive/tests/golden" "$root/derive/tools/tests/fixtures" "$root/culprix/tests" "$root/culprix/examples")
failed=0
for pass in "${passes[@]}"; do
  case "$pass" in
    address) sanitize=address threaded=OFF threads=0 ;;
    undefined) sanitize=undefined threaded=OFF threads=0 ;;
    threads) sanitize=undefined threaded=ON threads="${CULPRIX_FUZZ_THREADS:-4}" ;;
  esac
  build="$out/build-$pass"
  cmake -S "$root/derive" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DCULPRIX_SANITIZE="$sanitize" -DCULPRIX_FUZZ=ON -DCULPRIX_FUZZ_THREADED="$threaded" -DCULPRIX_TESTS=OFF >/dev/null
  cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}" >/dev/null

  for t in "${targets[@]}"; do
    bin="$build/fuzz_$t"
    seeds="$out/seeds/$t"
    corpus="$out/corpus/$t"
    artifacts="$out/artifacts/$pass/$t"
    log="$out/fuzz_${t}_$pass.log"
    rm -rf "$seeds"
    mkdir -p "$corpus" "$artifacts"
    CULPRIX_FUZZ_SEEDS="$seeds" "$bin" "${fixtures[@]}" 2>/dev/null
    # what the fuzzers found before seeds the run too
    find "$root/derive/fuzz/regress/$t" -type f -exec cp {} "$seeds"/ \; 2>/dev/null || true
    # A larger stack than the 8 MiB default, for the fuzzer's thread and (the default size of new
    # threads) the threaded pass's: sanitizer frames are several times those of the derive's own
    # build, and inputs nest as deep as the derive accepts. The stack the derive may use is held
    # to its budget by tests/robust_test.cpp, not here.
    status=0
    (ulimit -s 65536 && CULPRIX_FUZZ_THREADS="$threads" "$bin" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$seeds") >"$log" 2>&1 ||
      status=$?
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
    speed="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)"
    if [ "$status" -eq 0 ]; then
      echo "fuzz_$t ($pass): ${seconds} s, ${runs:-0} executions (${speed:-0}/s), nothing found"
    else
      failed=1
      echo "fuzz_$t ($pass): FOUND SOMETHING after ${runs:-?} executions (exit $status); input saved in $artifacts:"
      grep -E "culprix fuzz|ERROR: |SUMMARY|Test unit written" "$log" | head -20 || true
      echo "full log: $log"
    fi
  done
done
exit "$failed"
