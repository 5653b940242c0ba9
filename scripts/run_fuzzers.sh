#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang-14 (AddressSanitizer,
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each for a bounded time.
# Not part of CI.
#   scripts/run_fuzzers.sh [-t seconds per input] [seconds per target, default 600] [target names...]
# -t makes an input that runs longer than that a finding (libFuzzer's
# -timeout; without it libFuzzer's own default of 1200 s holds).
# Seeds: tests/fuzz/corpus/<target>/ (committed, made by the tests' examples);
# findings go to build-fuzz/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
per_input=()
if [ "${1:-}" = "-t" ]; then
  per_input=("-timeout=$2")
  shift 2
fi
seconds=${1:-600}
shift || true

need=(clang-14 libclang-rt-14-dev)
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=(); [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
bash scripts/install_deps.sh

CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHALVERN_FUZZ=ON -DBUILD_TESTING=OFF -DHALVERN_BUILD_BENCH=OFF > /dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in tests/fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]}"

export QT_QPA_PLATFORM=offscreen
status=0
for t in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$t
  findings=build-fuzz/findings/$t
  mkdir -p "$corpus" "$findings"
  [ -d tests/fuzz/corpus/$t ] && cp -n tests/fuzz/corpus/$t/* "$corpus"/ 2>/dev/null || true
  # The profile check starts from Debian's free profiles as well.
  if [ "$t" = fuzz_icc_profile_check ] && [ -d /usr/share/color/icc ]; then
    cp -n /usr/share/color/icc/*.icc /usr/share/color/icc/*.ICM "$corpus"/ 2>/dev/null || true
  fi
  echo "== $t: $seconds s"
  if ! build-fuzz/tests/fuzz/$t "$corpus" -max_total_time="$seconds" "${per_input[@]}" \
        -artifact_prefix="$findings/" -print_final_stats=1 2>&1 | tail -n 25; then
    status=1
  fi
done
exit $status
