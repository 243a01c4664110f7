"""Short, readable renderings of standard-codec values for the driver's step lines.

Credentials are never shown, so that a terminal or a CI log does not keep them: JSON Web Tokens
(ID tokens) appear as their length, and the texts named with hide() (passwords, API keys) as
"<hidden>", wherever they occur in a line that mask() has seen.
"""

import json
import re

# A JSON Web Token: its header is base64url of JSON, so it starts with "eyJ".
_TOKEN = re.compile(r"eyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*")
_hidden = []


def hide(texts):
    """Adds texts that mask() replaces wherever they occur."""
    _hidden.extend(t for t in texts if t)


def mask(line):
    """The line with every token and hidden text replaced."""
    line = _TOKEN.sub(lambda m: "<token, %d chars>" % len(m.group(0)), line)
    for text in _hidden:
        line = line.replace(text, "<hidden>")
    return line


def is_token(text):
    return isinstance(text, str) and bool(_TOKEN.fullmatch(text))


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
