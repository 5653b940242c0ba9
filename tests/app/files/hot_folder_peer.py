"""Feeds the real program's hot folder the way a tethered camera does, and counts what came out.

    python3 hot_folder_peer.py PROGRAM FIXTURES [--pairs N] [--after-rename M] [--cameras C]
                               [--hesitate] [--expect-clean]

Starts PROGRAM with "--enable-remote" in a home of its own on the X display named by
DISPLAY (boxes must be visible to be counted), connects as the controller, loads a first
subject from FIXTURES/photos and FIXTURES/masks, switches auto-save on and then lets
C cameras write N pairs into the two folders: every file in place, in 10 chunks over
about a second (with --hesitate, one extra 0.6 s pause inside each file), in three
orders taken in turn: photo first, mask first, photo then a 2 s pause then the mask.
After the first N - M pairs the photo folder is renamed away and back; the last M pairs
follow. "SaveBeforeFolderChange" saves the last subject at the end.

Each pair's mask carries the pair's number in a row of cells, so that its result shows
which mask it was cut with. Boxes are answered with Escape (Cancel) and counted.

Prints one line "FIGURES pairs=.. never_processed=.. wrong_mask=.. boxes=.. notices=..
failed_notices=.. results=.. left_behind=.." and, with --expect-clean, exits with 0 only
when every pair was saved exactly once with its own mask, no box was shown and nothing
was left behind ("OK" is printed then).
"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "ipc"))
from ipc_peer import Peer, port_for_name  # noqa: E402

PORT = port_for_name("vg.halvern.ipc")
WIDTH, HEIGHT, CELLS = 160, 40, 10  # cell 0 always subject, cell 9 always background, 1..8 the number


# ---- pictures ----

def png(width, height, rgb_of):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(rgb_of(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 1))
            + chunk(b"IEND", b""))


def subject_cells(number):
    return [True] + [bool(number >> bit & 1) for bit in range(8)] + [False]


def photo_bytes(number):
    state = [number * 2654435761 & 0xFFFFFFFF]

    def noise(x, y):
        state[0] = (state[0] * 1664525 + 1013904223) & 0xFFFFFFFF
        v = state[0] >> 24
        return (v, (v + 85 + number) & 255, (v + 170) & 255)
    return png(WIDTH, HEIGHT, noise)


def mask_bytes(number):
    cells = subject_cells(number)
    cell = WIDTH // CELLS

    def back_lit(x, y):
        inside = 6 <= y < HEIGHT - 6 and 3 <= x % cell < cell - 3 and cells[x // cell]
        return (0, 0, 0) if inside else (255, 255, 255)
    return png(WIDTH, HEIGHT, back_lit)


def read_png_alpha(path):
    """Width, height and the alpha plane (rows of bytes) of an 8-bit RGBA or RGB PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or interlace or colour not in (2, 6):
        raise ValueError("PNG kind %r" % (header,))
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line[channels - 1::channels]) if channels == 4 else bytes([255]) * width)
        previous = line
    return width, height, rows


def number_in_result(path):
    """The pair number the result's alpha shows, or None when it shows none."""
    width, height, alpha = read_png_alpha(path)
    cell = width / CELLS
    y = height // 2
    values = [alpha[y][int((i + 0.5) * cell)] for i in range(CELLS)]
    subject, background = values[0], values[CELLS - 1]
    if abs(subject - background) < 128:
        return None
    bits = [abs(v - subject) < abs(v - background) for v in values]
    if not bits[0] or bits[CELLS - 1]:
        return None
    return sum(1 << (i - 1) for i in range(1, 9) if bits[i])


# ---- cameras ----

def write_slowly(path, data, hesitate):
    """Writes the file in place in 10 chunks over about a second."""
    step = (len(data) + 9) // 10
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    try:
        for i in range(10):
            os.write(fd, data[i * step:(i + 1) * step])
            time.sleep(0.1)
            if hesitate and i == 4:
                time.sleep(0.6)
    finally:
        os.close(fd)


def name_of(number):
    return "shot_%04d.png" % number


def deliver(folders, number, hesitate):
    photo = os.path.join(folders["photos"], name_of(number))
    mask = os.path.join(folders["masks"], name_of(number))
    order = number % 3
    if order == 0:
        write_slowly(photo, photo_bytes(number), hesitate)
        write_slowly(mask, mask_bytes(number), hesitate)
    elif order == 1:
        write_slowly(mask, mask_bytes(number), hesitate)
        write_slowly(photo, photo_bytes(number), hesitate)
    else:
        write_slowly(photo, photo_bytes(number), hesitate)
        time.sleep(2.0)
        write_slowly(mask, mask_bytes(number), hesitate)


