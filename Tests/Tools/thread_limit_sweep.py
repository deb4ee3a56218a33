#!/usr/bin/env python3
"""Every program run where the system will start only a few threads, from outside.

A program whose threads the system refuses (a user's process limit, the kernel's threads-max, a
cgroup's pids.max, no memory for a stack) must never abort: a request that needed the thread fails
as such a request fails (a load's error, a server's 503), and a program that cannot run without a
thread says so and exits with status 1. Each command runs as a user of its own with RLIMIT_NPROC set
to N (prlimit, then setpriv to that user: the limit does not bind root), for N from very low upward,
and each run must
  - end within its bound, never by a signal (an abort is SIGABRT, status 134 from a shell),
  - exit 0, or 1 with a message on stderr (a server: serve, answer, and stop on SIGTERM; or exit so),
  - leave no sanitizer report.
The runs' table is printed: one line per command, one column per N.

usage: thread_limit_sweep.py NAME=PROGRAM... [--limits N,N,...] [--jobs N]
Exit status: 0 when every run kept the rules, 1 when one did not, 77 when this machine cannot run it
(not root, or no prlimit or setpriv).
"""

import argparse
import concurrent.futures
import http.server
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

# Doubling from one: every program crosses from refusing to running somewhere on the way.
LIMITS = [1, 2, 4, 8, 16, 32, 64, 128, 256]
RUN_SECONDS = 180
# Said by a sanitizer, whatever the status it then ends with.
SANITIZER = re.compile(rb"(AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|ThreadSanitizer|runtime error:)")
# The first user the runs are given: each run has one of its own, counted from here, so that no
# other process (another run, another user's) counts against its limit. A range of a thousand picked
# by the sweep's process, so that two sweeps on one machine (two checkouts' tests) seldom meet (and
# a user with processes is passed over), below 65536 where a container maps no more users.
FIRST_UID = 20000 + (os.getpid() % 45) * 1000


class Command:
    """One command of one program. `arguments` may name {DIR} (the run's folder) and {SERVER} (a
    sync server the sweep runs unlimited); `prepare` runs unlimited, as the run's user, before it.
    A server prints "listening on URL" and is asked `requests` there, then stopped by SIGTERM."""

    def __init__(self, name, program, arguments, prepare=None, server=False, requests=(), needs_sync_server=False,
                 environment=None):
        self.name = name
        # Variables of its own, which may name {HOST} (a content host the sweep runs unlimited) and
        # {SILENT} (that host behind a door that never answers for its pictures).
        self.environment = environment or {}
        self.program = program
        self.arguments = arguments
        self.prepare = prepare
        self.server = server
        self.requests = requests
        self.needs_sync_server = needs_sync_server


COMMANDS = [
    Command("movie-browser headless", "movie-browser", ["--headless", "--ax-dump", "{DIR}/dump.txt"]),
    Command("movie-browser on a host", "movie-browser", ["--headless", "--ax-dump", "{DIR}/dump.txt"],
            environment={"MB_CONTENT_HOST": "{HOST}", "MB_FORCE_OFFLINE": "0"}),
    Command("movie-browser, silent pictures", "movie-browser", ["--headless", "--ax-dump", "{DIR}/dump.txt"],
            environment={"MB_CONTENT_HOST": "{SILENT}", "MB_FORCE_OFFLINE": "0"}),
    Command("content-host", "content-host", ["--port", "0", "--cache-dir", "{DIR}/clips"], server=True,
            requests=["/", "/images/nonexistent.jpg", "/data/nonexistent"]),
    Command("sync-server", "sync-server", ["--data", "{DIR}/server", "--port", "0", "--quiet"], server=True,
            requests=["/", "/nonexistent"]),
    Command("sync-server add-account", "sync-server", ["--data", "{DIR}/server", "--add-account", "bob"]),
    Command("sync-tool sign-in", "sync-tool", ["--server", "{SERVER}", "sign-in", "alice", "{SECRET}"], needs_sync_server=True),
    Command("media-player snapshot", "media-player", ["--sample", "--snapshot", "{DIR}/shot.png"]),
    Command("library-browser snapshot", "library-browser",
            ["--sample", "{DIR}/books", "--snapshot", "{DIR}/shots", "--scale", "1", "--device", "phone"]),
    Command("favorites add", "favorites", ["add", "movie", "101"]),
    Command("favorites list", "favorites", ["list"], prepare=["add", "movie", "101"]),
    Command("annotations sample", "annotations", ["--store", "{DIR}/store", "--sample"]),
    Command("store-tool zip", "store-tool", ["--zip", "{DIR}/store", "{DIR}/archive.zip"],
            prepare=("annotations", ["--store", "{DIR}/store", "--sample"])),
    # One page (its pictures on both devices): all of them take minutes, which a loaded machine made
    # longer than a run's bound.
    Command("gallery snapshots", "gallery", ["--snapshots", "{DIR}/gallery", "--page", "covers"]),
]


