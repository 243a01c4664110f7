#!/usr/bin/env python3
"""The Dart side of Quillamore, played over the bridge.

Listens on a loopback port, starts the program with QUILLAMORE_BRIDGE pointing there, waits for
its "ready", then runs the steps of a scenario file and checks the program's answers and its exit
code. Prints one line per step (the time since the start, what was sent, the decoded reply or
event, how long it took) and exits non-zero on the first mismatch, naming the logs to read; on
Ctrl-C or SIGTERM it stops the program and the services it started and exits with 130. ID tokens
are never printed, only their length, nor the texts the scenario lists under "secrets". The
program is killed should the driver die without cleaning up.

Scenario file (JSON):
  {"env": {NAME: VALUE}, "args": [..], "exit_code": 0, "steps": [STEP, ..]}

Steps (values in the readable form of standard_codec.from_json):
  {"send": CHANNEL, "message": V, "expect": V}           a basic message, standard codec;
                                                         "no_wait": true sends without waiting,
                                                         and with "name": NAME a later
                                                         "await_reply" takes the reply
  {"send": CHANNEL, "bytes": HEX, "expect_bytes": HEX}   raw bytes; "expect_bytes": null = empty
  {"call": CHANNEL, "method": M, "args": V, "expect": RESULT}
                                                         "no_wait" and "name" as for "send"
  {"await_reply": NAME, "expect": V | RESULT}            waits for the reply to the send or call
                                                         named NAME and checks it as that step
                                                         would have
  {"no_reply_yet": [NAME, ..]}                           no reply to these named sends has come
  {"listen": CHANNEL, "args": V, "expect": RESULT}       an event channel's "listen"
  {"cancel": CHANNEL, "args": V, "expect": RESULT}
  {"expect_event": CHANNEL, "event": RESULT | "end"}     the next event on an event channel;
                                                         "optional": true passes when none comes
                                                         within "wait_ms" (default 300)
  {"expect_call": CHANNEL, "method": M, "args": V}       the next method call from the host
  {"expect_no_message": CHANNEL, "wait_ms": N}           nothing arrives on CHANNEL meanwhile
  {"desktop": {..}, "expect": {..}}                      desktop control; "expect" lists members
                                                         that the answer must have
  {"screenshot": PATH}                                   the X display ($DISPLAY) as PNG,
                                                         PATH relative to the working folder
  {"close": true}                                        close the main window
  {"restart": true}                                      close the main window, check the exit
                                                         code, start the program again (same
                                                         environment and folder) and wait for
                                                         its "ready"
  {"wait_for_file": PATH, "contains": [TEXT, ..]}        wait until a file matching PATH (a glob,
                                                         relative to the working folder, $VARS
                                                         expanded) holds every TEXT
  {"write_file": PATH, "base64": B64}                    write these bytes to the file (relative to
                                                         the working folder), making its folder;
                                                         "json": V or "text": T in place of
                                                         "base64" write V as JSON text, or T
  {"rc_service": BEHAVIOUR}                              tell the local Remote Config service
                                                         how to answer (tools/remote_config_service)
  {"rc_service": {"hold": true}}                         the service holds every fetch from now
                                                         on: read, not answered
  {"rc_service": {"held": N}}                            waits until it holds N fetches (15 s at
                                                         most)
  {"rc_service": {"release": true}}                      it stops holding and answers the held
                                                         fetches as the behaviour says
  {"auth_proxy": "hold"}                                 the Auth proxy holds every exchange from
                                                         now on: read, not passed on
  {"auth_proxy_held": N}                                 waits until it holds N exchanges
  {"auth_proxy": "release"}                              it stops holding and passes the held
                                                         exchanges on to the emulator
  {"update_account": EMAIL, "fields": {..}}             change the Auth emulator's account of
                                                         EMAIL as its administrator would
                                                         (fields of its accounts:update)
  {"rc_requests": N, "body_has": [..], "body_lacks": [..]}
                                                         the service got N requests; the last
                                                         one's body has / lacks these texts
Every step may have "say": TITLE, which its line starts with, and "keep": {NAME: PATH}, which
keeps a part of its reply or event (PATH: map keys and list or record field indexes; byte lists
are kept as UTF-8 text) for later steps, where "${NAME}" in any text stands for it.
Other members: "secrets": [TEXT, ..] are shown as "<hidden>" in every line (passwords, API keys);
"no_bridge": true for a program that must end without connecting;
"fresh_folders": [PATH, ..] makes these folders (relative to the working folder) afresh, empty;
"remote_config_service": true starts the local Remote Config service (the program
quillamore_rc_service beside the one under test, or the one QUILLAMORE_RC_SERVICE names) on a
free loopback port and points QUILLAMORE_REMOTE_CONFIG_BASE at it;
"stderr_contains": [TEXT, ..] for what its standard error must hold;
a line of its standard error that shows a fault of the host fails every scenario (unless it
holds one of those texts): a use of the engine's interface that the real engine does not allow
(which the engine stand-in reports), or a message dropped without an answer or answered twice;
"auth_emulator": true points the program at the Auth emulator (tools/auth_emulator): the one the
state file in $QUILLAMORE_AUTH_EMULATOR_STATE describes (the ctest fixture's), else one the
driver starts through the launcher for this run (in the working folder's "auth_emulator", where
its log stays) and stops at its end.
"auth_proxy": true (with "auth_emulator") puts a proxy on a loopback port between the program and
the emulator, for the "auth_proxy" steps: the program's Auth settings name the proxy.
A held fetch or exchange is answered after 60 s anyway, released or not.
"${RUN}" anywhere in the scenario is replaced by a text unique to this run (for accounts of its
own on a shared emulator).
Every reply to a "send" must come exactly once: a second reply with the same id, or a reply to
an id never sent, fails the scenario, also when it comes after the last step.
RESULT is {"success": V}, {"error": [CODE, MESSAGE, DETAILS]} or "not_implemented".
Messages the host sends with an id are answered null unless "replies" maps their channel to a
value.
"""