def run_cameras(folders, numbers, cameras, hesitate):
    """Pairs in turn across `cameras` writers, each starting its pairs one after the other."""
    failures = []

    def camera(mine, delay):
        time.sleep(delay)
        for number in mine:
            try:
                deliver(folders, number, hesitate)
            except OSError as e:
                failures.append("pair %d: %s" % (number, e))
    threads = [threading.Thread(target=camera, args=(numbers[i::cameras], 0.4 * i)) for i in range(cameras)]
    for t in threads:
        t.start()
    return threads, failures


# ---- boxes ----

class BoxWatcher(threading.Thread):
    """Answers and counts every visible window that is a box (not the main window or the
    saving dialog)."""

    def __init__(self):
        super().__init__(daemon=True)
        self.seen = {}
        self.stop = False

    def run(self):
        while not self.stop:
            try:
                ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."],
                                     capture_output=True, text=True, timeout=10).stdout.split()
                for wid in ids:
                    name = subprocess.run(["xdotool", "getwindowname", wid], capture_output=True, text=True,
                                          timeout=10).stdout.strip()
                    if not name or name.startswith("Velgrain - Halvern") or name.startswith("Saving..."):
                        continue
                    if wid not in self.seen:
                        self.seen[wid] = name
                    subprocess.run(["xdotool", "windowfocus", "--sync", wid, "key", "Escape"],
                                   capture_output=True, timeout=10)
            except subprocess.TimeoutExpired:
                pass
            time.sleep(0.2)


# ---- the run ----

def results_by_pair(out):
    found = {}
    if os.path.isdir(out):
        for name in os.listdir(out):
            m = re.match(r"^shot_(\d{4})_hv.*\.png$", name)
            if m:
                found.setdefault(int(m.group(1)), []).append(os.path.join(out, name))
    return found


