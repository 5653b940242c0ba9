#!/bin/sh
# The three waits a photographer feels, on the camera-like shots: a step to
# the next subject and a hot-folder arrival on the real program's screen
# (bench_screen_waits) and the folder export at the default PNG setting
# against OpenCV doing eight shots at once and libvips (bench_peer_pipeline).
# Not run by CI.
#
#   scripts/run_waits_benchmarks.sh BUILD [BEFORE_PROGRAM] [REPETITIONS]
#
# BUILD is a build folder with the benchmarks (make bench, or ninja -C BUILD
# bench_screen_waits bench_peer_pipeline peer_pipeline_vips
# peer_pipeline_opencv). BEFORE_PROGRAM, when given, is another build's
# halvern, whose runs come as "before/..." in the same interleaved
# repetitions (REPETITIONS, default 3). Each benchmark runs in a network
# namespace of its own (the program listens on its fixed loopback port), so
# run as root or where `unshare -n` is allowed. Prints the load average at
# the start and the end and keeps the JSON results in the folder given by
# WAITS_RESULTS (default a new one in the temporary folder). Quiet machine
# wanted: the figures carry every other process's load.
set -eu
build=$(cd "${1:?usage: run_waits_benchmarks.sh BUILD [BEFORE_PROGRAM] [REPETITIONS]}" && pwd)
before=${2:-}
repetitions=${3:-3}
results=${WAITS_RESULTS:-$(mktemp -d "${TMPDIR:-/tmp}/halvern-waits-XXXXXX")}
mkdir -p "$results"
for b in bench_screen_waits bench_peer_pipeline; do
    [ -x "$build/bench/$b" ] || { echo "no $build/bench/$b" >&2; exit 2; }
done
if [ -n "$before" ]; then
    before=$(cd "$(dirname "$before")" && pwd)/$(basename "$before")
    [ -x "$before" ] || { echo "no program at $before" >&2; exit 2; }
    HALVERN_PEER_BEFORE=$before
    export HALVERN_PEER_BEFORE
fi
HALVERN_PEER_CAMERA=1
export HALVERN_PEER_CAMERA

run() {
    name=$1
    shift
    unshare -n sh -c 'ip link set lo up; exec "$@"' sh "$build/bench/$name" \
        --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
        --benchmark_out="$results/$name.json" "$@"
}

echo "load average at start: $(cat /proc/loadavg)"
run bench_screen_waits
run bench_peer_pipeline --benchmark_filter=png_default
echo "load average at end: $(cat /proc/loadavg)"
python3 "$(dirname "$0")/bench_ratios.py" "$results/bench_peer_pipeline.json"
echo "results in $results"
