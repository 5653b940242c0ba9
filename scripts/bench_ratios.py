#!/usr/bin/env python3
"""Table of ratios from the JSON output of bench_opencv_anchors.

Usage: bench_opencv_anchors --benchmark_out=out.json --benchmark_repetitions=N \
           --benchmark_enable_random_interleaving=true > out.json
       scripts/bench_ratios.py out.json

For each operation and worker count: the median time of ours/... and of
opencv/..., their ratio (below 1: ours is faster) and the memcpy floor of the
picture at the same worker count.
"""
import json
import statistics
import sys
from collections import defaultdict


def main(path):
    with open(path) as f:
        data = json.load(f)
    times = defaultdict(list)
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        name = b["run_name"] if "run_name" in b else b["name"]
        times[name].append(b["real_time"])
    median = {k: statistics.median(v) for k, v in times.items()}
    rows = []
    for name, t in median.items():
        if not name.startswith("ours/"):
            continue
        op, _, workers = name[len("ours/"):].replace("/real_time", "").partition("/")
        anchor = median.get("opencv/" + op + "/" + workers + "/real_time")
        if anchor is None:
            continue
        bytes_ = "1byte" if "1byte" in op or "shrink" in op else "4byte"
        floor = median.get("floor/memcpy_" + bytes_ + "/" + workers + "/real_time")
        rows.append((op, workers, t, anchor, floor))
    print("| operation | workers | ours ms | OpenCV ms | ratio | memcpy floor ms |")
    print("|---|---|---|---|---|---|")
    for op, workers, t, anchor, floor in rows:
        w = workers.replace("workers:", "")
        w = "all" if w == "0" else w
        fl = "%.1f" % floor if floor is not None else "-"
        print("| %s | %s | %.1f | %.1f | %.2f | %s |" % (op, w, t, anchor, t / anchor, fl))


if __name__ == "__main__":
    main(sys.argv[1])
