"""A peer of Halvern's loopback request/reply channel (Python 3, standard library only).

Written from the wire description, independent of the program's code:

  frame   = marker (QString) + id (qint32) + payload (QByteArray)
  call    = marker ">", payload = command (QString) + QVariant holding a QVariantMap
  reply   = marker "<", payload = one QVariant
  QString = quint32 byte count (0xFFFFFFFF: null) + UTF-16BE code units
  QByteArray = quint32 byte count (0xFFFFFFFF: null) + bytes
  QVariant = quint32 type id + one null-flag byte + the value; invalid = type 0, flag 1
  QVariantMap = quint32 count + (QString key, QVariant value) in descending key order

QDataStream version 17, big-endian; doubles and floats travel as 8-byte doubles.

Values map to Python as: None <-> invalid, bool, int (qint32, or qint64 when larger),
float (double), str, bytes (QByteArray), list (QVariantList), StringList,
dict (QVariantMap; hashes decode to dict too), Color. Raw(type_id, body) sends
any other encoding as it stands.

Typical use against the program:

    with Peer(port_for_name("vg.halvern.ipc")) as peer:   # retries until the port accepts
        assert peer.call("Query", {"Value": "Version"}) == "2.6.7"
        peer.call("LoadFiles", {"Photo": p, "Mask": m})
        note = peer.wait_for_call("ActionDone")           # answered with "<" and its id
"""

import socket
import struct
import time

DEFAULT_PORT = 2406

T_INVALID, T_BOOL, T_INT, T_UINT, T_LONGLONG, T_ULONGLONG, T_DOUBLE = 0, 1, 2, 3, 4, 5, 6
T_MAP, T_LIST, T_STRING, T_STRINGLIST, T_BYTEARRAY, T_HASH = 8, 9, 10, 11, 12, 28
T_LONG, T_SHORT, T_CHAR, T_ULONG, T_USHORT, T_UCHAR, T_FLOAT, T_SCHAR = 32, 33, 34, 35, 36, 37, 38, 40
T_COLOR = 67

NULL_LENGTH = 0xFFFFFFFF


def port_for_name(name):
    """1025 + (S mod 64511), S the sum of the UTF-8 bytes as signed bytes, mod 65536."""
    s = 0
    for b in name.encode("utf-8"):
        s = (s + (b - 256 if b >= 128 else b)) % 65536
    return 1025 + (s % 64511)


class Color:
    """A QColor as streamed: colour model (1 = RGB), then alpha, red, green, blue, pad, 16 bits each."""

    def __init__(self, model, alpha, red, green, blue, pad=0):
        self.model, self.alpha, self.red, self.green, self.blue, self.pad = model, alpha, red, green, blue, pad

    @classmethod
    def rgb(cls, red, green, blue, alpha=255):
        return cls(1, alpha * 257, red * 257, green * 257, blue * 257)

    def rgb8(self):
        return (self.red >> 8, self.green >> 8, self.blue >> 8, self.alpha >> 8)

    def __eq__(self, other):
        return isinstance(other, Color) and vars(self) == vars(other)

    def __repr__(self):
        return "Color(model=%d, argb16=%04x %04x %04x %04x)" % (self.model, self.alpha, self.red, self.green, self.blue)


class StringList(list):
    """A QStringList (type 11) rather than a list of variants."""


class Raw:
    """A variant of any type id with its body bytes as given."""

    def __init__(self, type_id, body=b"", null=False):
        self.type_id, self.body, self.null = type_id, body, null


# ---- encoder ----

def encode_u32(v):
    return struct.pack(">I", v)


def encode_string(text):
    if text is None:
        return encode_u32(NULL_LENGTH)
    data = text.encode("utf-16-be")
    return encode_u32(len(data)) + data


def encode_bytes(data):
    if data is None:
        return encode_u32(NULL_LENGTH)
    return encode_u32(len(data)) + bytes(data)


def _key_order(key):
    # QString compares UTF-16 code units; big-endian bytes sort the same way.
    return key.encode("utf-16-be")


def encode_map_body(mapping):
    out = encode_u32(len(mapping))
    for key in sorted(mapping, key=_key_order, reverse=True):
        out += encode_string(key) + encode_variant(mapping[key])
    return out


