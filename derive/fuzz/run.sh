#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer,
# LeakSanitizer), makes their seed corpora from the test fixtures, and runs each target for a
# bounded time. Exits non-zero when a target finds anything: a crash, a hang, a leak or a failed
# check. See README.md beside this file.
#
#   derive/fuzz/run.sh [SECONDS [TARGET...]]     SECONDS per target (default 60); TARGET among
#                                                source, bridge, tokens (default all three)
#
# The build, the corpora (kept between runs) and the logs go to $CULPRIX_FUZZ_DIR, by default
# target/fuzz at the top of the checkout.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${CULPRIX_FUZZ_DIR:-$root/target/fuzz}"
seconds="${1:-60}"
if [ $# -gt 0 ]; then shift; fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then targets=(source bridge tokens); fi

cmake -S "$root/derive" -B "$out/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCULPRIX_SANITIZE=ON -DCULPRIX_FUZZ=ON -DCULPRIX_TESTS=OFF >/dev/null
cmake --build "$out/build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}" >/dev/null

fixtures=("$root/derive/tests/golden" "$root/derive/tools/tests/fixtures" "$root/culprix/tests" "$root/culprix/examples")
failed=0
for t in "${targets[@]}"; do
  bin="$out/build/fuzz_$t"
  seeds="$out/seeds/$t"
  corpus="$out/corpus/$t"
  artifacts="$out/artifacts/$t"
  log="$out/fuzz_$t.log"
  rm -rf "$seeds"
  mkdir -p "$corpus" "$artifacts"
  CULPRIX_FUZZ_SEEDS="$seeds" "$bin" "${fixtures[@]}" 2>/dev/null
  # what the fuzzers found before seeds the run too
  find "$root/derive/fuzz/regress/$t" -type f -exec cp {} "$seeds"/ \; 2>/dev/null || true
  # A larger stack than the 8 MiB default: sanitizer frames are several times those of the
  # derive's own build, and inputs nest as deep as the derive accepts. The stack the derive may
  # use is held to its budget by tests/robust_test.cpp, not here.
  status=0
  (ulimit -s 65536 && "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" "$seeds") >"$log" 2>&1 || status=$?
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  speed="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)"
  if [ "$status" -eq 0 ]; then
    echo "fuzz_$t: ${seconds} s, ${runs:-0} executions (${speed:-0}/s), nothing found"
  else
    failed=1
    echo "fuzz_$t: FOUND SOMETHING after ${runs:-?} executions (exit $status); input saved in $artifacts:"
    grep -E "culprix fuzz|ERROR: |SUMMARY|Test unit written" "$log" | head -20 || true
    echo "full log: $log"
  fi
done
exit "$failed"
