#!/usr/bin/env python3
"""Starts and stops the Auth emulator (firebase-tools, installed by scripts/install_deps.sh) for
tests and benchmarks.

  launcher.py start STATE [--owner PID]   start it; STATE receives its address
  launcher.py stop STATE                  stop the emulator STATE describes
  launcher.py run -- COMMAND...           start, run COMMAND with QUILLAMORE_AUTH_EMULATOR_STATE
                                          naming the state file, stop; exits with COMMAND's status

The emulator listens on 127.0.0.1 on a port that was free a moment before (its hub and logging
ports too); when another process takes one of them first, the start is retried with new ports. It
serves only Auth, for a `demo-` project, without its UI. The state file holds `key=value` lines:
host, port, project, pid and log.

A started emulator is watched: when the owner process (by default the caller's parent, which is
ctest for a fixture test) ends, the emulator is stopped, so nothing outlives an interrupted run.
"""

import argparse
import hashlib
import json
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
PROJECT = "demo-quillamore"
START_ATTEMPTS = 4
# The emulator usually answers within 10 to 20 s; a loaded machine may take much longer.
READY_SECONDS = float(os.environ.get("QUILLAMORE_AUTH_EMULATOR_START_SECONDS", "180"))
STOP_SECONDS = 15


def fail(message):
    print("auth emulator: " + message, file=sys.stderr)
    sys.exit(1)


def firebase_command():
    cache = os.environ.get("QUILLAMORE_AUTH_EMULATOR_CACHE", "/var/cache/quillamore-auth-emulator")
    with open(os.path.join(HERE, "package-lock.json"), "rb") as lock:
        key = hashlib.sha256(lock.read()).hexdigest()[:16]
    command = os.path.join(cache, key, "node_modules", ".bin", "firebase")
    if not os.access(command, os.X_OK):
        fail(f"firebase-tools is not installed at {os.path.dirname(command)}: "
             "run scripts/install_deps.sh")
    return command


def read_state(path):
    state = {}
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                key, _, value = line.rstrip("\n").partition("=")
                state[key] = value
    except FileNotFoundError:
        pass
    return state


def write_state(path, state):
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8") as f:
        for key, value in state.items():
            f.write(f"{key}={value}\n")
    os.replace(temporary, path)


def free_ports(count):
    """Ports that nothing listens on right now, all different."""
    sockets = []
    try:
        for _ in range(count):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.bind(("127.0.0.1", 0))
            sockets.append(s)
        return [s.getsockname()[1] for s in sockets]
    finally:
        for s in sockets:
            s.close()


def is_our_emulator(pid, run_dir):
    """True when `pid` is the emulator started with the configuration in `run_dir` (a pid in an old
    state file may since belong to another process)."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            arguments = f.read().split(b"\0")
    except OSError:
        return False
    return b"emulators:start" in arguments and os.path.join(run_dir, "firebase.json").encode() in arguments


def wait_for_exit(pid, seconds):
    """Waits until process `pid` (not necessarily our child) has ended; False after `seconds`."""
    try:
        fd = os.pidfd_open(pid)
    except ProcessLookupError:
        return True
    try:
        readable, _, _ = select.select([fd], [], [], seconds)
        return bool(readable)
    finally:
        os.close(fd)


def stop_group(pid):
    """Stops the emulator's process group (it leads its own session)."""
    for sig, seconds in ((signal.SIGTERM, STOP_SECONDS), (signal.SIGKILL, STOP_SECONDS)):
        try:
            os.killpg(pid, sig)
        except ProcessLookupError:
            return
        if wait_for_exit(pid, seconds):
            return


def stop(state_path):
    state = read_state(state_path)
    run_dir = state_path + ".d"
    pid = int(state.get("pid", "0") or 0)
    if pid > 0 and is_our_emulator(pid, run_dir):
        stop_group(pid)
    if os.path.exists(state_path):
        os.remove(state_path)
    shutil.rmtree(run_dir, ignore_errors=True)


def answers(port):
    """True when the Auth emulator on `port` answers that it is ready."""
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/", timeout=5) as reply:
            body = json.loads(reply.read().decode("utf-8"))
    except (OSError, ValueError, urllib.error.URLError):
        return False
    return isinstance(body, dict) and body.get("authEmulator", {}).get("ready") is True