def log(text):
    print(text, flush=True)


class Sweep:
    def __init__(self, programs, top):
        self.programs = programs
        self.top = top
        self.next_uid = FIRST_UID
        self.uid_lock = threading.Lock()
        self.secret = None
        self.server_url = None
        self.hosts = {}

    def take_uid(self):
        """A user with no process at all, not even one that has ended unreaped: its count is the run's alone."""
        with self.uid_lock:
            while True:
                self.next_uid += 1
                if self.next_uid not in users_with_processes():
                    return self.next_uid

    def environment(self, folder):
        return {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": folder + "/home", "XDG_CONFIG_HOME": folder + "/home/config", "XDG_DATA_HOME": folder + "/home/data",
            "XDG_CACHE_HOME": folder + "/home/cache", "XDG_STATE_HOME": folder + "/home/state",
            "XDG_RUNTIME_DIR": folder + "/runtime", "TMPDIR": folder + "/tmp", "MB_SHARED_CACHE_ROOT": folder + "/shared",
            "MB_CLOUD_ROOT": folder + "/home/cloud", "MB_CLOUD_ACCOUNT": "alice", "MB_FORCE_OFFLINE": "1",
            "MB_LOCALE": "en_US", "LANG": "C.UTF-8", "PULSE_SERVER": "/nonexistent",
            # The leak check stops the program's threads with a thread of its own, which the limit refuses.
            "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0",
            "UBSAN_OPTIONS": os.environ.get("UBSAN_OPTIONS", "") + ":halt_on_error=1",
        }

    def folder_for(self, uid):
        folder = tempfile.mkdtemp(prefix="run-", dir=self.top)
        for sub in ("home", "home/config", "home/data", "home/cache", "home/state", "runtime", "tmp", "shared"):
            os.makedirs(os.path.join(folder, sub), exist_ok=True)
        for directory, folders, files in os.walk(folder):
            os.chown(directory, uid, uid)
        os.chmod(os.path.join(folder, "runtime"), 0o700)
        return folder

    def argv(self, uid, limit, program, arguments, folder):
        text = [a.replace("{DIR}", folder).replace("{SERVER}", self.server_url or "").replace("{SECRET}", self.secret or "")
                for a in arguments]
        # Searching folders whatever their modes (CAP_DAC_READ_SEARCH, which leaves the thread limit
        # binding): the run's folder sits in the temporary folder of whoever started the sweep, made
        # for that user alone (mode 0700, as a test run's is), which the run's own user could not pass.
        wrapper = ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups",
                   "--inh-caps=+dac_read_search", "--ambient-caps=+dac_read_search"]
        if limit is not None:
            wrapper = ["prlimit", "--nproc=%d" % limit] + wrapper
        return wrapper + [self.programs[program]] + text

    def start_sync_server(self):
        """A sync server with one account, unlimited, for the clients' runs."""
        uid = self.take_uid()
        folder = self.folder_for(uid)
        env = self.environment(folder)
        added = subprocess.run(self.argv(uid, None, "sync-server", ["--data", "{DIR}/server", "--add-account", "alice"], folder),
                               env=env, capture_output=True, timeout=RUN_SECONDS)
        if added.returncode != 0:
            raise RuntimeError("the sync server's account could not be made: %r" % added.stderr)
        self.secret = added.stdout.decode().strip().splitlines()[-1]
        server = subprocess.Popen(self.argv(uid, None, "sync-server", ["--data", "{DIR}/server", "--port", "0", "--quiet"], folder),
                                  env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        url = read_listening(server, RUN_SECONDS)
        if not url:
            server.kill()
            raise RuntimeError("the sync server did not start")
        self.server_url = url
        return server

    def start_content_host(self):
        """A content host, unlimited, and the door in front of it whose pictures never come."""
        uid = self.take_uid()
        folder = self.folder_for(uid)
        host = subprocess.Popen(self.argv(uid, None, "content-host", ["--port", "0", "--cache-dir", "{DIR}/clips"], folder),
                                env=self.environment(folder), stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        url = read_listening(host, RUN_SECONDS)
        if not url:
            host.kill()
            raise RuntimeError("the content host did not start")
        self.hosts["{HOST}"] = url
        door = SilentPictures(url)
        self.hosts["{SILENT}"] = door.url
        return host, door

    def run(self, command, limit):
        """One run; answers (verdict, detail): "ok 0", "ok 1" or the fault."""
        uid = self.take_uid()
        folder = self.folder_for(uid)
        env = self.environment(folder)
        for name, value in command.environment.items():
            for placeholder, url in self.hosts.items():
                value = value.replace(placeholder, url)
            env[name] = value
        try:
            if command.prepare:
                program, arguments = command.prepare if isinstance(command.prepare, tuple) else (command.program, command.prepare)
                subprocess.run(self.argv(uid, None, program, arguments, folder), env=env, capture_output=True, timeout=RUN_SECONDS)
            argv = self.argv(uid, limit, command.program, command.arguments, folder)
            if command.server:
                return self.run_server(command, argv, env)
            process = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
            err = communicate_or_kill(process)
            if err is None:
                return "HANG", "did not end within %d s" % RUN_SECONDS
            return judge(process.returncode, err)
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def run_server(self, command, argv, env):
        process = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        try:
            url = read_listening(process, RUN_SECONDS)
            answers = []
            if url:
                for path in command.requests:
                    try:
                        with urllib.request.urlopen(url + path, timeout=30) as answer:
                            answers.append(str(answer.status))
                    except urllib.error.HTTPError as e:
                        answers.append(str(e.code))
                    except Exception as e:  # noqa: BLE001 - a refused or reset connection is an answer too
                        if "timed out" in str(e):
                            return "HANG", "no answer to %s" % path
                        answers.append("x")
                process.send_signal(signal.SIGTERM)
            err = communicate_or_kill(process)
            if err is None:
                return "HANG", "did not end within %d s" % RUN_SECONDS
            verdict, detail = judge(process.returncode, err)
            if answers and verdict.startswith("ok"):
                verdict += " " + "/".join(answers)
            return verdict, detail
        finally:
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGKILL)
                process.communicate()


class SilentPictures:
    """A door to a content host that passes every request on but those for /images/, which it holds
    open without an answer until the sweep ends."""

    def __init__(self, host):
        closing = self.closing = threading.Event()

        class Door(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if "/images/" in self.path:
                    closing.wait(RUN_SECONDS * 4)
                    return
                try:
                    with urllib.request.urlopen(host + self.path, timeout=60) as answer:
                        status, headers, body = answer.status, answer.getheaders(), answer.read()
                except urllib.error.HTTPError as e:
                    status, headers, body = e.code, e.headers.items(), e.read()
                self.send_response(status)
                for name, value in headers:
                    if name.lower() not in ("transfer-encoding", "connection", "content-length"):
                        self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Door)
        self.server.daemon_threads = True
        self.url = "http://127.0.0.1:%d" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.closing.set()
        self.server.shutdown()
        self.server.server_close()


def users_with_processes():
    users = set()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/status" % entry) as status:
                for line in status:
                    if line.startswith("Uid:"):
                        users.add(int(line.split()[1]))
                        break
        except OSError:
            pass  # it ended meanwhile
    return users


def read_listening(process, seconds):
    """The URL of the "listening on URL" line, or None once the program ended or the time passed."""
    deadline = time.monotonic() + seconds
    line = b""
    os.set_blocking(process.stdout.fileno(), False)
    while time.monotonic() < deadline:
        chunk = process.stdout.read()
        if chunk:
            line += chunk
            found = re.search(rb"listening on (http://\S+)", line)
            if found:
                return found.group(1).decode()
        elif process.poll() is not None:
            return None
        time.sleep(0.05)
    return None


def communicate_or_kill(process):
    """The run's standard error once it has ended; None when it did not end within its bound (it is
    killed, with its whole session)."""
    try:
        return process.communicate(timeout=RUN_SECONDS)[1]
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        return None


def judge(status, err):
    if SANITIZER.search(err):
        return "SANITIZER", first_lines(err)
    if status < 0:
        return "SIG%s" % signal.Signals(-status).name.replace("SIG", ""), first_lines(err)
    if status == 0:
        return "ok 0", ""
    if status == 1:
        if not err.strip():
            return "SILENT 1", "status 1 with nothing on stderr"
        return "ok 1", first_lines(err, 1)
    return "STATUS %d" % status, first_lines(err)


def first_lines(err, count=3):
    return " | ".join(err.decode(errors="replace").strip().splitlines()[-count:])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("programs", nargs="+")
    parser.add_argument("--limits", default=",".join(str(n) for n in LIMITS))
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--only", action="append", default=[])
    options = parser.parse_args()
    if os.geteuid() != 0 or not shutil.which("prlimit") or not shutil.which("setpriv"):
        log("skipped: needs root, prlimit and setpriv")
        return 77
    programs = dict(p.split("=", 1) for p in options.programs)
    limits = [int(n) for n in options.limits.split(",")]
    commands = [c for c in COMMANDS if all(os.path.exists(programs.get(p, "")) for p in [c.program] + (["sync-server"] if c.needs_sync_server else []))
                and (not options.only or c.name in options.only)]
    top = tempfile.mkdtemp(prefix="thread-limit-sweep-")
    os.chmod(top, 0o755)
    sweep = Sweep(programs, top)
    server = host = door = None
    try:
        if any(c.needs_sync_server for c in commands):
            server = sweep.start_sync_server()
        if any(c.environment for c in commands):
            host, door = sweep.start_content_host()
        results = {}
        durations = {}

        def timed(command, limit):
            began = time.monotonic()
            try:
                return sweep.run(command, limit)
            finally:
                durations[(command.name, limit)] = time.monotonic() - began

        with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
            futures = {pool.submit(timed, c, n): (c.name, n) for c in commands for n in limits}
            for future in concurrent.futures.as_completed(futures):
                results[futures[future]] = future.result()
    finally:
        if door:
            door.close()
        for process in (server, host):
            if process:
                process.send_signal(signal.SIGTERM)
                try:
                    process.communicate(timeout=30)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.communicate()
        shutil.rmtree(top, ignore_errors=True)

    width = max(len(c.name) for c in commands)
    cell = max(len(results[(c.name, n)][0]) for c in commands for n in limits)
    log("%-*s  %s" % (width, "nproc =", "  ".join("%-*s" % (cell, n) for n in limits)))
    for c in commands:
        log("%-*s  %s" % (width, c.name, "  ".join("%-*s" % (cell, results[(c.name, n)][0]) for n in limits)))
    # What the runs that gave up said, once each: the messages the limit gives.
    for message in sorted({detail for (verdict, detail) in results.values() if verdict == "ok 1"}):
        log("  said: %s" % message)
    # How near the runs came to their bound, on this machine at this load.
    slowest = sorted(durations.items(), key=lambda item: -item[1])[:3]
    log("slowest runs: " + ", ".join("%s at nproc=%d %.0f s" % (name, n, seconds) for (name, n), seconds in slowest)
        + " (bound %d s)" % RUN_SECONDS)
    # Last, where a log cut short in its middle still shows them.
    faults = [(name, n, verdict, detail) for (name, n), (verdict, detail) in sorted(results.items()) if not verdict.startswith("ok")]
    for name, n, verdict, detail in faults:
        log("FAULT %s at nproc=%d: %s %s" % (name, n, verdict, detail))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