import argparse
import base64
import glob
import json
import os
import queue
import shutil
import http.client
import signal
import socket
import socketserver
import struct
import subprocess
import sys
import threading
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import readable  # noqa: E402
import screenshot  # noqa: E402
import standard_codec as codec  # noqa: E402

TIMEOUT = 20.0
# Lines of the program's standard error that show a fault of the host: the engine stand-in's
# reports of what the real engine does not allow, and messages left without an answer or
# answered twice (the client wrapper's and the host's own words for it). A line the scenario
# lists under "stderr_contains" is expected there, not a fault.
FAULT_MARKERS = ("Flutter engine stand-in: ", "Failed to respond to a message",
                 "dropped without an answer", "answered more than once",
                 "Only one of Success, Error, or NotImplemented", "a response can be set only once")
HOLD_LIMIT = 60.0  # a held exchange is passed on after this long, released or not


class Failure(Exception):
    pass


def _end_with_driver():
    """In a child before it runs: the kernel kills it when the driver dies, however it dies."""
    try:
        import ctypes
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass  # not Linux: the driver's own cleanup has to do


class Connection:
    """One program on the other end of the bridge."""

    def __init__(self, sock, replies):
        self.sock = sock
        self.replies = replies  # channel -> Value sent back to host messages with an id
        self.inbox = queue.Queue()
        self.messages = []  # host messages not yet consumed by a step
        self.next_id = 1
        self.sent_ids = set()
        self.answered_ids = set()
        self.reply_faults = []  # replies that came twice or to nothing sent
        # name -> (id, "send" or "call", what failures name, the request's text) of named sends
        self.named = {}
        self.kept_replies = {}  # id of a named send -> its reply, until a step awaits it
        # Sends wait at most a second at a time (see write); the socket has no time-out of its
        # own, as the reader thread waits for the program as long as the program runs.
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDTIMEO, struct.pack("ll", 1, 0))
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
        """Sends one object; fails when the program has not taken it within TIMEOUT."""
        data = memoryview((json.dumps(obj) + "\n").encode("utf-8"))
        deadline = time.monotonic() + TIMEOUT
        while data:
            try:
                data = data[self.sock.send(data):]
            except BlockingIOError:
                if time.monotonic() > deadline:
                    raise Failure("the program did not read what the driver sent within %.0f s"
                                  % TIMEOUT)

    def _handle_incoming(self, obj):
        """Keeps host messages aside (answering those that wait) and checks that each reply
        comes once; returns other objects."""
        if obj is not None and obj.get("op") == "reply":
            reply_id = obj.get("id")
            if reply_id not in self.sent_ids:
                self.reply_faults.append("a reply to id %r, which was never sent" % reply_id)
            elif reply_id in self.answered_ids:
                self.reply_faults.append("a second reply to id %r" % reply_id)
            self.answered_ids.add(reply_id)
            self.check_replies()
            if reply_id in (entry[0] for entry in self.named.values()):
                self.kept_replies.setdefault(reply_id, obj)
                return None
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

    def check_replies(self):
        if self.reply_faults:
            raise Failure("; ".join(self.reply_faults))

    def finish(self):
        """Once the program has ended: reads what it sent last and checks the replies again."""
        while True:
            try:
                obj = self.inbox.get(timeout=TIMEOUT)
            except queue.Empty:
                raise Failure("the bridge stayed open after the program ended")
            if obj is None:
                break
            self._handle_incoming(obj)
        self.check_replies()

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
        self.sent_ids.add(message_id)
        self.write({"op": "send", "id": message_id, "channel": channel,
                    "data": base64.b64encode(data).decode()})
        return message_id

    def send(self, channel, data):
        """Sends a platform message and returns the reply's bytes."""
        message_id = self.send_no_wait(channel, data)
        reply = self.wait_for(lambda o: o.get("op") == "reply" and o.get("id") == message_id,
                              "the reply on %s" % channel)
        return base64.b64decode(reply["data"]) if reply.get("data") else b""

    def send_named(self, name, kind, where, channel, data, request):
        """Sends a platform message whose reply a later step awaits by `name`."""
        if name in self.named:
            raise Failure("a send named %r was made already" % name)
        self.named[name] = (self.send_no_wait(channel, data), kind, where, request)

    def named_send(self, name):
        if name not in self.named:
            raise Failure("no send named %r was made" % name)
        return self.named[name]

    def take_reply(self, name):
        """The bytes of the reply to the send named `name`, waiting for it up to TIMEOUT."""
        message_id, _, where, _ = self.named_send(name)
        if message_id in self.answered_ids and message_id not in self.kept_replies:
            raise Failure("the reply to %r was awaited already" % name)
        deadline = time.monotonic() + TIMEOUT
        while message_id not in self.kept_replies:
            if self._receive(deadline, "the reply to %r" % name) is False:
                raise Failure("timed out waiting for the reply to %r (%s)" % (name, where))
        reply = self.kept_replies.pop(message_id)
        return base64.b64decode(reply["data"]) if reply.get("data") else b""

    def replied(self, name):
        """Whether the reply to the send named `name` has come (or was awaited) by now."""
        message_id = self.named_send(name)[0]
        while not self.inbox.empty():  # takes in what has come so far, without waiting
            self._receive(time.monotonic() + TIMEOUT, "the replies so far")
        return message_id in self.answered_ids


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
        return "success " + readable.render(envelope[1])
    if envelope[0] == "error":
        return "error " + readable.render(codec.Value("list", list(envelope[1:])))
    return envelope[0]


