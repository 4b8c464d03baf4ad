#!/usr/bin/env bash
# Installs dependencies, builds everything and runs every test: first the
# Release build, then the unit tests again under AddressSanitizer and UBSan,
# and again under ThreadSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh

# Building runs the plug-in once (the LV2 manifest generator), and the plug-in
# creates its preset folder under HOME: keep all of that out of the real home.
export HOME="$root/build-home"
mkdir -p "$HOME"

start=$(date +%s)
BUILD_DIR="$root/build" bash scripts/build.sh
echo "release build took $(( $(date +%s) - start )) s"

(cd build && ctest --output-on-failure --timeout 600 -j "$(nproc)")

# The Debian package from the same build, checked as installed files.
start=$(date +%s)
BUILD_DIR="$root/build" bash scripts/package.sh
BUILD_DIR="$root/build" bash scripts/check-package.sh build/package/quillonv2_*.deb
echo "package build and checks took $(( $(date +%s) - start )) s"

# Speed report, never a gate: compressor ns per sample, whole chain as a
# real-time factor per oversampling choice (medians of three runs).
BUILD_DIR="$root/build" REPS=3 bash scripts/bench.sh || echo "benchmark report did not complete" >&2

start=$(date +%s)
# -O1 with line tables: quick to build, still readable reports.
BUILD_DIR="$root/build-asan" BUILD_TYPE=RelWithDebInfo BUILD_TARGETS="pellam_tests quillon_tests editor_tests render_tests" bash scripts/build.sh \
    -DQUILLON_SANITIZE=ON -DQUILLON_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
echo "sanitizer build took $(( $(date +%s) - start )) s"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure --timeout 900 -j "$(nproc)" -L unit)

start=$(date +%s)
# Hosts save and restore state from threads of their own while the audio and
# message threads run; ThreadSanitizer sees every race in our code and in the
# framework it drives. Same optimisation as the build above. The allocation
# counter is left out of this build (see tests/plugin/AllocationCounter.h).
BUILD_DIR="$root/build-tsan" BUILD_TYPE=RelWithDebInfo BUILD_TARGETS="pellam_tests quillon_tests editor_tests render_tests" bash scripts/build.sh \
    -DQUILLON_SANITIZE_THREAD=ON -DQUILLON_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
echo "thread sanitizer build took $(( $(date +%s) - start )) s"
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --output-on-failure --timeout 900 -j "$(nproc)" -L unit)