def encode_variant(value):
    def head(type_id, null=False):
        return encode_u32(type_id) + bytes([1 if null else 0])

    if value is None:
        return head(T_INVALID, True)
    if isinstance(value, Raw):
        return head(value.type_id, value.null) + value.body
    if isinstance(value, bool):
        return head(T_BOOL) + bytes([1 if value else 0])
    if isinstance(value, int):
        if -2**31 <= value < 2**31:
            return head(T_INT) + struct.pack(">i", value)
        return head(T_LONGLONG) + struct.pack(">q", value)
    if isinstance(value, float):
        return head(T_DOUBLE) + struct.pack(">d", value)
    if isinstance(value, str):
        return head(T_STRING) + encode_string(value)
    if isinstance(value, (bytes, bytearray)):
        return head(T_BYTEARRAY) + encode_bytes(value)
    if isinstance(value, StringList):
        return head(T_STRINGLIST) + encode_u32(len(value)) + b"".join(encode_string(s) for s in value)
    if isinstance(value, (list, tuple)):
        return head(T_LIST) + encode_u32(len(value)) + b"".join(encode_variant(v) for v in value)
    if isinstance(value, dict):
        return head(T_MAP) + encode_map_body(value)
    if isinstance(value, Color):
        return head(T_COLOR) + struct.pack(">bHHHHH", value.model, value.alpha, value.red, value.green,
                                           value.blue, value.pad)
    raise TypeError("no encoding for %r" % (value,))


def encode_frame(marker, msg_id, payload):
    return encode_string(marker) + struct.pack(">i", msg_id) + encode_bytes(payload)


def encode_call(msg_id, command, args=None):
    return encode_frame(">", msg_id, encode_string(command) + encode_variant(dict(args or {})))


def encode_reply(msg_id, value=None):
    return encode_frame("<", msg_id, encode_variant(value))


# ---- decoder ----

class Incomplete(Exception):
    """The bytes end inside a field."""


class Reader:
    def __init__(self, data, pos=0):
        self.data, self.pos = data, pos

    def take(self, n):
        if self.pos + n > len(self.data):
            raise Incomplete()
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def at_end(self):
        return self.pos >= len(self.data)

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def i32(self):
        return struct.unpack(">i", self.take(4))[0]

    def string(self):
        n = self.u32()
        if n == NULL_LENGTH:
            return ""
        if n % 2:
            raise ValueError("odd QString byte count %d" % n)
        return self.take(n).decode("utf-16-be")

    def bytes_(self):
        n = self.u32()
        return b"" if n == NULL_LENGTH else self.take(n)

    def variant(self):
        type_id = self.u32()
        self.take(1)  # null flag
        fixed = {
            T_BOOL: (">B", lambda v: v != 0), T_INT: (">i", None), T_UINT: (">I", None),
            T_LONGLONG: (">q", None), T_ULONGLONG: (">Q", None), T_DOUBLE: (">d", None),
            T_FLOAT: (">d", None), T_LONG: (">q", None), T_ULONG: (">Q", None), T_SHORT: (">h", None),
            T_USHORT: (">H", None), T_CHAR: (">b", None), T_SCHAR: (">b", None), T_UCHAR: (">B", None),
        }
        if type_id == T_INVALID:
            return None
        if type_id in fixed:
            fmt, convert = fixed[type_id]
            v = struct.unpack(fmt, self.take(struct.calcsize(fmt)))[0]
            return convert(v) if convert else v
        if type_id == T_STRING:
            return self.string()
        if type_id == T_BYTEARRAY:
            return self.bytes_()
        if type_id == T_STRINGLIST:
            return StringList(self.string() for _ in range(self.u32()))
        if type_id == T_LIST:
            return [self.variant() for _ in range(self.u32())]
        if type_id in (T_MAP, T_HASH):
            result = {}
            for _ in range(self.u32()):
                key = self.string()
                result[key] = self.variant()
            return result
        if type_id == T_COLOR:
            return Color(*struct.unpack(">bHHHHH", self.take(11)))
        raise ValueError("variant type %d not understood" % type_id)


