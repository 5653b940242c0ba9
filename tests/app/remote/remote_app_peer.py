"""Drives the real program in remote mode as a controlling application would.

    python3 remote_app_peer.py PROGRAM FIXTURES [CHECK...]

Starts PROGRAM with "--enable-remote" (offscreen, a temporary HOME of its
own), connects to 127.0.0.1:2406 as soon as the port accepts and runs the
checks named (all when none is named). FIXTURES is a folder the caller made;
"job/photos/" and "job/masks/" in it hold the shots of the folder export. Prints "OK"
and exits with 0 when every check passed.
"""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "ipc"))
from ipc_peer import Peer, encode_call, port_for_name  # noqa: E402

PORT = port_for_name("vg.halvern.ipc")

CALL_VERSION_1 = bytes.fromhex(
    "00 00 00 02 00 3E 00 00 00 01 00 00 00 3C 00 00 00 0A 00 51 00 75 00 65 00 72 00 79 00 00 00 08 00 00"
    " 00 00 01 00 00 00 0A 00 56 00 61 00 6C 00 75 00 65 00 00 00 0A 00 00 00 00 0E 00 56 00 65 00 72 00 73"
    " 00 69 00 6F 00 6E")
REPLY_VERSION_1 = bytes.fromhex(
    "00 00 00 02 00 3C 00 00 00 01 00 00 00 13 00 00 00 0A 00 00 00 00 0A 00 32 00 2E 00 36 00 2E 00 37")
VOID_REPLY_7 = bytes.fromhex("00 00 00 02 00 3C 00 00 00 07 00 00 00 05 00 00 00 00 01")


class Failed(Exception):
    pass


def expect(condition, what):
    if not condition:
        raise Failed(what)


def descriptors(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def wait_for(condition, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def check_examples(peer, ctx):
    # The first call goes out as soon as the port accepts; it waits in the
    # queue until the window is built and is answered then.
    call = encode_call(1, "Query", {"Value": "Version"})
    expect(call == CALL_VERSION_1, "the documented call bytes")
    peer.send_raw(call)
    reply = peer.read_raw(len(REPLY_VERSION_1), timeout=120)
    expect(reply == REPLY_VERSION_1, "Version reply bytes: %s" % reply.hex())
    peer.send_raw(encode_call(7, "DoAction", {"Name": "ActivateWindow"}))
    reply = peer.read_raw(len(VOID_REPLY_7))
    expect(reply == VOID_REPLY_7, "void reply bytes: %s" % reply.hex())
    peer.next_id = 8


def check_framing(peer, ctx):
    calls = [encode_call(i, "Query", {"Value": "Version"}) for i in (8, 9, 10)]
    peer.send_raw(calls[0] + calls[1] + calls[2][:10])
    for i in (8, 9):
        message = peer.read_message()
        expect(not message.is_call and message.id == i and message.value == "2.6.7", "reply %d: %r" % (i, message))
    try:
        early = peer.read_message(timeout=0.5)
        raise Failed("a reply before the third call was complete: %r" % early)
    except TimeoutError:
        pass
    peer.send_raw(calls[2][10:])
    message = peer.read_message()
    expect(message.id == 10 and message.value == "2.6.7", "reply 10: %r" % message)
    # An unknown command and an unknown query value are answered with nothing.
    peer.next_id = 11
    expect(peer.call("NoSuchCommand", {}) is None, "unknown command answered with a value")
    expect(peer.call("Query", {"Value": "Nothing"}) is None, "unknown query value answered with a value")


def check_load(peer, ctx):
    pid = ctx["process"].pid
    peer.close()
    time.sleep(0.3)
    before = descriptors(pid)
    for _ in range(1000):
        s = socket.create_connection(("127.0.0.1", PORT), timeout=5)
        s.close()
    # The program lets the last ones go from its event loop.
    leaked = not wait_for(lambda: descriptors(pid) <= before, 10)
    expect(not leaked, "descriptors: %d before, %d after 1,000 connections" % (before, descriptors(pid)))
    again = Peer(PORT)
    ctx["peer"] = again
    expect(again.call("Query", {"Value": "Version"}) == "2.6.7", "Version after 1,000 connections")
    # 1,000 calls in one write, answered in order.
    first = again.next_id
    again.send_raw(b"".join(encode_call(first + i, "Query", {"Value": "Version"}) for i in range(1000)))
    for i in range(1000):
        message = again.read_message(timeout=30)
        expect(not message.is_call and message.id == first + i and message.value == "2.6.7",
               "reply %d of 1,000: %r" % (i, message))
    again.next_id = first + 1000


def check_job(peer, ctx):
    photo_folder = os.path.join(ctx["fixtures"], "job", "photos")
    mask_folder = os.path.join(ctx["fixtures"], "job", "masks")
    out = os.path.join(ctx["fixtures"], "job_out")
    photos = sorted(os.listdir(photo_folder))
    masks = sorted(os.listdir(mask_folder))
    peer.call("SetPath", {"Name": "ExportLocation", "Value": out})
    peer.call("LoadFiles", {"Photo": os.path.join(photo_folder, photos[0]),
                            "Mask": os.path.join(mask_folder, masks[0])})
    msg_id = peer.send_call("DoAction", {"Name": "ExportAllInFolder"})
    reply = peer.wait_reply(msg_id, timeout=60)
    expect(reply.value is None, "ExportAllInFolder reply %r" % reply)
    expect(not any(c.command == "ActionDone" for c in peer.received_calls),
           "a notice before the export's reply")
    notices = []
    for _ in photos:
        notices.append(peer.wait_for_call("ActionDone", timeout=120))
    expect(all(n.args == {"Name": "ImageSaved"} for n in notices), "notices %r" % notices)
    ids = [n.id for n in notices]
    expect(ids == list(range(ids[0], ids[0] + len(ids))), "notice ids %r" % ids)
    expect(wait_for(lambda: not peer.call("Query", {"Value": "IsBusy"}), 60), "still busy after the export")
    try:
        extra = peer.wait_for_call("ActionDone", timeout=1.0)
        raise Failed("a notice too many: %r" % extra)
    except TimeoutError:
        pass
    written = sorted(os.listdir(out))
    expect(len([f for f in written if f.endswith(".png")]) == len(photos), "results %r" % written)


def write_png(path, width, height, seed):
    """A noise PNG of 8-bit RGB pixels, written by hand (no imaging module)."""
    import struct
    import zlib
    state = seed
    rows = bytearray()
    for _ in range(height):
        rows.append(0)
        for _ in range(width * 3):
            state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
            rows.append(state >> 24)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows)))
                + chunk(b"IEND", b""))


