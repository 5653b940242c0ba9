"""Checks the documented frames against a server of the channel, byte for byte.

    python3 ipc_peer_selftest.py PORT
    python3 ipc_peer_selftest.py --seeds DIR   (writes the fuzzer's seed frames)

The server answers "Query" {"Value": "Version"} with "2.6.7", "Note" with nothing,
"Echo" with its "Value"; on "Trigger" it calls "SetMetadata" {"Code": "c",
"Value": QColor(255, 128, 0)} on this peer, and "LastReply" returns the value that
call was answered with. Prints OK and exits 0, or names the first difference.
"""

import sys

import ipc_peer as ipc

VOID_REPLY_7 = "00 00 00 02 00 3C 00 00 00 07 00 00 00 05 00 00 00 00 01"
QUERY_CALL_1 = (
    "00 00 00 02 00 3E 00 00 00 01 00 00 00 3C 00 00 00 0A 00 51 00 75 00 65 00 72 00 79 00 00 00 08 00 00 00 00 01 "
    "00 00 00 0A 00 56 00 61 00 6C 00 75 00 65 00 00 00 0A 00 00 00 00 0E 00 56 00 65 00 72 00 73 00 69 00 6F 00 6E")
VERSION_REPLY_1 = "00 00 00 02 00 3C 00 00 00 01 00 00 00 13 00 00 00 0A 00 00 00 00 0A 00 32 00 2E 00 36 00 2E 00 37"
ORANGE = "00 00 00 43 00 01 FF FF FF FF 80 80 00 00 00 00"


def b(text):
    return bytes.fromhex(text)


def expect(what, got, wanted):
    if got != wanted:
        if isinstance(got, bytes):
            got, wanted = got.hex(" "), wanted.hex(" ")
        raise AssertionError("%s:\n  got    %s\n  wanted %s" % (what, got, wanted))


def offline():
    expect("port of vg.halvern.ipc", ipc.port_for_name("vg.halvern.ipc"), 2406)
    expect("port of abc", ipc.port_for_name("abc"), 1319)
    expect("port of \u00e4", ipc.port_for_name("\u00e4"), 1897)
    expect("port of the empty name", ipc.port_for_name(""), 1025)
    expect("void reply to 7", ipc.encode_reply(7), b(VOID_REPLY_7))
    expect("Query call 1", ipc.encode_call(1, "Query", {"Value": "Version"}), b(QUERY_CALL_1))
    expect("Version reply", ipc.encode_reply(1, "2.6.7"), b(VERSION_REPLY_1))
    expect("bool true", ipc.encode_variant(True), b("00 00 00 01 00 01"))
    expect("int", ipc.encode_variant(258), b("00 00 00 02 00 00 00 01 02"))
    expect("orange", ipc.encode_variant(ipc.Color.rgb(255, 128, 0)), b(ORANGE))
    call, used = ipc.decode_frame(b(QUERY_CALL_1) + b"\0")
    expect("call size", used, 74)
    expect("call", (call.marker, call.id, call.command, call.args), (">", 1, "Query", {"Value": "Version"}))
    expect("partial frame", ipc.decode_frame(b(VERSION_REPLY_1)[:32]), None)
    expect("reply", ipc.decode_frame(b(VERSION_REPLY_1))[0].value, "2.6.7")
    keys = ipc.encode_variant({"Code": "c", "Value": 1})
    expect("keys in descending order", keys.index(b("00 56")) < keys.index(b("00 43")), True)


def online(port):
    with ipc.Peer(port, timeout=10) as peer:
        peer.send_raw(b(QUERY_CALL_1))
        expect("reply to the documented call", peer.read_raw(33), b(VERSION_REPLY_1))
        peer.send_call("Note", {"Value": 1}, msg_id=7)
        expect("void reply to 7", peer.read_raw(19), b(VOID_REPLY_7))

        # Two calls and 10 bytes of a third in one write: two replies now,
        # the third after the rest.
        third = ipc.encode_call(12, "Echo", {"Value": "three"})
        peer.send_raw(ipc.encode_call(10, "Echo", {"Value": "one"}) + ipc.encode_call(11, "Echo", {"Value": [1, 2.5]})
                      + third[:10])
        first, second = peer.read_message(), peer.read_message()
        expect("first of two", (first.id, first.value), (10, "one"))
        expect("second of two", (second.id, second.value), (11, [1, 2.5]))
        try:
            early = peer.read_message(timeout=0.2)
            raise AssertionError("a reply before the third call was complete: %r" % early)
        except TimeoutError:
            pass
        peer.send_raw(third[10:])
        expect("third", peer.read_message().value, "three")

        # The program's call: a colour, answered with "<" and its id.
        peer.answers["SetMetadata"] = 3
        peer.next_id = 20
        peer.call("Trigger")
        set_metadata = peer.wait_for_call("SetMetadata")
        expect("colour on the wire", ORANGE.replace(" ", "") in set_metadata.payload.hex().upper(), True)
        expect("SetMetadata arguments", set_metadata.args, {"Code": "c", "Value": ipc.Color.rgb(255, 128, 0)})
        expect("answer seen by the program", peer.call("LastReply"), 3)
        expect("unknown command", peer.call("NoSuchCommand"), None)


def write_seeds(folder):
    import os
    seeds = {
        "void_reply_7": b(VOID_REPLY_7),
        "query_call_1": b(QUERY_CALL_1),
        "version_reply_1": b(VERSION_REPLY_1),
        "set_metadata_orange": ipc.encode_call(2, "SetMetadata", {"Code": "c", "Value": ipc.Color.rgb(255, 128, 0)}),
        "two_calls_and_a_head": ipc.encode_call(3, "Echo", {"Value": [1, 2.5, True, b"x", ipc.StringList(["a"])]})
        + ipc.encode_call(4, "LoadFiles", {"Photo": "/p.jpg", "Mask": "/m.jpg"}) + ipc.encode_call(5, "Query", {})[:10],
        "nested_lists": ipc.encode_reply(6, [[[[]]]]),
        "legacy_frame": ipc.encode_string("Load") + ipc.encode_bytes(ipc.encode_variant({"Path": "/x"})),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def main():
    offline()
    if len(sys.argv) > 2 and sys.argv[1] == "--seeds":
        write_seeds(sys.argv[2])
    elif len(sys.argv) > 1:
        online(int(sys.argv[1]))
    print("OK")


if __name__ == "__main__":
    try:
        main()
    except (AssertionError, OSError, ValueError) as e:
        print("FAILED:", e)
        sys.exit(1)
