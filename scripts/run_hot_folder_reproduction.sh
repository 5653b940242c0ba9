#!/bin/sh
# The hot folder under a long run of slow camera writers on a busy machine
# (not run by CI; the suite runs a short one in app_files_test_hot_folder_run).
#
#   unshare -n sh -c 'ip link set lo up; scripts/run_hot_folder_reproduction.sh BUILD [PAIRS] [BUSY_LOOPS] [AFTER_RENAME]'
#
# Starts Xvfb (boxes must be visible to be counted) and BUSY_LOOPS shell busy
# loops (default 8), then lets tests/app/files/hot_folder_peer.py feed the
# program BUILD/app/halvern PAIRS pairs (default 110) written in 10 chunks
# over about a second each, photo first, mask first, or photo then a 2 s
# pause then mask, with the photo folder renamed away and back before the
# last AFTER_RENAME pairs (default 30). Prints the peer's FIGURES line
# (pairs, never processed, wrong mask, boxes, notices, left behind) and the
# load average sampled while it ran. Run it inside a network namespace of its
# own (as above): the program listens on its fixed loopback port.
# HOT_FOLDER_HESITATE=1 adds a 0.6 s pause inside every file.
set -u
build=${1:?usage: run_hot_folder_reproduction.sh BUILD [PAIRS] [BUSY_LOOPS] [AFTER_RENAME]}
pairs=${2:-110}
loops=${3:-8}
after_rename=${4:-30}
here=$(cd "$(dirname "$0")/.." && pwd)
program=$(cd "$build" && pwd)/app/halvern
[ -x "$program" ] || { echo "no program at $program" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/halvern-hot-folder-XXXXXX")
busy=""
xvfb=""
sampler=""
finish() {
    for pid in $busy $sampler $xvfb; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
}
trap finish EXIT INT TERM

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 50); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 2; }
DISPLAY=:$(cat "$work/display")
export DISPLAY

for _ in $(seq "$loops"); do
    sh -c 'while :; do :; done' &
    busy="$busy $!"
done
(while :; do cut -d' ' -f1 /proc/loadavg >>"$work/load"; sleep 5; done) &
sampler=$!

python3 "$here/tests/app/files/hot_folder_peer.py" "$program" "$work/fixtures" \
    --pairs "$pairs" --after-rename "$after_rename" --cameras 4 ${HOT_FOLDER_HESITATE:+--hesitate} >"$work/peer.out" 2>&1
status=$?
grep -E '^(FIGURES|never processed|wrong mask|boxes|camera failures|left behind|FAILED|OK)' "$work/peer.out"
sort -n "$work/load" | awk '{ v[NR] = $1; s += $1 } END { if (NR) printf "load average (1 min, every 5 s): min %s, mean %.1f, max %s\n", v[1], s / NR, v[NR] }'
echo "program log and peer output: $work"
exit $status
