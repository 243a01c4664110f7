#!/usr/bin/env python3
"""Fault injection: the program's Auth and Remote Config calls, made through the bridge, while
the services' replies break in random ways.

A proxy stands between the program and each service (the Auth emulator, the local Remote Config
service). For each request it draws a fault: the connection reset at once, the connection reset
and further connections refused for a moment, a reply reset or cut off in the middle of its
body, slow headers, a reply held past the time-out, a 5xx status, a body larger than the client
accepts, garbage JSON, a wrong content type, or a captive portal's page answered in the
service's place; or it passes the request on.
Random calls of both plug-ins' host APIs go through the bridge meanwhile, until each service has
had a tenth of the faults at least. The run fails when a call is not answered, or answered twice,
or not with a reply or an error list; when getIdToken answers success without a token; when the
program ends other than by its close; when the calls stop bringing faults (the program no longer
reaches a service); or when, faults off, its state is not consistent: the user it shows after a
restart is the one it showed before (or nobody, cleanly), that user's token can be refreshed, the
Remote Config values it had activated load again, and a fetch brings the values the service has
just been given. A last round signs a user in and breaks a hundred
exchanges that cannot end the session (token refresh, reload, profile, verification mail,
fetch), then lets a captive portal answer a password change, an unlink, a deletion and a
providers query, each of which must fail: that user must still be signed in afterwards, also
after a restart.

  fault_injection.py --program build/normal/bin/quillamore --workdir DIR [--faults N] [--seed S]
  fault_injection.py --program quillamore.exe --emulator scripts/windows/wine_run.sh --workdir DIR

The seed is printed first; the same seed replays the same calls and the same fault draws.
"""

import argparse
import base64
import json
import os
import random
import socket
import socketserver
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import driver  # noqa: E402
import standard_codec as codec  # noqa: E402

FAULTS = ["reset", "refused", "reset_mid_body", "slow_headers", "held", "status_5xx",
          "truncated", "oversized", "garbage_json", "wrong_content_type", "portal"]
# How often each fault is drawn, against "pass" for a reply passed on whole.
WEIGHTS = {"pass": 30, "reset": 8, "refused": 4, "reset_mid_body": 8, "slow_headers": 6,
           "held": 2, "status_5xx": 12, "truncated": 8, "oversized": 2, "garbage_json": 12,
           "wrong_content_type": 8, "portal": 6}
PORTAL_PAGE = b"<html><body>Sign in at the portal first</body></html>"
# A 5xx reply starts a storm this often: the next 3 to 8 replies of that service are 5xx too.
STORM_CHANCE = 0.25
STORM_LENGTH = (3, 8)
HELD_SECONDS = 2.5  # past the Remote Config fetch time-out the run sets (1 s)
OVERSIZED_BYTES = 16 * 1024 * 1024 + 4096
REFUSAL_SECONDS = (0.05, 0.5)  # how long a refusal keeps the port closed
# The random calls give up when this many in a row, made while both proxies listen, bring none of
# the faults still needed: the longest such run seen in runs of ten thousand calls was 24 calls, so
# one of this length means that the program has stopped reaching a service. (Calls made during a
# refusal do not count: the program fails them without reaching the service, over a thousand in a
# row on a fast machine.)
STALL_CALLS = 1000


def free_port():
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


def reset_close(sock):
    """Closes with a TCP reset instead of an orderly end."""
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    sock.close()