def log_text(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8", "replace")


def wait_quiet(peer, out, wanted, limit, quiet=15.0):
    """Answers the program's calls until `wanted` results exist, or nothing new was
    written for `quiet` seconds, or `limit` seconds passed."""
    deadline = time.monotonic() + limit
    last, since = None, time.monotonic()
    while time.monotonic() < deadline:
        got = len(results_by_pair(out))
        if got >= wanted:
            return True
        if got != last:
            last, since = got, time.monotonic()
        elif time.monotonic() - since > quiet:
            return False
        peer.call("Query", {"Value": "IsBusy"}, timeout=120)
        time.sleep(0.2)
    return False


def wait_idle_on(peer, out, log_path, mask, wanted, limit):
    """Answers the program's calls until it has loaded `mask`, written `wanted` results
    and is not busy; False after `limit` seconds."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        loaded = ("load_mask:" + mask) in log_text(log_path)
        busy = peer.call("Query", {"Value": "IsBusy"}, timeout=120)
        if loaded and not busy and len(results_by_pair(out)) >= wanted:
            return True
        time.sleep(0.2)
    return False


def wait_log(path, pattern, after, limit):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if re.search(pattern, log_text(path)[after:]):
            return True
        time.sleep(0.1)
    return False


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("fixtures")
    parser.add_argument("--pairs", type=int, default=36)
    parser.add_argument("--after-rename", type=int, default=12)
    parser.add_argument("--cameras", type=int, default=4)
    parser.add_argument("--hesitate", action="store_true")
    parser.add_argument("--expect-clean", action="store_true")
    args = parser.parse_args(argv[1:])

    root = os.path.abspath(args.fixtures)
    folders = {k: os.path.join(root, k) for k in ("photos", "masks", "out")}
    for path in folders.values():
        os.makedirs(path, exist_ok=True)
    with open(os.path.join(folders["photos"], name_of(0)), "wb") as f:
        f.write(photo_bytes(0))
    with open(os.path.join(folders["masks"], name_of(0)), "wb") as f:
        f.write(mask_bytes(0))

    home = tempfile.mkdtemp(prefix="halvern-hot-folder-home-")
    env = dict(os.environ, HOME=home)
    env.pop("QT_QPA_PLATFORM", None)
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"):
        path = os.path.join(home, name)
        os.makedirs(path, mode=0o700)
        env[name] = path
    log_path = os.path.join(root, "program.log")
    boxes = BoxWatcher()
    status = 1
    with open(log_path, "wb") as log:
        # The program ends with this script, however it ends (its test killed, say).
        with_script = ["setpriv", "--pdeathsig", "KILL"] if shutil.which("setpriv") else []
        process = subprocess.Popen(with_script + [args.program, "--enable-remote"], env=env, stdout=log,
                                   stderr=subprocess.STDOUT)
        try:
            peer = Peer(PORT, timeout=60)
            peer.call("Query", {"Value": "Version"}, timeout=120)
            boxes.start()
            peer.call("SetPath", {"Name": "ExportLocation", "Value": folders["out"]})
            peer.call("DoAction", {"Name": "EnableAutoMode"})
            peer.call("LoadFiles", {"Photo": os.path.join(folders["photos"], name_of(0)),
                                    "Mask": os.path.join(folders["masks"], name_of(0))}, timeout=120)
            started = time.monotonic()

            first = list(range(1, args.pairs - args.after_rename + 1))
            second = list(range(args.pairs - args.after_rename + 1, args.pairs + 1))
            failures = []
            for batch_index, batch in enumerate((first, second)):
                threads, failed = run_cameras(folders, batch, args.cameras, args.hesitate)
                while any(t.is_alive() for t in threads):
                    peer.call("Query", {"Value": "IsBusy"}, timeout=120)
                    time.sleep(0.2)
                failures += failed
                # Every subject but the one shown now has been left, and so saved.
                last_mask = os.path.join(folders["masks"], name_of(batch[-1])) if batch else ""
                if not wait_idle_on(peer, folders["out"], log_path, last_mask, batch[-1] if batch else 0, 60):
                    wait_quiet(peer, folders["out"], batch[-1] if batch else 0, 240)
                if batch_index == 0 and second:
                    mark = len(log_text(log_path))
                    away = folders["photos"] + "_away"
                    os.rename(folders["photos"], away)
                    if not wait_log(log_path, r"has vanished;", mark, 20):
                        time.sleep(2.0)
                    mark = len(log_text(log_path))
                    os.rename(away, folders["photos"])
                    if not wait_log(log_path, r"is back; it is watched again", mark, 20):
                        time.sleep(2.0)
            expect_saved = peer.call("SaveBeforeFolderChange", {}, timeout=120)
            wait_quiet(peer, folders["out"], args.pairs + 1, 240)
            elapsed = time.monotonic() - started
            # Late notices.
            end = time.monotonic() + 2.0
            while time.monotonic() < end:
                peer.call("Query", {"Value": "IsBusy"}, timeout=120)
                time.sleep(0.2)

            results = results_by_pair(folders["out"])
            never = [n for n in range(args.pairs + 1) if n not in results]
            wrong = []
            for number, paths in sorted(results.items()):
                for path in paths:
                    try:
                        shown = number_in_result(path)
                    except (ValueError, zlib.error, struct.error) as e:
                        shown = "unreadable (%s)" % e
                    if shown != number:
                        wrong.append((number, shown))
            notices = [c for c in peer.received_calls if c.command == "ActionDone"]
            saved_notices = [c for c in notices if (c.args or {}).get("Name") == "ImageSaved"]
            failed_notices = [c for c in saved_notices if "Error" in (c.args or {})]
            left = []
            for key in ("photos", "masks", "out"):
                for name in os.listdir(folders[key]):
                    if name.startswith("."):
                        left.append(os.path.join(key, name))
            print("FIGURES pairs=%d never_processed=%d wrong_mask=%d boxes=%d notices=%d failed_notices=%d "
                  "results=%d left_behind=%d seconds=%.0f" % (
                      args.pairs, len(never), len(wrong), len(boxes.seen), len(saved_notices),
                      len(failed_notices), sum(len(p) for p in results.values()), len(left), elapsed), flush=True)
            if never:
                print("never processed:", never)
            if wrong:
                print("wrong mask (pair, shown):", wrong)
            if boxes.seen:
                print("boxes:", sorted(set(boxes.seen.values()))[:10])
            if failures:
                print("camera failures:", failures)
            if left:
                print("left behind:", left)
            clean = (not never and not wrong and not boxes.seen and not left and not failures
                     and expect_saved is True and len(saved_notices) == args.pairs + 1 and not failed_notices
                     and all(len(p) == 1 for p in results.values()))
            if args.expect_clean and not clean:
                print("FAILED: not every pair was saved exactly once with its own mask")
            else:
                status = 0
                if clean:
                    print("OK")
            # Without auto-save, closing asks nothing.
            peer.call("DoAction", {"Name": "DisableAutoMode"})
            peer.call("DoAction", {"Name": "Quit"})
            process.wait(timeout=60)
        except Exception as e:  # noqa: BLE001 - any failure ends the run with its reason
            print("FAILED:", type(e).__name__, e)
            status = 1
        finally:
            boxes.stop = True
            if process.poll() is None:
                process.kill()
                process.wait()
            shutil.rmtree(home, ignore_errors=True)
    if status != 0:
        sys.stdout.write(log_text(log_path)[-8000:])
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
