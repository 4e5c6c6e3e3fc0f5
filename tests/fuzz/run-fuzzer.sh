#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time from its curated seeds: usage
#   run-fuzzer.sh FUZZER_BINARY SEED_DIR [SECONDS]
# The corpus it grows lives in a temporary directory outside the repository. Each seed is first
# run whole (libFuzzer would cut seeds longer than -max_len), then the fuzzer runs with a fixed
# seed, on inputs of up to 16 KiB: well past the 4 KiB after which the tokenizer sizes its table
# again. Any finding makes the exit status non-zero and leaves the directory with the artifact;
# otherwise the run's figures and the coverage it reached are printed.
set -euo pipefail

if [[ $# -lt 2 ]]; then
  echo "usage: $0 FUZZER_BINARY SEED_DIR [SECONDS]" >&2
  exit 2
fi
fuzzer=$1
seeds=$2
seconds=${3:-60}

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-fuzz.XXXXXX")
mkdir "$work/corpus" "$work/artifacts"
cp "$seeds"/* "$work/corpus/"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

status=0
"$fuzzer" -artifact_prefix="$work/artifacts/" "$seeds"/* >"$work/seeds.log" 2>&1 || status=$?
if [[ $status -eq 0 ]]; then
  "$fuzzer" -seed=1 -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" \
    >"$work/fuzz.log" 2>&1 || status=$?
fi

if [[ $status -ne 0 ]]; then
  echo "fuzzing $(basename "$fuzzer") failed (status $status); logs and artifacts in $work" >&2
  tail -n 40 "$work"/*.log >&2
  exit 1
fi
grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$work/fuzz.log" || true
# The coverage the run reached: edges (cov) and features (ft) of the instrumented code.
grep -E '^#[0-9]+[[:space:]]+DONE' "$work/fuzz.log" | sed -E 's/^.*DONE +/coverage: /' || true
rm -rf "$work"