def success_value(envelope):
    return envelope[1] if envelope[0] == "success" else None


def short_channel(channel):
    """A Pigeon channel as API.method, any other without its first path segment (the plug-in's
    or the company's name)."""
    if channel.startswith("dev.flutter.pigeon."):
        return ".".join(channel.split(".")[-2:])
    return channel.split("/", 1)[-1]


def kept_value(value, path, where):
    """The part of a decoded reply that `path` (keys, list or record field indexes) names, as
    text: strings as they are, byte lists decoded as UTF-8, anything else rendered."""
    for key in path:
        if value.kind == "custom":
            value = codec.Value("list", value.payload[1])
        if value.kind == "list" and isinstance(key, int) and 0 <= key < len(value.payload):
            value = value.payload[key]
        elif value.kind == "map" and isinstance(key, str):
            found = [v for k, v in value.payload if k.kind == "string" and k.payload == key]
            if not found:
                raise Failure("%s: the reply has no %r to keep" % (where, key))
            value = found[0]
        else:
            raise Failure("%s: the reply has no %r to keep" % (where, key))
    if value.kind == "string":
        return value.payload
    if value.kind == "uint8list":
        return bytes(value.payload).decode("utf-8", "replace")
    return readable.render(value)


def substitute(obj, kept):
    """The step with every "${NAME}" of a kept value replaced in its texts."""
    if isinstance(obj, str):
        for name, text in kept.items():
            obj = obj.replace("${%s}" % name, text)
        return obj
    if isinstance(obj, list):
        return [substitute(item, kept) for item in obj]
    if isinstance(obj, dict):
        return {key: substitute(item, kept) for key, item in obj.items()}
    return obj