class FaultProxy(socketserver.ThreadingTCPServer):
    """Passes HTTP requests on to one upstream service and breaks the replies as drawn."""

    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, upstream_port, seed, name):
        # Bound to a port named outright: Linux then keeps the port bound while the listener is
        # shut for a refusal, and the proxy listens on it again afterwards.
        super().__init__(("127.0.0.1", free_port()), ProxyHandler)
        self.name = name
        self.upstream_port = upstream_port
        self.listening = threading.Event()
        self.listening.set()
        self.refused_at = 0.0  # when the current refusal began
        self.random = random.Random("%s-%s" % (seed, name))
        self.lock = threading.Lock()
        self.enabled = True
        self.forced = None  # a fault every reply meets while set, drawn from nothing
        self.portal_paths = []  # the paths, without queries, that a captive portal answered
        self.counts = {}
        self.storm_left = 0  # 5xx replies still due in the current storm

    @property
    def port(self):
        return self.server_address[1]

    def draw(self):
        """The fault for the next reply, a fraction that shapes it, and a random source of its
        own for its bytes: all drawn here, under the lock, so that one seed gives one sequence."""
        with self.lock:
            if self.forced is not None:
                return self.forced, 0.0, random.Random(0)
            if not self.enabled:
                return "pass", 0.0, random.Random(0)
            if self.storm_left > 0:
                self.storm_left -= 1
                kind = "status_5xx"
            else:
                kinds = list(WEIGHTS)
                kind = self.random.choices(kinds, weights=[WEIGHTS[k] for k in kinds])[0]
                if kind == "status_5xx" and self.random.random() < STORM_CHANCE:
                    # A storm: the service fails the next several requests as well.
                    self.storm_left = self.random.randint(*STORM_LENGTH)
                    self.counts["storms"] = self.counts.get("storms", 0) + 1
            self.counts[kind] = self.counts.get(kind, 0) + 1
            return kind, self.random.random(), random.Random(self.random.getrandbits(64))

    def faults(self):
        with self.lock:
            return sum(n for kind, n in self.counts.items() if kind not in ("pass", "storms"))

    def requests(self):
        with self.lock:
            return sum(n for kind, n in self.counts.items() if kind != "storms")

    def refuse_for(self, seconds):
        """Stops listening, so that new connections are refused, and listens again after
        `seconds`. A refusal drawn for a request still in flight when the faults were turned off
        or forced is not started: it would fail the requests made after the switch."""
        with self.lock:
            if not self.listening.is_set() or not self.enabled or self.forced is not None:
                return
            self.listening.clear()
            self.refused_at = time.monotonic()
            self.socket.shutdown(socket.SHUT_RD)
        threading.Timer(seconds, self.listen_again).start()

    def listen_again(self):
        with self.lock:
            try:
                self.socket.listen(self.request_queue_size)
            except OSError:
                pass  # the proxy has been closed meanwhile
            self.listening.set()

    def wait_until_listening(self):
        if not self.listening.wait(REFUSAL_SECONDS[1] + driver.TIMEOUT):
            raise self.stuck()

    def refusing(self):
        """Whether new connections are refused now; fails when a refusal lasts far longer than
        any drawn."""
        with self.lock:
            if self.listening.is_set():
                return False
            if time.monotonic() - self.refused_at > REFUSAL_SECONDS[1] + driver.TIMEOUT:
                raise self.stuck()
            return True

    def stuck(self):
        return driver.Failure("the %s proxy did not listen again after a refusal" % self.name)

    def get_request(self):
        if not self.listening.is_set():
            time.sleep(0.01)  # the shut listener reads as ready; no busy loop meanwhile
            raise OSError("refusing connections")
        return super().get_request()


