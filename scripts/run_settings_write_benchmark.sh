#!/bin/sh
# One settings write (bench_settings_write: the ordinary file of a session
# and one holding a 5 MB value) with this build's writer and with the
# writer of an earlier revision, in interleaved runs on the same machine.
# Not run by CI.
#
#   scripts/run_settings_write_benchmark.sh BUILD [REVISION] [RUNS]
#
# BUILD is a build folder holding bench/bench_settings_write. The earlier
# writer (app/frame/settings_file.cpp and .h of REVISION, default 11047d4)
# is compiled with the benchmark's own flags and linked as the benchmark is,
# in a folder of its own; nothing else of that revision is built. Each of
# the RUNS (default 3) runs both, the current one first, each reporting the
# median of 5 repetitions. Prints the load average at the start and the end
# and keeps the JSON results in the folder given by SETTINGS_RESULTS
# (default a new one in the temporary folder).
set -eu
build=$(cd "${1:?usage: run_settings_write_benchmark.sh BUILD [REVISION] [RUNS]}" && pwd)
revision=${2:-11047d4}
runs=${3:-3}
source=$(cd "$(dirname "$0")/.." && pwd)
results=${SETTINGS_RESULTS:-$(mktemp -d "${TMPDIR:-/tmp}/halvern-settings-bench-XXXXXX")}
mkdir -p "$results/before/include/frame"
[ -x "$build/bench/bench_settings_write" ] || { echo "no $build/bench/bench_settings_write" >&2; exit 2; }

before="$results/before"
git -C "$source" show "$revision:app/frame/settings_file.cpp" > "$before/settings_file.cpp"
git -C "$source" show "$revision:app/frame/settings_file.h" > "$before/include/frame/settings_file.h"

# The benchmark's compile and link commands, with the earlier writer in
# place of this build's.
commands=$(ninja -C "$build" -t commands bench/bench_settings_write)
compile=$(printf '%s\n' "$commands" | grep -- '-c .*bench_settings_write\.cpp$' |
    sed -e "s| -I$source/app | -I$before/include -I$source/app |" -e 's/ -MD -MT [^ ]* -MF [^ ]*//' \
        -e 's/ -o [^ ]* -c [^ ]*$//')
link=$(printf '%s\n' "$commands" | grep -- '-o bench/bench_settings_write ' |
    sed -e "s| bench/CMakeFiles/bench_settings_write.dir/bench_settings_write.cpp.o | $before/bench.o $before/settings_file.o |" \
        -e 's| app/libhalvern_app.a | |' -e "s| -o bench/bench_settings_write | -o $before/bench_settings_write |")
(cd "$build" &&
    sh -c "$compile -o $before/bench.o -c $source/bench/bench_settings_write.cpp" &&
    sh -c "$compile -o $before/settings_file.o -c $before/settings_file.cpp" &&
    sh -c "$link")

echo "load average at start: $(cat /proc/loadavg)"
i=1
while [ "$i" -le "$runs" ]; do
    for who in now before; do
        if [ "$who" = now ]; then program="$build/bench/bench_settings_write"; else program="$before/bench_settings_write"; fi
        "$program" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
            --benchmark_out="$results/$who-$i.json" --benchmark_out_format=json > /dev/null
    done
    i=$((i + 1))
done
echo "load average at end: $(cat /proc/loadavg)"
python3 - "$results" "$runs" "$revision" <<'EOF'
import json, sys
folder, runs, revision = sys.argv[1], int(sys.argv[2]), sys.argv[3]
def medians(who, run):
    with open(f"{folder}/{who}-{run}.json") as f:
        data = json.load(f)
    return {b["run_name"]: b["real_time"] for b in data["benchmarks"] if b.get("aggregate_name") == "median"}
names = sorted(medians("now", 1))
print(f"{'benchmark':<40} {'run':>3} {'now ms':>9} {revision + ' ms':>12} {'ratio':>6}")
for name in names:
    for run in range(1, runs + 1):
        now, before = medians("now", run)[name], medians("before", run)[name]
        print(f"{name:<40} {run:>3} {now:9.2f} {before:12.2f} {now / before:6.2f}")
EOF
echo "results in $results"
