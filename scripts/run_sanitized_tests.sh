#!/usr/bin/env bash
# Builds the whole suite with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-asan/ and runs it. Not part of CI (it takes several times longer).
#   scripts/run_sanitized_tests.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVERN_SANITIZE=ON \
  -DHALVERN_BUILD_BENCH=OFF > /dev/null
cmake --build build-asan -j "$(nproc)"
# Some tests ask for blocks no machine has, to see the out-of-memory paths:
# the allocator must return null for them as the system allocator does.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd build-asan && ctest --output-on-failure -j "$(nproc)" "$@"
