"""Flutter's standard message and method codecs, written from the published format.

Values are held as `Value(kind, payload)` so that kinds the Dart side keeps apart (int32 and
int64, lists and typed lists, custom values) stay apart here too:

  null, bool, int32, int64, float64  payload: None, bool, int, int, float
  string                              payload: str
  uint8list, int32list, int64list,
  float64list, float32list            payload: list of numbers (bytes for uint8list)
  list                                payload: list of Value
  map                                 payload: list of (Value, Value) pairs, in wire order
  custom                              payload: (type byte, list of Value): the type byte and the
                                      fields of a plug-in's own type, written as a list
"""

import struct

NULL, TRUE, FALSE, INT32, INT64, FLOAT64, STRING = 0, 1, 2, 3, 4, 6, 7
UINT8LIST, INT32LIST, INT64LIST, FLOAT64LIST, LIST, MAP, FLOAT32LIST = 8, 9, 10, 11, 12, 13, 14

_TYPED_LISTS = {
    # kind: (type byte, struct format of one element, alignment)
    "int32list": (INT32LIST, "<i", 4),
    "int64list": (INT64LIST, "<q", 8),
    "float64list": (FLOAT64LIST, "<d", 8),
    "float32list": (FLOAT32LIST, "<f", 4),
}


class Value:
    __slots__ = ("kind", "payload")

    def __init__(self, kind, payload=None):
        self.kind = kind
        self.payload = payload

    def __eq__(self, other):
        if not isinstance(other, Value) or self.kind != other.kind:
            return False
        if self.kind == "map":
            # Map order on the wire is the writer's choice; compare as sets of entries.
            mine, theirs = list(self.payload), list(other.payload)
            if len(mine) != len(theirs):
                return False
            for entry in mine:
                if entry not in theirs:
                    return False
                theirs.remove(entry)
            return True
        return self.payload == other.payload

    def __repr__(self):
        return "Value(%s, %r)" % (self.kind, self.payload)


class DecodeError(Exception):
    pass


class _Writer:
    def __init__(self):
        self.buffer = bytearray()

    def align(self, alignment):
        while len(self.buffer) % alignment:
            self.buffer.append(0)

    def size(self, n):
        if n < 254:
            self.buffer.append(n)
        elif n <= 0xFFFF:
            self.buffer.append(254)
            self.buffer += struct.pack("<H", n)
        else:
            self.buffer.append(255)
            self.buffer += struct.pack("<I", n)

    def value(self, v):
        b = self.buffer
        k, p = v.kind, v.payload
        if k == "null":
            b.append(NULL)
        elif k == "bool":
            b.append(TRUE if p else FALSE)
        elif k == "int32":
            b.append(INT32)
            b += struct.pack("<i", p)
        elif k == "int64":
            b.append(INT64)
            b += struct.pack("<q", p)
        elif k == "float64":
            b.append(FLOAT64)
            self.align(8)
            b += struct.pack("<d", p)
        elif k == "string":
            data = p.encode("utf-8", "surrogatepass")
            b.append(STRING)
            self.size(len(data))
            b += data
        elif k == "uint8list":
            b.append(UINT8LIST)
            self.size(len(p))
            b += bytes(p)
        elif k in _TYPED_LISTS:
            type_byte, fmt, alignment = _TYPED_LISTS[k]
            b.append(type_byte)
            self.size(len(p))
            self.align(alignment)
            for item in p:
                b += struct.pack(fmt, item)
        elif k == "list":
            b.append(LIST)
            self.size(len(p))
            for item in p:
                self.value(item)
        elif k == "map":
            b.append(MAP)
            self.size(len(p))
            for key, item in p:
                self.value(key)
                self.value(item)
        elif k == "custom":
            type_byte, fields = p
            b.append(type_byte)
            self.value(Value("list", fields))
        else:
            raise ValueError("unknown kind %s" % k)


class _Reader:
    def __init__(self, data):
        self.data = bytes(data)
        self.position = 0

    def remaining(self):
        return len(self.data) - self.position

    def take(self, n):
        if n > self.remaining():
            raise DecodeError("message ends early")
        chunk = self.data[self.position:self.position + n]
        self.position += n
        return chunk

    def byte(self):
        return self.take(1)[0]

    def align(self, alignment):
        padding = (-self.position) % alignment
        self.take(padding)

    def size(self):
        first = self.byte()
        if first < 254:
            return first
        if first == 254:
            return struct.unpack("<H", self.take(2))[0]
        return struct.unpack("<I", self.take(4))[0]

    def value(self, depth=0):
        if depth > 256:
            raise DecodeError("nested too deeply")
        t = self.byte()
        if t == NULL:
            return Value("null")
        if t in (TRUE, FALSE):
            return Value("bool", t == TRUE)
        if t == INT32:
            return Value("int32", struct.unpack("<i", self.take(4))[0])
        if t == INT64:
            return Value("int64", struct.unpack("<q", self.take(8))[0])
        if t == FLOAT64:
            self.align(8)
            return Value("float64", struct.unpack("<d", self.take(8))[0])
        if t == STRING:
            return Value("string", self.take(self.size()).decode("utf-8", "surrogatepass"))
        if t == UINT8LIST:
            return Value("uint8list", list(self.take(self.size())))
        for kind, (type_byte, fmt, alignment) in _TYPED_LISTS.items():
            if t == type_byte:
                n = self.size()
                self.align(alignment)
                width = struct.calcsize(fmt)
                raw = self.take(n * width)
                return Value(kind, [struct.unpack(fmt, raw[i * width:(i + 1) * width])[0]
                                    for i in range(n)])
        if t == LIST:
            return Value("list", [self.value(depth + 1) for _ in range(self.size())])
        if t == MAP:
            entries = []
            for _ in range(self.size()):
                key = self.value(depth + 1)
                entries.append((key, self.value(depth + 1)))
            return Value("map", entries)
        if t >= 129:
            fields = self.value(depth + 1)
            if fields.kind != "list":
                raise DecodeError("custom type %d is not followed by a list" % t)
            return Value("custom", (t, fields.payload))
        raise DecodeError("unknown type byte %d" % t)