def loaded_masks(ctx):
    with open(os.path.join(ctx["fixtures"], "program.log"), "rb") as log:
        text = log.read().decode("utf-8", "replace")
    return [line[len("load_mask:"):] for line in text.splitlines() if line.startswith("load_mask:")]


def check_newcomer(peer, ctx):
    shoot = os.path.join(ctx["fixtures"], "shoot")
    out = os.path.join(ctx["fixtures"], "shoot_out")
    os.makedirs(shoot)
    write_png(os.path.join(shoot, "a1.png"), 16, 12, 1)
    write_png(os.path.join(shoot, "a1_mask.png"), 16, 12, 2)
    peer.call("SetPath", {"Name": "ExportLocation", "Value": out})
    peer.call("DoAction", {"Name": "EnableAutoMode"})
    peer.call("LoadFiles", {"Photo": os.path.join(shoot, "a1.png"), "Mask": os.path.join(shoot, "a1_mask.png")})
    # A lone shot waits for its partner; after the refresh it is known.
    write_png(os.path.join(shoot, "a2.png"), 16, 12, 3)
    time.sleep(1.0)
    expect(not peer.call("Query", {"Value": "IsBusy"}), "busy with a lone shot")
    peer.call("DoAction", {"Name": "RefreshNewcomer"})
    # The command runner lets events run once after each call, and a call
    # waits while that runs: the shots land once it has ended, so that the
    # detector runs from the event loop and the queries are served inside it.
    time.sleep(0.3)
    write_png(os.path.join(shoot, "a3.png"), 16, 12, 4)
    write_png(os.path.join(shoot, "a3_mask.png"), 16, 12, 5)
    time.sleep(0.05)
    # Busy while the pair is processed; free once the previous result is written.

    def saved(name):
        return os.path.isdir(out) and any(f.startswith(name + "_hv") for f in os.listdir(out))

    seen_busy = False
    deadline = time.monotonic() + 60
    while True:
        busy = peer.call("Query", {"Value": "IsBusy"})
        seen_busy = seen_busy or bool(busy)
        if not busy and saved("a1") and os.path.join(shoot, "a3_mask.png") in loaded_masks(ctx):
            break
        expect(time.monotonic() < deadline, "the pair was not processed: masks %r" % loaded_masks(ctx))
        time.sleep(0.01)
    expect(seen_busy, "IsBusy never answered true while the pair was processed")
    masks = loaded_masks(ctx)
    expect(masks[-1] == os.path.join(shoot, "a3_mask.png"), "masks loaded %r" % masks)
    expect(not saved("a2"), "the lone shot was taken for a photo")


CHECKS = {"examples": check_examples, "framing": check_framing, "load": check_load, "job": check_job,
          "newcomer": check_newcomer}


def main(argv):
    program, fixtures = argv[1], argv[2]
    names = argv[3:] or ["examples", "framing", "load"]
    home = tempfile.mkdtemp(prefix="halvern-remote-home-")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=home)
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"):
        path = os.path.join(home, name)
        os.makedirs(path, mode=0o700)
        env[name] = path
    log_path = os.path.join(fixtures, "program.log")
    ctx = {"fixtures": fixtures}
    with open(log_path, "wb") as log:
        process = subprocess.Popen([program, "--enable-remote"], env=env, stdout=log, stderr=subprocess.STDOUT)
        ctx["process"] = process
        status = 1
        try:
            ctx["peer"] = Peer(PORT, timeout=60)
            if "examples" not in names:
                ctx["peer"].call("Query", {"Value": "Version"}, timeout=120)
            for name in names:
                CHECKS[name](ctx["peer"], ctx)
                print("passed:", name, flush=True)
            # Quit: the reply first, then the window closes and the program ends.
            expect(ctx["peer"].call("DoAction", {"Name": "Quit"}) is None, "Quit reply")
            process.wait(timeout=60)
            expect(process.returncode == 0, "exit status %d" % process.returncode)
            status = 0
            print("OK")
        except (Failed, TimeoutError, ConnectionError, OSError, subprocess.TimeoutExpired) as e:
            print("FAILED:", type(e).__name__, e)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            shutil.rmtree(home, ignore_errors=True)
    if status != 0:
        with open(log_path, "rb") as log:
            sys.stdout.write(log.read().decode("utf-8", "replace")[-6000:])
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