class RemoteConfigService:
    """The local Remote Config service, driven line by line over its standard input."""

    def __init__(self, program, emulator):
        name = "quillamore_rc_service" + (".exe" if program.endswith(".exe") else "")
        # A release folder holds no service: QUILLAMORE_RC_SERVICE then names the build's.
        command = [os.environ.get("QUILLAMORE_RC_SERVICE")
                   or os.path.join(os.path.dirname(os.path.abspath(program)), name)]
        if emulator:
            command.insert(0, os.path.abspath(emulator))
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, preexec_fn=_end_with_driver)
        # Its lines are read on a thread of their own (which ends with the service's output), so
        # that every wait for one has a deadline.
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        try:
            first = self._line("its port").split()
        except Failure:
            self.process.kill()
            raise
        if len(first) != 2 or first[0] != "PORT":
            raise Failure("the Remote Config service did not report its port: %r" % first)
        self.base_url = "http://127.0.0.1:%s" % first[1]

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line)
        self.lines.put(None)

    def _line(self, what):
        try:
            line = self.lines.get(timeout=TIMEOUT)
        except queue.Empty:
            raise Failure("the Remote Config service did not send %s within %.0f s"
                          % (what, TIMEOUT))
        if line is None:
            raise Failure("the Remote Config service ended before sending %s" % what)
        return line.strip()

    def command(self, obj):
        try:
            self.process.stdin.write(json.dumps(obj) + "\n")
            self.process.stdin.flush()
        except OSError:
            raise Failure("the Remote Config service ended before reading %s" % json.dumps(obj))
        return self._line("an answer to %s" % json.dumps(obj))

    def close(self):
        try:
            self.process.stdin.close()
            self.process.wait(timeout=TIMEOUT)
        except (OSError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait()


def auth_env(host, port):
    """The program's Auth settings for an emulator (or a proxy in front of one) at host:port: the
    emulator switch for the version 3 endpoints, the development settings for the version 1
    sign-up and the secure-token exchange."""
    base = "http://%s:%d" % (host, port)
    return {"USE_AUTH_EMULATOR": "1", "AUTH_EMULATOR_PORT": str(port),
            "QUILLAMORE_IDENTITY_V1_BASE": base + "/identitytoolkit.googleapis.com",
            "QUILLAMORE_SECURE_TOKEN_BASE": base + "/securetoken.googleapis.com"}


class AuthEmulator:
    """The Auth emulator the program talks to: the run's shared one, or one of our own, started
    in `folder` (which keeps its log afterwards)."""

    LAUNCHER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "auth_emulator",
                            "launcher.py")

    def __init__(self, folder):
        self.folder = folder
        self.own_state = None
        self.running_log = None
        self.log_path = None

    def start(self):
        state_path = os.environ.get("QUILLAMORE_AUTH_EMULATOR_STATE")
        if not state_path:
            shutil.rmtree(self.folder, ignore_errors=True)
            os.makedirs(self.folder)
            state_path = self.own_state = os.path.join(self.folder, "state")
            # Where the launcher logs while it starts the emulator (kept when the start fails).
            self.log_path = state_path + ".d/emulator.log"
            if subprocess.call([sys.executable, self.LAUNCHER, "start", state_path,
                                "--owner", str(os.getpid())]) != 0:
                raise Failure("the Auth emulator did not start")
        state = {}
        try:
            with open(state_path, encoding="utf-8") as f:
                for line in f:
                    key, _, value = line.rstrip("\n").partition("=")
                    state[key] = value
        except OSError as error:
            raise Failure("no Auth emulator state in %s: %s" % (state_path, error))
        self.running_log = state.get("log")
        # The launcher removes its folder when it stops the emulator: our own emulator's log is
        # copied beside the state file first.
        self.log_path = (os.path.join(self.folder, "emulator.log") if self.own_state
                         else self.running_log)
        if not state.get("port"):
            raise Failure("the Auth emulator state in %s names no port" % state_path)
        self.address = (state.get("host", "127.0.0.1"), int(state["port"]))
        self.base = "http://%s:%d" % self.address
        self.project = state.get("project", "")
        self.env = auth_env(*self.address)

    def admin_request(self, endpoint, body):
        """POSTs `body` to the emulator's administrator endpoint `endpoint` of the project;
        returns the answer's JSON."""
        url = "%s/identitytoolkit.googleapis.com/v1/projects/%s/%s" % (
            self.base, self.project, endpoint)
        request = urllib.request.Request(url, data=json.dumps(body).encode("utf-8"), headers={
            "Content-Type": "application/json", "Authorization": "Bearer owner"})
        try:
            with urllib.request.urlopen(request, timeout=TIMEOUT) as reply:
                return json.loads(reply.read().decode("utf-8"))
        except (OSError, ValueError) as error:
            raise Failure("the Auth emulator refused %s: %s" % (endpoint, error))

    def update_account(self, email, fields):
        found = self.admin_request("accounts:lookup", {"email": [email]}).get("users", [])
        if len(found) != 1:
            raise Failure("the Auth emulator has %d accounts for %s" % (len(found), email))
        self.admin_request("accounts:update", dict(fields, localId=found[0]["localId"]))

    def close(self):
        if self.own_state and os.path.exists(self.own_state):
            if self.running_log:
                try:
                    shutil.copyfile(self.running_log, self.log_path)
                except OSError:
                    pass  # the log shows only what went wrong; stopping matters more
            subprocess.call([sys.executable, self.LAUNCHER, "stop", self.own_state])


class HoldingProxy(socketserver.ThreadingTCPServer):
    """An HTTP proxy on a loopback port in front of the Auth emulator. It passes every exchange
    on, one per connection; while it holds, each request is read and kept until released (or
    until HOLD_LIMIT has passed), then passed on."""

    daemon_threads = True

    def __init__(self, upstream_host, upstream_port):
        super().__init__(("127.0.0.1", 0), _HoldingProxyHandler)
        self.upstream = (upstream_host, upstream_port)
        self.changed = threading.Condition()
        self.holding = False
        self.held = 0
        self.releases = 0  # a held exchange waits for this to change
        self.stopping = False
        self.thread = threading.Thread(target=self.serve_forever, daemon=True)
        self.thread.start()

    @property
    def port(self):
        return self.server_address[1]

    def hold(self):
        with self.changed:
            self.holding = True

    def release(self):
        """Stops holding and passes every held exchange on."""
        with self.changed:
            self.holding = False
            self.releases += 1
            self.changed.notify_all()

    def wait_until_held(self, count):
        with self.changed:
            if not self.changed.wait_for(lambda: self.held >= count, TIMEOUT):
                raise Failure("the Auth proxy holds %d exchanges after %.0f s, expected %d"
                              % (self.held, TIMEOUT, count))

    def wait_if_holding(self):
        with self.changed:
            if not self.holding:
                return
            self.held += 1
            self.changed.notify_all()
            releases = self.releases
            self.changed.wait_for(lambda: self.releases != releases or self.stopping, HOLD_LIMIT)
            self.held -= 1

    def close(self):
        with self.changed:
            self.stopping = True
            self.changed.notify_all()
        self.shutdown()
        self.server_close()