def encode(value):
    writer = _Writer()
    writer.value(value)
    return bytes(writer.buffer)


def decode(data):
    """An empty message is null."""
    if not data:
        return Value("null")
    return _Reader(data).value()


def encode_method_call(method, arguments):
    writer = _Writer()
    writer.value(Value("string", method))
    writer.value(arguments)
    return bytes(writer.buffer)


def decode_method_call(data):
    reader = _Reader(data)
    name = reader.value()
    if name.kind != "string":
        raise DecodeError("method name is not a string")
    return name.payload, reader.value()


def decode_envelope(data):
    """("success", value), ("error", code, message, details) or ("not_implemented",)."""
    if not data:
        return ("not_implemented",)
    reader = _Reader(data)
    flag = reader.byte()
    if flag == 0:
        return ("success", reader.value())
    if flag == 1:
        code, message = reader.value(), reader.value()
        details = reader.value() if reader.remaining() else Value("null")
        return ("error", code, message, details)
    raise DecodeError("not an envelope (first byte %d)" % flag)


def encode_success_envelope(value):
    return b"\x00" + encode(value)


# The readable JSON form used by scenario files:
#   null, true/false, strings, lists and objects with string keys stand for themselves;
#   integers are int32 when they fit and int64 otherwise; numbers with a fraction are float64;
#   {"$int64": n}, {"$float64": x}, {"$bytes": [..]}, {"$int32list": [..]}, {"$int64list": [..]},
#   {"$float64list": [..]}, {"$float32list": [..]}, {"$map": [[key, value], ..]},
#   {"$custom": type_byte, "fields": [..]} force a kind; {"$any": true} matches any value;
#   {"$kind": KIND} matches any value of that kind (such as "string" or "int64", never null).

ANY = Value("any")


def from_json(j):
    if j is None:
        return Value("null")
    if isinstance(j, bool):
        return Value("bool", j)
    if isinstance(j, int):
        return Value("int32" if -2**31 <= j < 2**31 else "int64", j)
    if isinstance(j, float):
        return Value("float64", j)
    if isinstance(j, str):
        return Value("string", j)
    if isinstance(j, list):
        return Value("list", [from_json(item) for item in j])
    if isinstance(j, dict):
        if "$any" in j:
            return ANY
        if "$kind" in j:
            return Value("kind", j["$kind"])
        if "$int64" in j:
            return Value("int64", int(j["$int64"]))
        if "$float64" in j:
            return Value("float64", float(j["$float64"]))
        if "$bytes" in j:
            return Value("uint8list", list(j["$bytes"]))
        for kind in _TYPED_LISTS:
            if "$" + kind in j:
                cast = float if "float" in kind else int
                return Value(kind, [cast(x) for x in j["$" + kind]])
        if "$map" in j:
            return Value("map", [(from_json(k), from_json(v)) for k, v in j["$map"]])
        if "$custom" in j:
            return Value("custom", (int(j["$custom"]), [from_json(f) for f in j["fields"]]))
        return Value("map", [(Value("string", k), from_json(v)) for k, v in j.items()])
    raise ValueError("no codec value for %r" % (j,))


def to_json(v):
    k, p = v.kind, v.payload
    if k in ("null", "bool", "int32", "string"):
        return p
    if k == "float64":
        return p if p != int(p) else {"$float64": p}
    if k == "int64":
        return {"$int64": p}
    if k == "uint8list":
        return {"$bytes": list(p)}
    if k in _TYPED_LISTS:
        return {"$" + k: list(p)}
    if k == "list":
        return [to_json(item) for item in p]
    if k == "map":
        if all(key.kind == "string" for key, _ in p):
            return {key.payload: to_json(item) for key, item in p}
        return {"$map": [[to_json(key), to_json(item)] for key, item in p]}
    if k == "custom":
        return {"$custom": p[0], "fields": [to_json(f) for f in p[1]]}
    return repr(v)


def matches(expected, actual):
    """Structural equality in which ANY matches everything."""
    if expected is ANY:
        return True
    if expected.kind == "kind":
        return actual.kind == expected.payload
    if expected.kind != actual.kind:
        return False
    if expected.kind in ("list",):
        return (len(expected.payload) == len(actual.payload) and
                all(matches(e, a) for e, a in zip(expected.payload, actual.payload)))
    if expected.kind == "custom":
        return (expected.payload[0] == actual.payload[0] and
                matches(Value("list", expected.payload[1]), Value("list", actual.payload[1])))
    if expected.kind == "map":
        remaining = list(actual.payload)
        if len(remaining) != len(expected.payload):
            return False
        for key, item in expected.payload:
            found = next((i for i, (k, a) in enumerate(remaining)
                          if k == key and matches(item, a)), None)
            if found is None:
                return False
            remaining.pop(found)
        return True
    return expected == actual
