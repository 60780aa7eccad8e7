#!/usr/bin/env bash
# Fuzzing in CI: builds the libFuzzer targets with clang under AddressSanitizer and UBSan,
# runs each for a bounded time on a scratch copy of the committed corpus, and fails on any
# crash, leak, undefined behaviour, out-of-memory or hang. Prints the executions per
# second of each target and of the whole session. Where there is a processor for each, the
# targets fuzz side by side. The build is the preset "fuzz", in build-fuzz/.
#
#   NO2AVK_FUZZ_SECONDS  total fuzzing time, shared by the targets (default 60)
#   NO2AVK_CI_JOBS       parallel jobs of the build (default: the preset's)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
total_seconds="${NO2AVK_FUZZ_SECONDS:-60}"
targets=(list_reader whole_run)

# The preset names clang++; where only the versioned name is installed, that one.
compiler=()
command -v clang++ >/dev/null 2>&1 || compiler=(-DCMAKE_CXX_COMPILER=clang++-14)
cd "$root"
cmake --preset fuzz "${compiler[@]}" >/dev/null
cmake --build --preset fuzz ${NO2AVK_CI_JOBS:+--parallel "$NO2AVK_CI_JOBS"}

# Leaks are errors; every undefined behaviour stops the run (the code is also built with
# -fno-sanitize-recover=all). Temporary working directories of the whole-run target go
# under the build directory, so that a crashed run leaves nothing elsewhere.
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TMPDIR="$build/fuzz/tmp"
artifacts="$build/fuzz/artifacts"
rm -rf "$TMPDIR" "$artifacts"
mkdir -p "$TMPDIR" "$artifacts"

declare -A max_len=([list_reader]=4096 [whole_run]=2048)
per_target=$((total_seconds / ${#targets[@]}))

# One target's session: its log, and its status and seconds in $build/fuzz/TARGET.outcome.
fuzz_target() {
  local target=$1 work="$build/fuzz/corpus-work/$1" log="$build/fuzz/$1.log" start end status=0
  rm -rf "$work"
  mkdir -p "$work"
  start=$(date +%s.%N)
  "$build/fuzz/no2avk_fuzz_$target" "$work" "$root/fuzz/corpus/$target" \
    -dict="$root/fuzz/$target.dict" -max_len="${max_len[$target]}" \
    -max_total_time="$per_target" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
    -error_exitcode=77 -timeout_exitcode=78 -artifact_prefix="$artifacts/$target-" \
    -print_final_stats=1 </dev/null >"$log" 2>&1 || status=$?
  end=$(date +%s.%N)
  echo "$status $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')" \
    >"$build/fuzz/$target.outcome"
}

# The targets fuzz side by side, each for its share of the time, where there is a
# processor for each (the same fuzzing in half the time); else one after the other.
wall_start=$(date +%s.%N)
if [ "$(nproc)" -ge ${#targets[@]} ]; then
  sessions=()
  for target in "${targets[@]}"; do
    echo "-- fuzzing $target for ${per_target}s"
    fuzz_target "$target" &
    sessions+=($!)
  done
  for session in "${sessions[@]}"; do wait "$session"; done
else
  for target in "${targets[@]}"; do
    echo "-- fuzzing $target for ${per_target}s"
    fuzz_target "$target"
  done
fi
wall_seconds=$(awk -v a="$wall_start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f", b - a }')

total_runs=0
total_time=0
failed=0
for target in "${targets[@]}"; do
  log="$build/fuzz/$target.log"
  read -r status seconds <"$build/fuzz/$target.outcome"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  runs=${runs:-0}
  total_runs=$((total_runs + runs))
  total_time=$(awk -v a="$total_time" -v b="$seconds" 'BEGIN { print a + b }')
  coverage=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 || true)
  echo "   $target: $runs executions in ${seconds}s ($(awk -v r="$runs" -v s="$seconds" \
    'BEGIN { printf "%.0f", (s > 0 ? r / s : 0) }')/s), $coverage"
  if [ "$status" -ne 0 ]; then
    failed=1
    echo "!! $target failed (status $status); the end of its log ($log):"
    tail -n 60 "$log"
    for artifact in "$artifacts/$target"-*; do
      [ -e "$artifact" ] || continue
      echo "!! reproduce with: $build/fuzz/no2avk_fuzz_$target $artifact"
    done
  fi
done
echo "-- fuzzing: $total_runs executions in ${total_time}s ($(awk -v r="$total_runs" \
  -v s="$total_time" 'BEGIN { printf "%.0f", (s > 0 ? r / s : 0) }')/s in all), ${wall_seconds}s of wall time"
exit "$failed"
