#!/usr/bin/env python3
"""The Dart side of Quillamore, played over the bridge.

Listens on a loopback port, starts the program with QUILLAMORE_BRIDGE pointing there, waits for
its "ready", then runs the steps of a scenario file and checks the program's answers and its exit
code. Prints one line per step and exits non-zero on the first mismatch.

Scenario file (JSON):
  {"env": {NAME: VALUE}, "args": [..], "exit_code": 0, "steps": [STEP, ..]}

Steps (values in the readable form of standard_codec.from_json):
  {"send": CHANNEL, "message": V, "expect": V}           a basic message, standard codec
  {"send": CHANNEL, "bytes": HEX, "expect_bytes": HEX}   raw bytes; "expect_bytes": null = empty
  {"call": CHANNEL, "method": M, "args": V, "expect": RESULT}
                                                         "no_wait": true sends without waiting
  {"listen": CHANNEL, "args": V, "expect": RESULT}       an event channel's "listen"
  {"cancel": CHANNEL, "args": V, "expect": RESULT}
  {"expect_event": CHANNEL, "event": RESULT | "end"}     the next event on an event channel
  {"expect_call": CHANNEL, "method": M, "args": V}       the next method call from the host
  {"expect_no_message": CHANNEL, "wait_ms": N}           nothing arrives on CHANNEL meanwhile
  {"desktop": {..}, "expect": {..}}                      desktop control; "expect" lists members
                                                         that the answer must have
  {"screenshot": PATH}                                   the X display ($DISPLAY) as PNG,
                                                         PATH relative to the working folder
  {"close": true}                                        close the main window
Other members: "no_bridge": true for a program that must end without connecting;
"stderr_contains": [TEXT, ..] for what its standard error must hold.
RESULT is {"success": V}, {"error": [CODE, MESSAGE, DETAILS]} or "not_implemented".
Messages the host sends with an id are answered null unless "replies" maps their channel to a
value.
"""

import argparse
import base64
import json
import os
import queue
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import screenshot  # noqa: E402
import standard_codec as codec  # noqa: E402

TIMEOUT = 20.0


class Failure(Exception):
    pass