class ProxyHandler(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        sock.settimeout(driver.TIMEOUT)  # a client that goes quiet frees the thread
        try:
            request = driver.read_http_request(sock)
        except OSError:
            request = None
        if request is None:
            sock.close()
            return
        kind, fraction, bytes_source = self.server.draw()
        if kind == "reset":
            reset_close(sock)
            return
        if kind == "refused":
            low, high = REFUSAL_SECONDS
            self.server.refuse_for(low + fraction * (high - low))
            reset_close(sock)
            return
        if kind == "held":
            time.sleep(HELD_SECONDS)
            reset_close(sock)
            return
        if kind == "portal":
            # Answered in the service's place: the request never reaches it, so a success
            # claimed now would be false.
            with self.server.lock:
                self.server.portal_paths.append(request[1].split("?")[0])
            status, reason, content_type, body = 200, "OK", "text/html", PORTAL_PAGE
        else:
            status, reason, headers, body = driver.forward_http_request(
                ("127.0.0.1", self.server.upstream_port), *request)
            content_type = headers.get("content-type", "application/json")
        if kind == "status_5xx":
            status = [500, 502, 503][int(fraction * 3)]
            reason = "Server Error"
            body = (b'{"error": {"code": %d, "message": "UNAVAILABLE"}}' % status
                    if fraction < 0.5 else b"<html><body>Service Unavailable</body></html>")
        elif kind == "oversized":
            body = b"[" + b" " * OVERSIZED_BYTES + b"]"
        elif kind == "garbage_json":
            body = bytes(bytes_source.getrandbits(8) for _ in range(int(fraction * 200)))
            body = b'{"kind": "identitytoolkit#' + body if fraction < 0.5 else body
        elif kind == "wrong_content_type":
            content_type = "text/html"
            body = PORTAL_PAGE
        head = driver.http_reply_head(status, reason, content_type, len(body))
        try:
            if kind == "slow_headers":
                for i in range(0, len(head), 8):
                    sock.sendall(head[i:i + 8])
                    time.sleep(0.02)
                sock.sendall(body)
            elif kind == "reset_mid_body":
                sock.sendall(head + body[:len(body) // 2])
                reset_close(sock)
                return
            elif kind == "truncated":
                sock.sendall(head + body[:len(body) // 2])
            else:
                sock.sendall(head + body)
        except OSError:
            pass  # the client gave up first
        sock.close()


# The calls: Pigeon channels and argument lists; APP is the Auth app record.
AUTH = "dev.flutter.pigeon.firebase_auth_platform_interface.FirebaseAuthHostApi."
USER = "dev.flutter.pigeon.firebase_auth_platform_interface.FirebaseAuthUserHostApi."
CORE = "dev.flutter.pigeon.firebase_core_platform_interface.FirebaseCoreHostApi."
RC = "dev.flutter.pigeon.firebase_remote_config_platform_interface.FirebaseRemoteConfigHostApi."
APP_NAME = "[DEFAULT]"
APP = {"$custom": 133, "fields": [APP_NAME, None, None]}
STATE_CHANNEL = "firebase_auth_plugin/auth-state/" + APP_NAME


def unsigned_custom_token(uid):
    """A custom token the emulator accepts without a signature."""
    def part(obj):
        return base64.urlsafe_b64encode(json.dumps(obj).encode()).rstrip(b"=").decode()
    claims = {"aud": "https://identitytoolkit.googleapis.com/google.identity.identitytoolkit.v1."
                     "IdentityToolkit",
              "iat": 1700000000, "exp": 4102444800, "uid": uid,
              "iss": "fault@demo-quillamore.iam.gserviceaccount.com",
              "sub": "fault@demo-quillamore.iam.gserviceaccount.com"}
    return part({"alg": "none", "typ": "JWT"}) + "." + part(claims) + "."


def unsigned_id_token(subject, email):
    """An identity provider's ID token; the emulator reads it without a signature."""
    def part(obj):
        return base64.urlsafe_b64encode(json.dumps(obj).encode()).rstrip(b"=").decode()
    claims = {"iss": "https://accounts.google.com", "aud": "demo-quillamore", "iat": 1700000000,
              "exp": 4102444800, "sub": subject, "email": email, "email_verified": True}
    return part({"alg": "none", "typ": "JWT"}) + "." + part(claims) + "."


class Run:
    def __init__(self, conn, rng, run_id):
        self.conn = conn
        self.rng = rng
        self.run_id = run_id
        self.accounts = []  # (email, password) made during the run
        self.calls = 0

    def send(self, channel, message):
        """Sends one call and checks that its answer is a reply or an error list."""
        self.calls += 1
        reply = codec.decode(self.conn.send(channel, codec.encode(codec.from_json(message))))
        if reply.kind != "list" or len(reply.payload) not in (1, 3):
            raise driver.Failure("%s: neither a reply nor an error list: %s"
                                 % (channel, codec.to_json(reply)))
        # A broken reply must not pass for a good one: a token that is answered is one.
        if channel == USER + "getIdToken" and len(reply.payload) == 1:
            result = codec.to_json(reply)[0]  # InternalIdTokenResult: [0] is the token
            if not isinstance(result, dict) or not result["fields"][0]:
                raise driver.Failure("getIdToken answered success without a token: %s"
                                     % (codec.to_json(reply),))
        return reply

    def random_call(self):
        email = "fault-%s-%d@example.com" % (self.run_id, self.rng.randrange(6))
        password = "pass-" + email  # every account keeps its password, so sign-ins can succeed
        credential = {"signInMethod": "password", "providerId": "password", "email": email,
                      "secret": password}
        # An identity provider's credential goes through the provider sign-in endpoint, whose
        # requests carry the provider's tokens.
        google = {"signInMethod": "google.com", "providerId": "google.com",
                  "idToken": unsigned_id_token("google-%s-%d" % (self.run_id,
                                                                 self.rng.randrange(4)), email),
                  "accessToken": "ya29.fault-%d" % self.rng.randrange(1000)}
        calls = [
            (AUTH + "createUserWithEmailAndPassword", [APP, email, password]),
            (AUTH + "signInWithEmailAndPassword", [APP, email, password]),
            (AUTH + "signInAnonymously", [APP]),
            (AUTH + "signOut", [APP]),
            (AUTH + "fetchSignInMethodsForEmail", [APP, email]),
            (USER + "getIdToken", [APP, True]),
            (USER + "reload", [APP]),
            (USER + "updateProfile", [APP, {"$custom": 147, "fields": [
                "Name %d" % self.rng.randrange(100), None, True, False]}]),
            (AUTH + "signInWithCredential", [APP, credential]),
            (AUTH + "signInWithCredential", [APP, google]),
            (USER + "linkWithCredential", [APP, google]),
            (AUTH + "signInWithCustomToken", [APP, unsigned_custom_token(
                "fault-%s-%d" % (self.run_id, self.rng.randrange(4)))]),
            (AUTH + "sendPasswordResetEmail", [APP, email, None]),
            (USER + "linkWithCredential", [APP, credential]),
            (USER + "reauthenticateWithCredential", [APP, credential]),
            (USER + "sendEmailVerification", [APP, None]),
            (USER + "unlink", [APP, "password"]),
            (USER + "updatePassword", [APP, password]),
            (USER + "updateEmail", [APP, email]),
            (USER + "verifyBeforeUpdateEmail", [APP, email, None]),
            (USER + "delete", [APP]),
            (RC + "fetch", [APP_NAME]),
            (RC + "fetchAndActivate", [APP_NAME]),
            (RC + "activate", [APP_NAME]),
            (RC + "getAll", [APP_NAME]),
            (RC + "getProperties", [APP_NAME]),
            (RC + "setDefaults",
             [APP_NAME, {"fault_default": "value %d" % self.rng.randrange(100)}]),
        ]
        channel, message = calls[self.rng.randrange(len(calls))]
        self.send(channel, message)

    def current_user(self):
        """The uid the auth-state stream shows now (None for nobody): a fresh listen's first
        event."""
        self.conn.send(STATE_CHANNEL, codec.encode_method_call("cancel", codec.Value("null")))
        self.conn.messages = [m for m in self.conn.messages if m["channel"] != STATE_CHANNEL]
        self.conn.send(STATE_CHANNEL, codec.encode_method_call("listen", codec.Value("null")))
        envelope = codec.decode_envelope(driver.data_of(self.conn.take_message(STATE_CHANNEL)))
        if envelope[0] != "success":
            raise driver.Failure("the auth-state event is an error: %s" % (envelope,))
        user = codec.to_json(envelope[1]).get("user")
        return None if user is None else user[0][0]

    def values(self):
        return codec.to_json(self.send(RC + "getAll", [APP_NAME]))


def start_program(session, run):
    """Initialises the app, the Remote Config settings (short time-out, no throttling between
    fetches) and the auth-state stream of a freshly started program."""
    run.conn = session.conn
    run.send(CORE + "initializeApp", [APP_NAME, {"$custom": 129, "fields": [
        "fault-key", "1:42:android:fault", "42", "demo-quillamore",
        None, None, None, None, None, None, None, None, None, None]}])
    run.send(RC + "setConfigSettings", [APP_NAME, {"$custom": 129, "fields": [
        {"$int64": 1}, {"$int64": 0}]}])
    run.send(AUTH + "registerAuthStateListener", [APP])


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--workdir", required=True)
    parser.add_argument("--emulator", default=None,
                        help="a command that runs the program (Wine, for a Windows program)")
    parser.add_argument("--faults", type=int, default=1000, help="faults to inject at least")
    parser.add_argument("--seed", type=int, default=None)
    options = parser.parse_args()
    seed = options.seed if options.seed is not None else random.SystemRandom().randrange(10**9)
    print("seed %d (replay with --seed %d)" % (seed, seed), flush=True)
    rng = random.Random(seed)
    run_id = "%d-%d" % (seed, time.time_ns() % 10**9)

    os.makedirs(options.workdir, exist_ok=True)
    emulator = driver.AuthEmulator(os.path.join(options.workdir, "auth_emulator"))
    service = None
    proxies = []
    session = None
    try:
        emulator.start()
        service = driver.RemoteConfigService(options.program, options.emulator)
        service.command({"state": "UPDATE", "entries": {"greeting": "hello", "count": "7"}})
        auth_proxy = FaultProxy(emulator.address[1], seed, "auth")
        rc_proxy = FaultProxy(int(service.base_url.rsplit(":", 1)[1]), seed, "remote_config")
        proxies = [auth_proxy, rc_proxy]
        for proxy in proxies:
            threading.Thread(target=proxy.serve_forever, daemon=True).start()
        scenario = {"env": dict(
            driver.auth_env("127.0.0.1", auth_proxy.port),
            QUILLAMORE_REMOTE_CONFIG_BASE="http://127.0.0.1:%d" % rc_proxy.port,
            QUILLAMORE_LOCALAPPDATA="fault_data"), "fresh_folders": ["fault_data"]}
        session = driver.Session(options.program, scenario, options.workdir, options.emulator,
                                 os.path.join(options.workdir, "quillamore.log"))
        session.prepare()
        session.start()
        run = Run(session.conn, rng, run_id)
        start_program(session, run)
        began = time.monotonic()

        def faults_needed():
            """Faults still to come: the total, and each service's tenth at least."""
            counts = [p.faults() for p in proxies]
            return (max(options.faults - sum(counts), 0)
                    + max(options.faults // 10 - min(counts), 0))

        needed, fruitless = faults_needed(), 0
        while needed:
            counted = not any([p.refusing() for p in proxies])
            run.random_call()
            now = faults_needed()
            fruitless = fruitless + counted if now == needed else 0
            needed = now
            if fruitless == STALL_CALLS:
                raise driver.Failure(
                    "%d calls in a row brought none of the %d faults still needed (%d calls in "
                    "all; requests that reached the services: %s): the program has stopped "
                    "reaching a service" % (STALL_CALLS, needed, run.calls, ", ".join(
                        "%s %d" % (p.name, p.requests()) for p in proxies)))
        print("%d calls, %d faults in %.0f s: %s" % (
            run.calls, sum(p.faults() for p in proxies), time.monotonic() - began,
            ", ".join("%s %s" % (p is auth_proxy and "auth" or "remote config",
                                 sorted(p.counts.items())) for p in proxies)), flush=True)

        def set_faults(enabled):
            for proxy in proxies:
                with proxy.lock:
                    proxy.enabled = enabled
                proxy.wait_until_listening()

        served_generation = [0]

        def check_restart(expected_user):
            """Faults off: the user shown now and after a restart is `expected_user` (any, when
            None is not meant: pass the current one), whose token refreshes, and the activated
            values load again."""
            set_faults(False)
            run.send(RC + "ensureInitialized", [APP_NAME])
            user_before = run.current_user()
            if user_before != expected_user:
                raise driver.Failure("the user is %r, expected %r" % (user_before, expected_user))
            values_before = run.values()
            session.restart()
            start_program(session, run)
            user_after = run.current_user()
            if user_after != user_before:
                raise driver.Failure("after the restart the user is %r, before it was %r"
                                     % (user_after, user_before))
            if user_after is not None:
                token = run.send(USER + "getIdToken", [APP, True])
                # A deletion that reached the service while its reply was lost leaves the user
                # signed in here, unknown to the service: a reload says so and signs it out.
                reload = token if len(token.payload) == 1 else run.send(USER + "reload", [APP])
                if len(reload.payload) == 3 and codec.to_json(reload)[0] == "user-not-found":
                    print("the restored user had been deleted at the service; a reload signed it "
                          "out", flush=True)
                elif len(token.payload) != 1:
                    raise driver.Failure("the restored user's token could not be refreshed: %s"
                                         % (codec.to_json(token),))
            run.send(RC + "ensureInitialized", [APP_NAME])
            values_after = run.values()
            if values_after != values_before:
                raise driver.Failure("the activated values after the restart differ: %s, "
                                     "before %s" % (values_after, values_before))
            # With the service answering again, a fetch brings the values it has just been given
            # (with a time-out that a slow sanitizer build cannot miss, and then the short one
            # again): a fetch that claimed success but kept older values would show here.
            served_generation[0] += 1
            greeting = "hello %d" % served_generation[0]
            service.command({"state": "UPDATE", "entries": {"greeting": greeting, "count": "7"}})
            run.send(RC + "setConfigSettings", [APP_NAME, {"$custom": 129, "fields": [
                {"$int64": 60}, {"$int64": 0}]}])
            fetched = run.send(RC + "fetchAndActivate", [APP_NAME])
            run.send(RC + "setConfigSettings", [APP_NAME, {"$custom": 129, "fields": [
                {"$int64": 1}, {"$int64": 0}]}])
            served = run.values()[0]
            shown = served.get("greeting", {})
            if (codec.to_json(fetched) != [True] or shown.get("source") != "remote"
                    or bytes(shown.get("value", {}).get("$bytes", [])).decode() != greeting
                    or served.get("count", {}).get("source") != "remote"):
                raise driver.Failure("a fetch with faults off did not bring the served values "
                                     "(greeting %r): %s, values %s"
                                     % (greeting, codec.to_json(fetched), served))
            print("consistent: user %s, %d activated values, kept across a restart"
                  % ("signed in" if user_after else "signed out",
                     len(values_after[0]) if values_after and values_after[0] else 0),
                  flush=True)

        # Whatever state the random calls left, it must be whole.
        set_faults(False)
        check_restart(run.current_user())

        # A signed-in user keeps the session through failing exchanges that do not end it.
        keeper = "keeper-%s@example.com" % run_id
        signed_up = run.send(AUTH + "createUserWithEmailAndPassword",
                             [APP, keeper, "pass-" + keeper])
        if len(signed_up.payload) != 1:
            raise driver.Failure("signing the keeper up failed: %s" % (codec.to_json(signed_up),))
        uid = run.current_user()
        set_faults(True)
        for _ in range(100):
            channel, message = run.rng.choice([
                (USER + "getIdToken", [APP, True]), (USER + "reload", [APP]),
                (USER + "updateProfile", [APP, {"$custom": 147, "fields": [
                    "Keeper", None, True, False]}]),
                (USER + "sendEmailVerification", [APP, None]), (RC + "fetch", [APP_NAME])])
            run.send(channel, message)
        # A captive portal answers in the services' place: none of these may claim success,
        # and the account, which the service never heard of, stays as it was.
        with auth_proxy.lock:
            auth_proxy.forced = "portal"
        auth_proxy.wait_until_listening()  # a refusal drawn last would fail the calls by itself
        for channel, message, endpoint in [
                (USER + "updatePassword", [APP, "new-" + keeper], "/setAccountInfo"),
                (USER + "unlink", [APP, "password"], "/setAccountInfo"),
                (USER + "delete", [APP], "/deleteAccount"),
                (AUTH + "fetchSignInMethodsForEmail", [APP, keeper], "/createAuthUri")]:
            answered_before = len(auth_proxy.portal_paths)
            answer = run.send(channel, message)
            with auth_proxy.lock:
                answered = auth_proxy.portal_paths[answered_before:]
            # A failure before the operation's own request (a token refresh, say) proves nothing.
            if not any(path.endswith(endpoint) for path in answered):
                raise driver.Failure("%s never reached the captive portal with its request "
                                     "(portal answered %s): %s"
                                     % (channel, answered, codec.to_json(answer)))
            if len(answer.payload) != 3:
                raise driver.Failure("%s answered success behind a captive portal: %s"
                                     % (channel, codec.to_json(answer)))
        with auth_proxy.lock:
            auth_proxy.forced = None
        check_restart(uid)
        session.conn.write({"op": "close"})
        code = session.process.wait(timeout=driver.TIMEOUT)
        if code != 0:
            raise driver.Failure("exit code %d after the close" % code)
        session.conn.finish()
        print("every call answered exactly once; exit code 0")
        return 0
    except (driver.Failure, codec.DecodeError, socket.timeout, subprocess.TimeoutExpired,
            OSError) as error:
        print("FAILED (seed %d): %s" % (seed, error))
        print("  the program's log: %s" % os.path.join(options.workdir, "quillamore.log"))
        return 1
    finally:
        if session is not None:
            session.close()
        for proxy in proxies:
            proxy.shutdown()
            proxy.server_close()
        if service is not None:
            service.close()
        emulator.close()


if __name__ == "__main__":
    sys.exit(main())
