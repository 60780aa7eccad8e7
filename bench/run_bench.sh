#!/usr/bin/env bash
# Builds the Release benchmarks (preset "bench", in build-bench/) and runs them: the kernel
# profile on its own (computed in full, at two latitude nodes, with per-run reuse), then
# whole 500,000-measurement runs against the I/O floor of the same disk. Arguments go to
# no2avk_run_bench (--measurements N, --runs R, --startup-runs S, --dir DIR, --baseline BINARY:
# another build of no2avk timed beside this one).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset bench >/dev/null
cmake --build build-bench -j "${NO2AVK_BENCH_JOBS:-4}" --target no2avk no2avk_demogen \
  no2avk_profile_bench no2avk_core_bench no2avk_read_inputs no2avk_run_bench >/dev/null
echo "== kernel profile"
./build-bench/no2avk_profile_bench
echo
echo "== the core on arrays"
./build-bench/no2avk_core_bench
echo
echo "== whole runs"
./build-bench/no2avk_run_bench "$@"
