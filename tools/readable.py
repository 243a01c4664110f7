"""Short, readable renderings of standard-codec values for the driver's step lines.

Strings shaped like a JSON Web Token (an ID token) are never shown: they are replaced by their
length, so a terminal or a log does not keep a credential.
"""

import json
import re

_TOKEN = re.compile(r"^[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]*$")


def is_token(text):
    return isinstance(text, str) and bool(_TOKEN.match(text))


def _bytes(payload):
    data = bytes(payload)
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        return "bytes " + data.hex()
    if text.isprintable():
        return "b" + json.dumps(text, ensure_ascii=False)
    return "bytes " + data.hex()


def render(value):
    """The value as one line: custom records as #TYPE(fields), byte lists holding text as
    b"text", tokens as <token, N chars>."""
    kind, payload = value.kind, value.payload
    if kind == "null":
        return "null"
    if kind == "bool":
        return "true" if payload else "false"
    if kind in ("int32", "int64", "float64"):
        return str(payload)
    if kind == "string":
        if is_token(payload):
            return "<token, %d chars>" % len(payload)
        return json.dumps(payload, ensure_ascii=False)
    if kind == "uint8list":
        return _bytes(payload)
    if kind == "list":
        return "[" + ", ".join(render(item) for item in payload) + "]"
    if kind == "map":
        return "{" + ", ".join("%s: %s" % (render(k), render(v)) for k, v in payload) + "}"
    if kind == "custom":
        return "#%d(%s)" % (payload[0], ", ".join(render(f) for f in payload[1]))
    return "%s %s" % (kind, list(payload))


def render_arguments(value):
    """A call's arguments: the items of a list (a Pigeon message), nothing for null."""
    if value.kind == "null":
        return ""
    if value.kind == "list":
        return ", ".join(render(item) for item in value.payload)
    return render(value)


def shorten(line, limit):
    """Cuts a line to `limit` characters (0: no limit), marking the cut."""
    if limit and len(line) > limit:
        return line[:limit - 1] + "…"
    return line