def launch(command, run_dir, log_path, owner):
    """One start attempt. Returns (process, port) once the emulator answers, or (None, reason).
    The emulator is watched from the moment it starts, so an interrupted start leaves nothing
    running once the owner has ended."""
    auth_port, hub_port, logging_port = free_ports(3)
    config = {
        "emulators": {
            "auth": {"host": "127.0.0.1", "port": auth_port},
            "hub": {"host": "127.0.0.1", "port": hub_port},
            "logging": {"host": "127.0.0.1", "port": logging_port},
            "ui": {"enabled": False},
        }
    }
    config_path = os.path.join(run_dir, "firebase.json")
    with open(config_path, "w", encoding="utf-8") as f:
        json.dump(config, f)
    # Its own configuration and temporary folders: the emulator keeps a per-project hub locator
    # file in the temporary folder, which concurrent runs for the same project would share.
    env = dict(os.environ)
    for name in ("config", "tmp"):
        os.makedirs(os.path.join(run_dir, name), exist_ok=True)
    env.update(XDG_CONFIG_HOME=os.path.join(run_dir, "config"), TMPDIR=os.path.join(run_dir, "tmp"),
               NO_UPDATE_NOTIFIER="1", CI="1")
    with open(log_path, "ab") as log:
        process = subprocess.Popen(
            [command, "emulators:start", "--only", "auth", "--project", PROJECT,
             "--config", config_path],
            cwd=run_dir, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
            start_new_session=True)
    subprocess.Popen([sys.executable, os.path.abspath(__file__), "watch", str(owner),
                      str(process.pid)],
                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL, start_new_session=True)
    deadline = time.monotonic() + READY_SECONDS
    while True:
        if process.poll() is not None:
            return None, "exited"
        if answers(auth_port):
            return process, auth_port
        if time.monotonic() > deadline:
            stop_group(process.pid)
            return None, f"no answer within {READY_SECONDS:.0f} s"
        time.sleep(0.2)


def start(state_path, owner):
    command = firebase_command()
    stop(state_path)  # an emulator left by an earlier, interrupted run of the same state file
    run_dir = state_path + ".d"
    os.makedirs(run_dir)
    log_path = os.path.join(run_dir, "emulator.log")
    for attempt in range(1, START_ATTEMPTS + 1):
        log_start = os.path.getsize(log_path) if os.path.exists(log_path) else 0
        process, result = launch(command, run_dir, log_path, owner)
        if process is not None:
            break
        with open(log_path, encoding="utf-8", errors="replace") as f:
            f.seek(log_start)
            output = f.read()
        # A port taken between choosing it and the emulator binding it: choose again.
        if result == "exited" and "port taken" in output and attempt < START_ATTEMPTS:
            continue
        sys.stderr.write(output)
        fail(f"the emulator did not start ({result}); its log is above")
    write_state(state_path, {"host": "127.0.0.1", "port": result, "project": PROJECT,
                             "pid": process.pid, "log": log_path})
    print(f"auth emulator: ready at 127.0.0.1:{result} (project {PROJECT}, state {state_path})")


def watch(owner, pid):
    """Stops emulator `pid` when process `owner` ends; returns when either has ended."""
    try:
        owner_fd = os.pidfd_open(owner)
    except ProcessLookupError:
        stop_group(pid)
        return
    try:
        emulator_fd = os.pidfd_open(pid)
    except ProcessLookupError:
        return
    readable, _, _ = select.select([owner_fd, emulator_fd], [], [])
    if owner_fd in readable and emulator_fd not in readable:
        stop_group(pid)


def run(command):
    state_dir = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"quillamore-auth-emulator-{os.getpid()}")
    os.makedirs(state_dir, exist_ok=True)
    state_path = os.path.join(state_dir, "state")
    try:
        start(state_path, os.getpid())
        env = dict(os.environ, QUILLAMORE_AUTH_EMULATOR_STATE=state_path)
        return subprocess.call(command, env=env)
    finally:
        stop(state_path)
        shutil.rmtree(state_dir, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="action", required=True)
    p = sub.add_parser("start")
    p.add_argument("state")
    p.add_argument("--owner", type=int, default=os.getppid())
    p = sub.add_parser("stop")
    p.add_argument("state")
    p = sub.add_parser("run")
    p.add_argument("command", nargs=argparse.REMAINDER)
    p = sub.add_parser("watch")
    p.add_argument("owner", type=int)
    p.add_argument("pid", type=int)
    args = parser.parse_args()
    if args.action == "start":
        start(os.path.abspath(args.state), args.owner)
    elif args.action == "stop":
        stop(os.path.abspath(args.state))
    elif args.action == "watch":
        watch(args.owner, args.pid)
    else:
        command = args.command[1:] if args.command[:1] == ["--"] else args.command
        if not command:
            parser.error("run needs a command")
        sys.exit(run(command))


if __name__ == "__main__":
    main()
