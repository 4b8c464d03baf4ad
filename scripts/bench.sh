#!/usr/bin/env bash
# Benchmark report (never a pass/fail gate): compressor per sample, the whole chain
# and one measurement sheet, the worst block after a parameter change (as it comes, and warm).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
export HOME="${HOME:-/tmp}"
"$build/bench/pellam_bench" --benchmark_repetitions="${REPS:-5}" --benchmark_report_aggregates_only=true
"$build/bench/chain_bench" --benchmark_repetitions="${REPS:-5}" --benchmark_report_aggregates_only=true
"$build/bench/measure_bench" --benchmark_repetitions="${REPS:-5}" --benchmark_report_aggregates_only=true
"$build/bench/worst_block_bench" --runs "${WORST_BLOCK_RUNS:-9}"
"$build/bench/worst_block_bench" --runs "${WORST_BLOCK_RUNS:-9}" --warm