class Message:
    """One frame: marker, id, the raw payload, and its decoded body."""

    def __init__(self, marker, msg_id, payload, raw):
        self.marker, self.id, self.payload, self.raw = marker, msg_id, payload, raw
        body = Reader(payload)
        self.command, self.args, self.value = None, {}, None
        if self.is_call:
            self.command = "" if body.at_end() else body.string()
            args = None if body.at_end() else body.variant()
            self.args = args if isinstance(args, dict) else {}
        elif not body.at_end():
            self.value = body.variant()

    @property
    def is_call(self):
        return self.marker == ">"

    def __repr__(self):
        if self.is_call:
            return "Call(%d, %r, %r)" % (self.id, self.command, self.args)
        return "Reply(%d, %r)" % (self.id, self.value)


def decode_frame(data):
    """(Message, bytes used) for the frame at the start of data, or None when it is not complete."""
    r = Reader(data)
    try:
        marker = r.string()
        msg_id = r.i32()
        payload = r.bytes_()
    except Incomplete:
        return None
    return Message(marker, msg_id, payload, bytes(data[:r.pos])), r.pos


# ---- connection ----

class Peer:
    """A controller's end of the channel.

    Calls that the program sends while this peer waits are answered at once with
    "<" and their id (value from `answers`, by command: a value or a function of
    the arguments; None otherwise) and kept in `received_calls`.
    """

    def __init__(self, port=DEFAULT_PORT, host="127.0.0.1", timeout=30.0, answers=None):
        self.answers = dict(answers or {})
        self.received_calls = []
        self._unclaimed = []
        self.stray_replies = []
        self.next_id = 1
        self._buffer = b""
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.sock = socket.create_connection((host, port), timeout=1.0)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        self.sock.close()

    def send_raw(self, data):
        self.sock.sendall(data)

    def send_call(self, command, args=None, msg_id=None):
        if msg_id is None:
            msg_id = self.next_id
            self.next_id += 1
        self.send_raw(encode_call(msg_id, command, args))
        return msg_id

    def send_reply(self, msg_id, value=None):
        self.send_raw(encode_reply(msg_id, value))

    def _fill(self, deadline):
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            raise TimeoutError("nothing more from the program in time")
        self.sock.settimeout(remaining)
        try:
            chunk = self.sock.recv(65536)
        except socket.timeout:
            raise TimeoutError("nothing more from the program in time")
        if not chunk:
            raise ConnectionError("the program closed the connection")
        self._buffer += chunk

    def read_raw(self, count, timeout=10.0):
        """Exactly `count` bytes as they arrive."""
        deadline = time.monotonic() + timeout
        while len(self._buffer) < count:
            self._fill(deadline)
        data, self._buffer = self._buffer[:count], self._buffer[count:]
        return data

    def read_message(self, timeout=10.0):
        """The next frame, call or reply, without answering it."""
        deadline = time.monotonic() + timeout
        while True:
            decoded = decode_frame(self._buffer)
            if decoded:
                message, used = decoded
                self._buffer = self._buffer[used:]
                return message
            self._fill(deadline)

    def answer(self, message):
        answer = self.answers.get(message.command)
        self.send_reply(message.id, answer(message.args) if callable(answer) else answer)

    def _next_call(self, deadline):
        message = self.read_message(max(0.0, deadline - time.monotonic()))
        if message.is_call:
            self.received_calls.append(message)
            self._unclaimed.append(message)
            self.answer(message)
        return message

    def wait_reply(self, msg_id, timeout=10.0):
        """The reply to msg_id, answering the program's calls meanwhile."""
        deadline = time.monotonic() + timeout
        while True:
            message = self._next_call(deadline)
            if message.is_call:
                continue
            if message.id == msg_id:
                return message
            self.stray_replies.append(message)

    def call(self, command, args=None, timeout=10.0):
        """Sends a call and returns the value of its reply."""
        return self.wait_reply(self.send_call(command, args), timeout).value

    def wait_for_call(self, command=None, timeout=10.0):
        """The program's next call of that command (any with None) not yet taken by this
        function; it has been answered already."""
        deadline = time.monotonic() + timeout
        while True:
            for i, message in enumerate(self._unclaimed):
                if command is None or message.command == command:
                    return self._unclaimed.pop(i)
            message = self._next_call(deadline)
            if not message.is_call:
                self.stray_replies.append(message)
