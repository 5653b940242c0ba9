#!/usr/bin/env python3
"""Table of ratios from the JSON output of bench_opencv_anchors.

Usage: bench_opencv_anchors --benchmark_out=out.json --benchmark_repetitions=N \
           --benchmark_enable_random_interleaving=true
       scripts/bench_ratios.py out.json

For each operation and worker count: the best wall time of ours/... and of
opencv/... over the repetitions, their ratio (below 1: ours is faster), the
memcpy floor of the picture at the same worker count, and the same for the
CPU time of the whole process (all threads). The best, not the median: on a
shared machine the slower runs carry the other users' load, not the code's
cost.
"""
import json
import sys
from collections import defaultdict


def main(path):
    with open(path) as f:
        data = json.load(f)
    wall = defaultdict(list)
    cpu = defaultdict(list)
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        side, op, workers = b.get("run_name", b["name"]).split("/")[:3]
        key = (side, op, workers.replace("workers:", ""))
        wall[key].append(b["real_time"])
        cpu[key].append(b["cpu_time"])
    best = {k: min(v) for k, v in wall.items()}
    best_cpu = {k: min(v) for k, v in cpu.items()}
    print("| operation | workers | ours ms | OpenCV ms | ratio | memcpy floor ms | ours CPU ms | OpenCV CPU ms | CPU ratio |")
    print("|---|---|---|---|---|---|---|---|---|")
    for (side, op, workers) in sorted(best):
        if side != "ours" or ("opencv", op, workers) not in best:
            continue
        ours, anchor = best[(side, op, workers)], best[("opencv", op, workers)]
        ours_cpu, anchor_cpu = best_cpu[(side, op, workers)], best_cpu[("opencv", op, workers)]
        size = "1byte" if "1byte" in op or "shrink" in op else "4byte"
        floor = best.get(("floor", "memcpy_" + size, workers))
        print("| %s | %s | %.1f | %.1f | %.2f | %s | %.1f | %.1f | %.2f |"
              % (op, "all" if workers == "0" else workers, ours, anchor, ours / anchor,
                 "%.1f" % floor if floor is not None else "-", ours_cpu, anchor_cpu, ours_cpu / anchor_cpu))


if __name__ == "__main__":
    main(sys.argv[1])
