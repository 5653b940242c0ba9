#!/usr/bin/env python3
"""Table of ratios from the JSON output of bench_opencv_anchors or
bench_peer_pipeline (or several files, one of each).

Usage: bench_opencv_anchors --benchmark_out=out.json --benchmark_repetitions=N \
           --benchmark_enable_random_interleaving=true
       scripts/bench_ratios.py out.json [peer.json]

For each operation and worker count: the best wall time of ours/... and of
opencv/... over the repetitions, their ratio (below 1: ours is faster), the
memcpy floor of the picture at the same worker count, and the same for the
CPU time of the whole process (all threads). The best, not the median: on a
shared machine the slower runs carry the other users' load, not the code's
cost. The size of the encoded file, where a pair counts it (MB), as a ratio.

For the peer pipeline (ours/..., libvips/..., opencv8/... and before/... of
an older build): the best shots per hour of each side and setting, with the
CPU seconds per shot and the peak memory of that run, and the ratios of
shots per hour against libvips and against OpenCV doing eight shots at once.
"""
import json
import sys
from collections import defaultdict


def runs_of(paths):
    runs = []
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        for b in data["benchmarks"]:
            if b.get("run_type") == "aggregate" or b.get("error_occurred"):
                continue
            side, op, workers = b.get("run_name", b["name"]).split("/")[:3]
            runs.append(((side, op, workers.replace("workers:", "")), b))
    return runs


def anchors_table(runs):
    wall = defaultdict(list)
    cpu = defaultdict(list)
    size = {}
    for key, b in runs:
        wall[key].append(b["real_time"])
        cpu[key].append(b["cpu_time"])
        if "MB" in b:
            size[key] = b["MB"]
    best = {k: min(v) for k, v in wall.items()}
    best_cpu = {k: min(v) for k, v in cpu.items()}
    rows = [k for k in sorted(best) if k[0] == "ours" and ("opencv", k[1], k[2]) in best]
    if not rows:
        return
    print("| operation | workers | ours ms | OpenCV ms | ratio | memcpy floor ms | ours CPU ms | OpenCV CPU ms | CPU ratio | size ratio |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for (side, op, workers) in rows:
        anchor_key = ("opencv", op, workers)
        ours, anchor = best[(side, op, workers)], best[anchor_key]
        ours_cpu, anchor_cpu = best_cpu[(side, op, workers)], best_cpu[anchor_key]
        pixel = "1byte" if "1byte" in op or "shrink" in op else "4byte"
        floor = best.get(("floor", "memcpy_" + pixel, workers))
        sizes = "-"
        if (side, op, workers) in size and anchor_key in size:
            sizes = "%.3f" % (size[(side, op, workers)] / size[anchor_key])
        print("| %s | %s | %.1f | %.1f | %.2f | %s | %.1f | %.1f | %.2f | %s |"
              % (op, "all" if workers == "0" else workers, ours, anchor, ours / anchor,
                 "%.1f" % floor if floor is not None else "-", ours_cpu, anchor_cpu, ours_cpu / anchor_cpu, sizes))


def peer_table(runs):
    best = {}
    for (side, op, _), b in runs:
        if side not in ("ours", "libvips", "opencv8", "before") or "shots_per_hour" not in b:
            continue
        if (side, op) not in best or b["shots_per_hour"] > best[(side, op)]["shots_per_hour"]:
            best[(side, op)] = b
    if not best:
        return
    print("| side/setting | shots per hour | CPU s per shot | peak RSS GB | PNG MB | vs libvips "
          "| vs OpenCV 8 at once |")
    print("|---|---|---|---|---|---|---|")
    for (side, op) in sorted(best):
        b = best[(side, op)]
        ratios = []
        for peer in ("libvips", "opencv8"):
            other = best.get((peer, op))
            ratios.append("%.2f" % (b["shots_per_hour"] / other["shots_per_hour"]) if other else "-")
        print("| %s/%s | %.0f | %.2f | %.2f | %.1f | %s | %s |"
              % (side, op, b["shots_per_hour"], b.get("cpu_s_per_shot", 0), b.get("peak_rss_GB", 0),
                 b.get("png_MB", 0), ratios[0], ratios[1]))


def main(paths):
    runs = runs_of(paths)
    anchors_table(runs)
    peer_table(runs)


if __name__ == "__main__":
    main(sys.argv[1:])