class Connection:
    """One program on the other end of the bridge."""

    def __init__(self, sock, replies):
        self.sock = sock
        self.replies = replies  # channel -> Value sent back to host messages with an id
        self.inbox = queue.Queue()
        self.messages = []  # host messages not yet consumed by a step
        self.next_id = 1
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        buffer = b""
        while True:
            try:
                chunk = self.sock.recv(65536)
            except OSError:
                chunk = b""
            if not chunk:
                self.inbox.put(None)
                return
            buffer += chunk
            while b"\n" in buffer:
                line, buffer = buffer.split(b"\n", 1)
                if line.strip():
                    self.inbox.put(json.loads(line))

    def write(self, obj):
        self.sock.sendall((json.dumps(obj) + "\n").encode("utf-8"))

    def _handle_incoming(self, obj):
        """Keeps host messages aside (answering those that wait); returns other objects."""
        if obj is not None and obj.get("op") == "message":
            if obj.get("id") is not None:
                answer = self.replies.get(obj["channel"])
                data = codec.encode_success_envelope(answer) if answer is not None else b""
                self.write({"op": "reply", "id": obj["id"],
                            "data": base64.b64encode(data).decode() if data else None})
            self.messages.append(obj)
            return None
        return obj

    def _receive(self, deadline, what):
        """The next object from the program (host messages already kept aside and answered
        come back as None), or False when the deadline passes; fails when the bridge closes."""
        left = deadline - time.monotonic()
        if left <= 0:
            return False
        try:
            obj = self.inbox.get(timeout=left)
        except queue.Empty:
            return False
        if obj is None:
            raise Failure("the program closed the bridge while waiting for %s" % what)
        return self._handle_incoming(obj)

    def wait_for(self, predicate, what, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while True:
            obj = self._receive(deadline, what)
            if obj is False:
                raise Failure("timed out waiting for %s" % what)
            if obj is not None and predicate(obj):
                return obj

    def drain(self, seconds):
        deadline = time.monotonic() + seconds
        try:
            while self._receive(deadline, "messages") is not False:
                pass
        except Failure:
            pass  # a closed bridge ends the wait as well

    def take_message(self, channel, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while True:
            for i, obj in enumerate(self.messages):
                if obj["channel"] == channel:
                    return self.messages.pop(i)
            if self._receive(deadline, "a message on %s" % channel) is False:
                raise Failure("timed out waiting for a message on %s" % channel)

    def send_no_wait(self, channel, data):
        """Sends a platform message whose reply nobody waits for; returns its id."""
        message_id = self.next_id
        self.next_id += 1
        self.write({"op": "send", "id": message_id, "channel": channel,
                    "data": base64.b64encode(data).decode()})
        return message_id

    def send(self, channel, data):
        """Sends a platform message and returns the reply's bytes."""
        message_id = self.send_no_wait(channel, data)
        reply = self.wait_for(lambda o: o.get("op") == "reply" and o.get("id") == message_id,
                              "the reply on %s" % channel)
        return base64.b64decode(reply["data"]) if reply.get("data") else b""


def data_of(message):
    return base64.b64decode(message["data"]) if message.get("data") else b""


def check_result(expected, envelope, where):
    if expected == "not_implemented":
        if envelope[0] != "not_implemented":
            raise Failure("%s: expected not-implemented, got %s" % (where, describe(envelope)))
        return
    if "success" in expected:
        if envelope[0] != "success" or not codec.matches(codec.from_json(expected["success"]),
                                                         envelope[1]):
            raise Failure("%s: expected success %s, got %s"
                          % (where, json.dumps(expected["success"]), describe(envelope)))
        return
    code, message, details = expected["error"]
    if (envelope[0] != "error" or
            not all(codec.matches(codec.from_json(e), a)
                    for e, a in zip([code, message, details], envelope[1:]))):
        raise Failure("%s: expected error %s, got %s"
                      % (where, json.dumps(expected["error"]), describe(envelope)))


def describe(envelope):
    if envelope[0] == "success":
        return "success %s" % json.dumps(codec.to_json(envelope[1]))
    if envelope[0] == "error":
        return "error %s" % json.dumps([codec.to_json(v) for v in envelope[1:]])
    return envelope[0]


def run_step(conn, step, workdir):
    if "send" in step:
        channel = step["send"]
        if "bytes" in step:
            reply = conn.send(channel, bytes.fromhex(step["bytes"]))
            expected = bytes.fromhex(step["expect_bytes"] or "")
            if reply != expected:
                raise Failure("%s: expected bytes %s, got %s"
                              % (channel, expected.hex(), reply.hex()))
            return "send %s: %s" % (channel, reply.hex() or "empty")
        reply = codec.decode(conn.send(channel, codec.encode(codec.from_json(step["message"]))))
        if "expect" in step and not codec.matches(codec.from_json(step["expect"]), reply):
            raise Failure("%s: expected %s, got %s" % (channel, json.dumps(step["expect"]),
                                                       json.dumps(codec.to_json(reply))))
        return "send %s: %s" % (channel, json.dumps(codec.to_json(reply)))
    for verb in ("call", "listen", "cancel"):
        if verb in step:
            channel = step[verb]
            method = step["method"] if verb == "call" else verb
            args = codec.from_json(step.get("args"))
            if step.get("no_wait"):
                conn.send_no_wait(channel, codec.encode_method_call(method, args))
                return "%s %s.%s: sent" % (verb, channel, method)
            envelope = codec.decode_envelope(
                conn.send(channel, codec.encode_method_call(method, args)))
            if "expect" in step:
                check_result(step["expect"], envelope, "%s %s" % (channel, method))
            return "%s %s.%s: %s" % (verb, channel, method, describe(envelope))
    if "expect_event" in step:
        channel = step["expect_event"]
        data = data_of(conn.take_message(channel))
        if step["event"] == "end":
            if data:
                raise Failure("%s: expected end of stream, got %s" % (channel, data.hex()))
            return "event %s: end of stream" % channel
        envelope = codec.decode_envelope(data)
        check_result(step["event"], envelope, "event on %s" % channel)
        return "event %s: %s" % (channel, describe(envelope))
    if "expect_call" in step:
        channel = step["expect_call"]
        method, args = codec.decode_method_call(data_of(conn.take_message(channel)))
        if method != step["method"] or not codec.matches(codec.from_json(step.get("args")), args):
            raise Failure("%s: expected call %s(%s), got %s(%s)"
                          % (channel, step["method"], json.dumps(step.get("args")), method,
                             json.dumps(codec.to_json(args))))
        return "call from host on %s: %s" % (channel, method)
    if "expect_no_message" in step:
        channel = step["expect_no_message"]
        conn.drain(step.get("wait_ms", 300) / 1000.0)
        extra = [m for m in conn.messages if m["channel"] == channel]
        if extra:
            raise Failure("%s: %d unexpected message(s)" % (channel, len(extra)))
        return "no message on %s" % channel
    if "desktop" in step:
        request_id = conn.next_id
        conn.next_id += 1
        request = dict(step["desktop"], op="desktop", id=request_id)
        conn.write(request)
        answer = conn.wait_for(lambda o: o.get("op") == "desktop" and o.get("id") == request_id,
                               "the desktop answer")
        for key, value in step.get("expect", {"ok": True}).items():
            if answer.get(key) != value:
                raise Failure("desktop %s: expected %s=%s, got %s"
                              % (json.dumps(step["desktop"]), key, json.dumps(value),
                                 json.dumps(answer)))
        return "desktop %s: %s" % (json.dumps(step["desktop"]), json.dumps(answer))
    if "screenshot" in step:
        screenshot.save_root_window(os.path.join(workdir, step["screenshot"]))
        return "screenshot %s" % step["screenshot"]
    if "close" in step:
        conn.write({"op": "close"})
        return "close"
    raise Failure("unknown step %s" % json.dumps(step))


def run(program, scenario, workdir, emulator=None):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    server.settimeout(TIMEOUT)
    env = dict(os.environ)
    env.update(scenario.get("env", {}))
    env["QUILLAMORE_BRIDGE"] = "127.0.0.1:%d" % server.getsockname()[1]
    wanted_stderr = scenario.get("stderr_contains", [])
    command = [os.path.abspath(program)] + scenario.get("args", [])
    if emulator:
        command.insert(0, os.path.abspath(emulator))
    process = subprocess.Popen(command,
                               env=env, cwd=workdir,
                               stderr=subprocess.PIPE if wanted_stderr else None)
    stderr_chunks = []
    stderr_reader = None
    if wanted_stderr:
        # Drained all along, so that a chatty program never blocks on a full pipe.
        stderr_reader = threading.Thread(target=lambda: stderr_chunks.extend(iter(
            lambda: process.stderr.read1(4096), b"")), daemon=True)
        stderr_reader.start()
    expected_exit = scenario.get("exit_code", 0)
    conn = None
    passed = 0
    try:
        if scenario.get("no_bridge"):
            pass
        else:
            sock, _ = server.accept()
            sock.settimeout(None)
            replies = {k: codec.from_json(v) for k, v in scenario.get("replies", {}).items()}
            conn = Connection(sock, replies)
            conn.wait_for(lambda o: o.get("op") == "ready", "ready")
            print("ok: ready")
            for step in scenario.get("steps", []):
                print("ok: " + run_step(conn, step, workdir))
                passed += 1
        code = process.wait(timeout=TIMEOUT)
        if code != expected_exit:
            raise Failure("exit code %d, expected %d" % (code, expected_exit))
        print("ok: exit code %d" % code)
        if stderr_reader:
            stderr_reader.join(TIMEOUT)
            text = b"".join(stderr_chunks).decode("utf-8", "replace")
            for wanted in wanted_stderr:
                if wanted not in text:
                    raise Failure("standard error lacks %r; it was: %r" % (wanted, text))
                print("ok: standard error has %r" % wanted)
    except (Failure, codec.DecodeError, socket.timeout, subprocess.TimeoutExpired) as error:
        print("FAILED: %s" % error)
        print("%d passed, 1 failed" % passed)
        return 1
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        server.close()
    print("%d passed, 0 failed" % (passed + 1))
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--workdir", default=None, help="the program's working folder")
    parser.add_argument("--emulator", default=None,
                        help="a command that runs the program (Wine, for a Windows program)")
    parser.add_argument("scenario")
    options = parser.parse_args()
    with open(options.scenario, encoding="utf-8") as f:
        scenario = json.load(f)
    workdir = options.workdir or os.path.dirname(os.path.abspath(options.scenario))
    sys.exit(run(options.program, scenario, workdir, options.emulator))


if __name__ == "__main__":
    main()
