#!/usr/bin/env python3
"""Checks the toolkit's house: every source file of vg_toolkit/vg/ lives in an
area folder, every area folder has a README.md with a "May include:" line,
those lines form no cycle, and no file includes a toolkit header of an area
its README does not allow.

    scripts/check_toolkit_includes.py [TOOLKIT_DIR]   (default vg_toolkit/vg)
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"](vg/[^>"]+)[>"]')


def allowed_areas(readme):
    for line in open(readme, encoding="utf-8"):
        if line.startswith("May include:"):
            rest = line[len("May include:"):].strip().rstrip(".")
            if rest.startswith("nothing"):
                return set()
            return {a.strip() for a in rest.split(",") if a.strip()}
    return None


def find_cycle(graph):
    state = {}

    def visit(node, path):
        state[node] = 1
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == 1:
                loop = path + [node]
                return loop[loop.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt, path + [node])
                if found:
                    return found
        state[node] = 2
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node, [])
            if found:
                return found
    return None


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "vg_toolkit/vg"
    problems = []
    areas = {}
    for entry in sorted(os.listdir(root)):
        path = os.path.join(root, entry)
        if not os.path.isdir(path):
            problems.append(f"{path}: a file directly in the toolkit folder; it belongs in an area folder")
            continue
        readme = os.path.join(path, "README.md")
        if not os.path.isfile(readme):
            problems.append(f"{path}: no README.md saying what the area holds and may include")
            continue
        allowed = allowed_areas(readme)
        if allowed is None:
            problems.append(f"{readme}: no 'May include:' line")
            continue
        areas[entry] = allowed

    for area, allowed in areas.items():
        for other in sorted(allowed - set(areas)):
            problems.append(f"{area}/README.md allows '{other}', which is no area")
    cycle = find_cycle(areas)
    if cycle:
        problems.append("the areas' 'May include:' lines form a cycle: " + " -> ".join(cycle))

    for area, allowed in sorted(areas.items()):
        folder = os.path.join(root, area)
        for name in sorted(os.listdir(folder)):
            if name == "README.md":
                continue
            path = os.path.join(folder, name)
            if os.path.isdir(path):
                problems.append(f"{path}: area folders hold no subfolders")
                continue
            with open(path, encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    parts = match.group(1).split("/")
                    if len(parts) != 3:
                        problems.append(f"{path}:{number}: '{match.group(1)}' is not vg/AREA/unit")
                        continue
                    target = parts[1]
                    if target == area:
                        continue
                    if target not in allowed:
                        problems.append(f"{path}:{number}: {area} may not include {match.group(1)}")

    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"{len(areas)} areas, every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