class _HoldingProxyHandler(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        sock.settimeout(TIMEOUT)  # a client that goes quiet frees the thread
        try:
            request = read_http_request(sock)
            if request is None:
                return
            self.server.wait_if_holding()
            sock.sendall(self._forward(*request))
        except OSError:
            pass  # the program gave up on the exchange first
        finally:
            sock.close()

    def _forward(self, method, path, headers, body):
        """The emulator's answer to the request, as bytes to send back."""
        status, reason, reply_headers, body = forward_http_request(
            self.server.upstream, method, path, headers, body)
        content_type = reply_headers.get("content-type", "application/json")
        return http_reply_head(status, reason, content_type, len(body)) + body


def read_http_request(sock):
    """One HTTP request from a socket: (method, path, headers with lower-case names, body), or
    None when the peer closes first."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            return None
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    method, path, _ = lines[0].split(" ", 2)
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    while len(body) < int(headers.get("content-length", "0")):
        chunk = sock.recv(65536)
        if not chunk:
            return None
        body += chunk
    return method, path, headers, body


def forward_http_request(upstream, method, path, headers, body):
    """Sends the request on to `upstream` (host, port): its (status, reason, headers with
    lower-case names, body), or a 502 of our own when it cannot be reached."""
    connection = http.client.HTTPConnection(*upstream, timeout=TIMEOUT)
    passed = {k: v for k, v in headers.items()
              if k not in ("host", "connection", "content-length", "accept-encoding")}
    try:
        connection.request(method, path, body=body, headers=passed)
        reply = connection.getresponse()
        return (reply.status, reply.reason, {k.lower(): v for k, v in reply.getheaders()},
                reply.read())
    except OSError as error:
        return 502, "Bad Gateway", {}, str(error).encode()
    finally:
        connection.close()


def http_reply_head(status, reason, content_type, length):
    """The head of a reply of `length` body bytes that closes its connection."""
    return ("HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %d\r\n"
            "Connection: close\r\n\r\n" % (status, reason, content_type, length)).encode()


def wait_for_file(path, texts):
    """Waits until a file matching `path` (a glob pattern) holds every text."""
    deadline = time.monotonic() + TIMEOUT
    wanted = [t.encode("utf-8") for t in texts]
    while True:
        for match in glob.glob(path):
            try:
                with open(match, "rb") as f:
                    data = f.read()
                if all(w in data for w in wanted):
                    return
            except OSError:
                pass
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for %s to hold %s" % (path, texts))
        time.sleep(0.02)


def checked_reply(step, kind, where, request, data):
    """Checks the reply `data` to a "send" (a message) or a "call" (a result envelope) against
    the step's "expect" (failures name `where`); returns the step's line and the decoded
    value."""
    if kind == "send":
        reply = codec.decode(data)
        if "expect" in step and not codec.matches(codec.from_json(step["expect"]), reply):
            raise Failure("%s: expected %s, got %s" % (where, json.dumps(step["expect"]),
                                                       json.dumps(codec.to_json(reply))))
        return "%s → %s" % (request, readable.render(reply)), reply
    envelope = codec.decode_envelope(data)
    if "expect" in step:
        check_result(step["expect"], envelope, where)
    return "%s → %s" % (request, describe(envelope)), success_value(envelope)


def not_waited_for(conn, step, kind, where, channel, data, request):
    """Sends without waiting; a step with "name" leaves the reply for an "await_reply"."""
    if "name" in step:
        conn.send_named(step["name"], kind, where, channel, data, request)
        return "%s → (awaited later as %r)" % (request, step["name"])
    conn.send_no_wait(channel, data)
    return "%s → (not waited for)" % request


def run_step(conn, step, workdir, session):
    """Runs one step; returns its line and the decoded reply or event (None for other steps)."""
    line = _run_step(conn, step, workdir, session)
    return line if isinstance(line, tuple) else (line, None)


def _run_step(conn, step, workdir, session):
    if "rc_service" in step:
        answer = session.service.command(step["rc_service"])
        if answer != "ok":
            raise Failure("Remote Config service: %s" % answer)
        return "rc_service %s" % json.dumps(step["rc_service"])
    if "rc_requests" in step:
        requests = json.loads(session.service.command({"requests": True}))
        if len(requests) != step["rc_requests"]:
            raise Failure("Remote Config service got %d requests, expected %d"
                          % (len(requests), step["rc_requests"]))
        body = requests[-1]["body"] if requests else ""
        for text in step.get("body_has", []):
            if text not in body:
                raise Failure("the last request's body lacks %r: %s" % (text, body))
        for text in step.get("body_lacks", []):
            if text in body:
                raise Failure("the last request's body has %r: %s" % (text, body))
        return "rc_requests %d" % len(requests)
    if "auth_proxy" in step or "auth_proxy_held" in step:
        if session.auth_proxy is None:
            raise Failure("the scenario has no \"auth_proxy\": true")
        if "auth_proxy_held" in step:
            session.auth_proxy.wait_until_held(step["auth_proxy_held"])
            return "the Auth proxy holds %d exchange(s)" % step["auth_proxy_held"]
        if step["auth_proxy"] == "hold":
            session.auth_proxy.hold()
        elif step["auth_proxy"] == "release":
            session.auth_proxy.release()
        else:
            raise Failure("auth_proxy: %r is neither \"hold\" nor \"release\""
                          % step["auth_proxy"])
        return "auth_proxy %s" % step["auth_proxy"]
    if "update_account" in step:
        session.auth_emulator.update_account(step["update_account"], step.get("fields", {}))
        return "account %s: %s" % (step["update_account"], json.dumps(step.get("fields", {})))
    if "wait_for_file" in step:
        path = os.path.join(workdir, os.path.expandvars(step["wait_for_file"]))
        wait_for_file(path, step.get("contains", []))
        return "file %s holds %s" % (step["wait_for_file"], step.get("contains", []))
    if "write_file" in step:
        path = os.path.join(workdir, step["write_file"])
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if "json" in step:
            data = (json.dumps(step["json"], indent=2) + "\n").encode("utf-8")
        elif "text" in step:
            data = step["text"].encode("utf-8")
        else:
            data = base64.b64decode(step["base64"])
        with open(path, "wb") as f:
            f.write(data)
        return "wrote %s (%d bytes)" % (step["write_file"], len(data))
    if "restart" in step:
        session.restart()
        return "restart"
    if "send" in step:
        channel = step["send"]
        if "bytes" in step:
            reply = conn.send(channel, bytes.fromhex(step["bytes"]))
            expected = bytes.fromhex(step["expect_bytes"] or "")
            if reply != expected:
                raise Failure("%s: expected bytes %s, got %s"
                              % (channel, expected.hex(), reply.hex()))
            return "%s → %s" % (short_channel(channel), reply.hex() or "empty")
        message = codec.from_json(step["message"])
        data = codec.encode(message)
        request = "%s(%s)" % (short_channel(channel), readable.render_arguments(message))
        if step.get("no_wait"):
            return not_waited_for(conn, step, "send", channel, channel, data, request)
        return checked_reply(step, "send", channel, request, conn.send(channel, data))
    for verb in ("call", "listen", "cancel"):
        if verb in step:
            channel = step[verb]
            method = step["method"] if verb == "call" else verb
            args = codec.from_json(step.get("args"))
            request = "%s %s(%s)" % (short_channel(channel), method,
                                     readable.render_arguments(args))
            data = codec.encode_method_call(method, args)
            where = "%s %s" % (channel, method)
            if step.get("no_wait"):
                return not_waited_for(conn, step, "call", where, channel, data, request)
            return checked_reply(step, "call", where, request, conn.send(channel, data))
    if "await_reply" in step:
        name = step["await_reply"]
        _, kind, where, request = conn.named_send(name)
        line, value = checked_reply(step, kind, where, request, conn.take_reply(name))
        return "%s: %s" % (name, line), value
    if "no_reply_yet" in step:
        came = [name for name in step["no_reply_yet"] if conn.replied(name)]
        if came:
            raise Failure("the reply to %s came already" % ", ".join(repr(n) for n in came))
        return "no reply yet to %s" % ", ".join(step["no_reply_yet"])
    if "expect_event" in step:
        channel = step["expect_event"]
        if step.get("optional"):
            conn.drain(step.get("wait_ms", 300) / 1000.0)
            if not any(m["channel"] == channel for m in conn.messages):
                return "no event on %s (none needed)" % short_channel(channel)
        data = data_of(conn.take_message(channel))
        if step["event"] == "end":
            if data:
                raise Failure("%s: expected end of stream, got %s" % (channel, data.hex()))
            return "event on %s: end of stream" % short_channel(channel)
        envelope = codec.decode_envelope(data)
        check_result(step["event"], envelope, "event on %s" % channel)
        return "event on %s: %s" % (short_channel(channel), describe(envelope)), success_value(envelope)
    if "expect_call" in step:
        channel = step["expect_call"]
        method, args = codec.decode_method_call(data_of(conn.take_message(channel)))
        if method != step["method"] or not codec.matches(codec.from_json(step.get("args")), args):
            raise Failure("%s: expected call %s(%s), got %s(%s)"
                          % (channel, step["method"], json.dumps(step.get("args")), method,
                             json.dumps(codec.to_json(args))))
        return "call from the host on %s: %s(%s)" % (
            short_channel(channel), method, readable.render_arguments(args))
    if "expect_no_message" in step:
        channel = step["expect_no_message"]
        conn.drain(step.get("wait_ms", 300) / 1000.0)
        extra = [m for m in conn.messages if m["channel"] == channel]
        if extra:
            raise Failure("%s: %d unexpected message(s)" % (channel, len(extra)))
        return "no message on %s" % short_channel(channel)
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


class Session:
    """The program under test, started (and restarted) with one environment and folder, and the
    services the scenario asks for."""

    def __init__(self, program, scenario, workdir, emulator, log_path=None):
        self.program = program
        self.scenario = scenario
        self.workdir = workdir
        self.emulator = emulator
        self.log_path = log_path
        self.log = None
        self.server = None
        self.service = None
        self.auth_emulator = None
        self.auth_proxy = None
        self.wanted_stderr = scenario.get("stderr_contains", [])
        self.stderr_lines = []
        self.faults = []
        self.stderr_reader = None
        self.process = None
        self.conn = None
        self.pictures = []

    def prepare(self):
        """Makes the folders and starts the services; close() undoes what got done."""
        os.makedirs(self.workdir, exist_ok=True)
        for folder in self.scenario.get("fresh_folders", []):
            shutil.rmtree(os.path.join(self.workdir, folder), ignore_errors=True)
            os.makedirs(os.path.join(self.workdir, folder))
        if self.log_path:
            self.log = open(self.log_path, "wb")
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(1)
        self.env = dict(os.environ)
        self.env.update(self.scenario.get("env", {}))
        self.env["QUILLAMORE_BRIDGE"] = "127.0.0.1:%d" % self.server.getsockname()[1]
        if self.scenario.get("remote_config_service"):
            self.service = RemoteConfigService(self.program, self.emulator)
            self.env["QUILLAMORE_REMOTE_CONFIG_BASE"] = self.service.base_url
        if self.scenario.get("auth_emulator"):
            self.auth_emulator = AuthEmulator(os.path.join(self.workdir, "auth_emulator"))
            self.auth_emulator.start()
            self.env.update(self.auth_emulator.env)
        if self.scenario.get("auth_proxy"):
            if self.auth_emulator is None:
                raise Failure("\"auth_proxy\" needs \"auth_emulator\"")
            self.auth_proxy = HoldingProxy(*self.auth_emulator.address)
            self.env.update(auth_env("127.0.0.1", self.auth_proxy.port))

    def start(self):
        command = [os.path.abspath(self.program)] + self.scenario.get("args", [])
        if self.emulator:
            command.insert(0, os.path.abspath(self.emulator))
        self.process = subprocess.Popen(
            command, env=self.env, cwd=self.workdir, stdout=self.log, stderr=subprocess.PIPE,
            preexec_fn=_end_with_driver)
        # Drained all along, so that a chatty program never blocks on a full pipe, and read line
        # by line for the faults it shows.
        process, log = self.process, self.log
        sink = log if log is not None else sys.stderr.buffer
        keep = bool(self.wanted_stderr)

        def drain():
            for line in iter(process.stderr.readline, b""):
                sink.write(line)
                sink.flush()
                text = line.decode("utf-8", "replace")
                if keep:
                    self.stderr_lines.append(text)
                if (any(marker in text for marker in FAULT_MARKERS) and
                        not any(wanted in text for wanted in self.wanted_stderr)):
                    self.faults.append(text.rstrip())
        self.stderr_reader = threading.Thread(target=drain, daemon=True)
        self.stderr_reader.start()
        if self.scenario.get("no_bridge"):
            return
        sock = self._accept()
        replies = {k: codec.from_json(v) for k, v in self.scenario.get("replies", {}).items()}
        self.conn = Connection(sock, replies)
        self.conn.wait_for(lambda o: o.get("op") == "ready", "ready")

    def _accept(self):
        """The program's bridge connection. Fails as soon as the program ends without one, or
        when it has not connected within TIMEOUT."""
        deadline = time.monotonic() + TIMEOUT
        self.server.settimeout(0.1)
        while True:
            code = self.process.poll()  # before the accept: a connection made first is taken
            try:
                sock, _ = self.server.accept()
                sock.settimeout(None)
                return sock
            except socket.timeout:
                pass
            if code is not None:
                raise Failure("the program ended (exit code %d) without connecting to the bridge"
                              % code)
            if time.monotonic() > deadline:
                raise Failure("the program did not connect to the bridge within %.0f s" % TIMEOUT)

    def restart(self):
        self.conn.write({"op": "close"})
        code = self.process.wait(timeout=TIMEOUT)
        if code != 0:
            raise Failure("exit code %d before the restart, expected 0" % code)
        self.stderr_reader.join(TIMEOUT)
        self.conn.finish()
        self.start()

    def where_to_look(self):
        """Lines naming the logs that tell more about a failure."""
        lines = []
        if self.process is None:
            pass  # the program never started: its log holds nothing
        elif self.log_path:
            lines.append("the program's log: %s" % self.log_path)
        else:
            lines.append("the program's own output is above")
        if (self.auth_emulator is not None and self.auth_emulator.log_path and
                os.path.exists(self.auth_emulator.log_path)):
            lines.append("the Auth emulator's log: %s" % self.auth_emulator.log_path)
        return lines

    def close(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.stderr_reader is not None:
            self.stderr_reader.join(TIMEOUT)
        if self.service is not None:
            self.service.close()
        if self.auth_proxy is not None:
            self.auth_proxy.close()
        if self.auth_emulator is not None:
            self.auth_emulator.close()
        if self.server is not None:
            self.server.close()
        if self.log is not None:
            self.log.close()


class Interrupted(Exception):
    pass


def _interrupt(signum, frame):
    raise Interrupted()


class Report:
    """Prints a line per step: the time since the start, the step's title, what was sent and
    what came back, and how long it took."""

    def __init__(self, limit):
        self.limit = limit
        self.begin = time.monotonic()

    def line(self, text, title=None, started=None):
        now = time.monotonic()
        took = "  (%d ms)" % ((now - started) * 1000) if started is not None else ""
        head = "[%7.2f s] ok  %s" % (now - self.begin, title + ": " if title else "")
        body = readable.mask(text)
        if self.limit:
            body = readable.shorten(body, max(self.limit - len(head) - len(took), 10))
        print(head + body + took, flush=True)


def run(program, scenario, workdir, emulator=None, log_path=None, limit=0):
    expected_exit = scenario.get("exit_code", 0)
    readable.hide(scenario.get("secrets", []))
    report = Report(limit)
    passed = 0
    step_title = None
    session = Session(program, scenario, workdir, emulator, log_path)
    previous = {sig: signal.signal(sig, _interrupt) for sig in (signal.SIGINT, signal.SIGTERM)}
    try:
        session.prepare()
        session.start()
        kept = {}
        if not scenario.get("no_bridge"):
            report.line("ready")
            for number, step in enumerate(scenario.get("steps", []), 1):
                step = substitute(step, kept)
                step_title = "step %d%s" % (number, " (%s)" % step["say"] if "say" in step else "")
                started = time.monotonic()
                line, value = run_step(session.conn, step, workdir, session)
                for name, path in step.get("keep", {}).items():
                    if value is None:
                        raise Failure("%s: nothing came back to keep %s from" % (line, name))
                    kept[name] = kept_value(value, path, name)
                picture = step.get("screenshot") or step.get("desktop", {}).get(
                    "capture", {}).get("path")
                if picture:
                    session.pictures.append(os.path.join(workdir, picture))
                report.line("" + line, step.get("say"), started)
                passed += 1
            step_title = None
        code = session.process.wait(timeout=TIMEOUT)
        if code != expected_exit:
            raise Failure("exit code %d, expected %d" % (code, expected_exit))
        report.line("exit code %d" % code)
        if session.conn is not None:
            session.conn.finish()
            report.line("every reply came once")
        session.stderr_reader.join(TIMEOUT)
        if session.faults:
            raise Failure("the program's standard error shows a fault of the host: %s"
                          % "; ".join(session.faults))
        text = "".join(session.stderr_lines)
        for wanted in session.wanted_stderr:
            if wanted not in text:
                raise Failure("standard error lacks %r; it was: %r" % (wanted, text))
            report.line("standard error has %r" % wanted)
    except (Failure, codec.DecodeError, socket.timeout, subprocess.TimeoutExpired, OSError,
            KeyError, ValueError, TypeError) as error:
        text = str(error) if isinstance(error, (Failure, codec.DecodeError)) else "%s: %s" % (
            type(error).__name__, error)
        print(readable.mask("FAILED%s: %s" % (" at " + step_title if step_title else "", text)))
        for fault in session.faults:
            print(readable.mask("  the program's standard error shows a fault: " + fault))
        for where in session.where_to_look():
            print("  " + where)
        print("%d passed, 1 failed" % passed)
        return 1
    except Interrupted:
        print("INTERRUPTED%s: the program and the services the driver started are stopped"
              % (" at " + step_title if step_title else ""))
        return 130
    finally:
        # A second Ctrl-C must not cut the cleanup short.
        for sig in previous:
            signal.signal(sig, signal.SIG_IGN)
        session.close()
        for sig, handler in previous.items():
            signal.signal(sig, handler)
    for picture in session.pictures:
        print("picture: %s" % os.path.relpath(picture))
    print("%d passed, 0 failed" % (passed + 1))
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--workdir", default=None, help="the program's working folder")
    parser.add_argument("--emulator", default=None,
                        help="a command that runs the program (Wine, for a Windows program)")
    parser.add_argument("--log", default=None,
                        help="a file for the program's output (else it goes to the terminal)")
    parser.add_argument("--width", type=int, default=0,
                        help="cut each step's line to this many characters (0: never)")
    parser.add_argument("scenario")
    options = parser.parse_args()
    with open(options.scenario, encoding="utf-8") as f:
        run_id = "%d-%d" % (os.getpid(), time.time_ns() % 10**12)
        scenario = json.loads(f.read().replace("${RUN}", run_id))
    workdir = options.workdir or os.path.dirname(os.path.abspath(options.scenario))
    sys.exit(run(options.program, scenario, workdir, options.emulator, options.log,
                 options.width))


if __name__ == "__main__":
    main()
