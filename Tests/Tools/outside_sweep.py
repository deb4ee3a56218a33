#!/usr/bin/env python3
"""Each program's main commands run with one file-system call failing, from outside.

The in-process sweeps fail the calls that go through FileCalls; a call that bypasses it (a listing, a
folder made, a lock, a chmod, a library's own call) is failed here instead: strace's fault injection
fails the Nth call of one system call (N = 1, 2, ... until a run no longer makes that many), and after
each run
  - the stored data is as it was before the command or as the command leaves it,
  - a failure is said: a run that exits 0 leaves exactly what an undisturbed run leaves and prints
    what it prints (a server gives the client a failed answer instead), and one that does not exit 0
    says why on stderr (a server in its log),
  - nothing is left beside the stores that an undisturbed run does not leave (a temporary, a folder,
    a link), and no store's temporary anywhere, in the folders not compared (caches) too,
  - no run crashes or hangs.

Every run has the same data folder path: each gets a copy of the prepared folder bind-mounted there in
a mount namespace of its own (`unshare`), so that stores holding absolute paths stay valid and runs go
in parallel. Only calls on the data folder's paths are failed (strace -P, with every path an undisturbed
run touches there, as the calls name it), never the loader's, the sanitizers' or a library's start-up;
calls that no start-up makes (fsync, rename, unlink, mkdir, ftruncate, flock, chmod...) are failed
wherever they are made, so those on temporaries, whose names change from run to run, are failed too;
another call on a temporary alone is failed by its number among its thread's calls (its close too: the
quick run fails close there alone), and a write on one by a full disk (the folder a scenario is
narrowed to, alone, when it is). A run in which no call was failed tested nothing: it ends a series of the full run,
and is a fault of the sweep itself in the quick run, which fails only the numbers it counted.

usage: outside_sweep.py NAME=PROGRAM... [--only SCENARIO]... [--jobs N]
(NAME=PROGRAM: where each program is, as favorites=build-check/Tools/Favorites/favorites)
Exit status: 0 when every run kept the rules, 1 when one did not, 77 when this machine cannot run it
(no strace, no mount namespaces).
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import plistlib
import re
import shlex
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

# Calls failed only on the data folder's paths (strace -P): start-up and libraries make them too.
# Those the programs do not make on their data today (openat2, preadv, pwritev, fallocate, sendfile,
# copy_file_range, the chowns) are failed as soon as one does.
PATH_CALLS = ["openat", "open", "creat", "openat2", "newfstatat", "fstat", "statx", "stat", "lstat", "access", "faccessat",
              "faccessat2", "read", "pread64", "readv", "preadv", "preadv2", "write", "pwrite64", "writev", "pwritev",
              "pwritev2", "getdents64", "fcntl", "readlink", "readlinkat", "lseek", "close", "fallocate", "sendfile",
              "copy_file_range", "fchown", "chown", "lchown", "fchownat"]
# Calls failed wherever they are made: the programs make them on their data alone.
ANY_CALLS = ["fsync", "fdatasync", "rename", "renameat", "renameat2", "unlink", "unlinkat", "rmdir", "mkdir",
             "mkdirat", "ftruncate", "truncate", "flock", "chmod", "fchmod", "fchmodat", "link", "linkat",
             "symlink", "symlinkat", "utimensat"]
# The calls that take room on a disk: those a full disk fails (with ENOSPC) are told.
DISK_CALLS = ("write,pwrite64,writev,pwritev,pwritev2,ftruncate,fallocate,open,openat,openat2,creat,mkdir,mkdirat,rename,"
              "renameat2,link,symlink,close,sendfile,copy_file_range")
WRITES = ("write", "pwrite64", "writev", "pwritev", "pwritev2", "sendfile", "copy_file_range")
# Calls the quick run fails on temporaries alone: a write's close answers whether what was written is
# kept, and a store's temporary is where that answer decides (the close of a file read answers nothing).
TEMPORARIES_ONLY = ("close",)
# Calls whose failure on a file being written means it is not what was meant: that file is never put in
# place after. A failed close or flush leaves the file's bytes as they were in a fault made from outside,
# so a program that ignores it would otherwise pass; its renaming of the file tells.
TRUSTED_BEFORE_PUT = ("write", "pwrite64", "writev", "pwritev", "pwritev2", "fsync", "fdatasync", "close", "ftruncate",
                      "fallocate", "fchmod", "fchown")
PUTS = ("rename", "renameat", "renameat2", "link", "linkat")
# The errors each call fails with (--full): a failing disk for all, a full one where data is written, a
# busy machine where a descriptor is made.
FULL_ERRORS = {"openat": ["EIO", "EMFILE"], "open": ["EIO", "EMFILE"], "creat": ["EIO", "EMFILE"],
          "write": ["EIO", "ENOSPC"], "pwrite64": ["EIO", "ENOSPC"], "writev": ["EIO", "ENOSPC"],
          "fsync": ["EIO", "ENOSPC"], "fdatasync": ["EIO", "ENOSPC"], "ftruncate": ["EIO", "ENOSPC"],
          "mkdir": ["EIO", "ENOSPC"], "mkdirat": ["EIO", "ENOSPC"], "rename": ["EIO", "ENOSPC"],
          "renameat2": ["EIO", "ENOSPC"], "fcntl": ["EIO", "ENOLCK"], "flock": ["EIO", "ENOLCK"],
          "openat2": ["EIO", "EMFILE"], "pwritev": ["EIO", "ENOSPC"], "pwritev2": ["EIO", "ENOSPC"],
          "fallocate": ["EIO", "ENOSPC"], "close": ["EIO", "ENOSPC"], "sendfile": ["EIO", "ENOSPC"],
          "copy_file_range": ["EIO", "ENOSPC"]}
# The errors of the quick run (CI's): a failing disk for every call, and each other error only on the
# call where a program meets it first: a descriptor not made, a write that finds the disk full.
QUICK_ERRORS = {"openat": ["EIO", "EMFILE"], "open": ["EIO", "EMFILE"], "write": ["EIO", "ENOSPC"]}
ERRORS = QUICK_ERRORS
FULL = False
# The quick run's client of a server that fails is given this long before it is taken for one that
# was told of the failure (the full run's: 20 s).
CLIENT_SECONDS = 8
# The quick run's library: one book of each kind, its pictures at the smallest scale.
QUICK_BOOKS = ("lantern-keeper.epub", "small-hours.pdf")
LIBRARY_OPTIONS = "--scale 1 --device phone"
# A series goes on this many numbers past the last that failed a call: a run's count of calls varies
# (a watcher's reads come in between), so the first run that failed nothing is not yet the end.
STABLE_END = 2
# A number the undisturbed runs counted is run this many times at most before a run that failed no call
# is the sweep's fault.
NUMBER_TRIES = 3
RUN_SECONDS = 90



def log(text):
    print(text, flush=True)


class Sweep:
    def __init__(self, programs, top, jobs):
        self.programs = programs
        self.top = top
        self.root = os.path.join(top, "data")  # every run's data folder, a copy mounted here
        self.jobs = jobs
        # As many programs at once as there are CPUs, whoever runs them (a scenario's preparation,
        # its runs, a reader of its state): the scenarios go on side by side.
        self.slots = threading.Semaphore(jobs)
        self.running = set()  # the process groups of the runs under way, ended when the sweep is stopped
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.root + "/home", "XDG_CONFIG_HOME": self.root + "/home/config",
            "XDG_DATA_HOME": self.root + "/home/data", "XDG_CACHE_HOME": self.root + "/home/cache",
            "TMPDIR": self.root + "/tmp", "MB_CLOUD_ROOT": self.root + "/home/cloud", "MB_CLOUD_ACCOUNT": "alice",
            "MB_FORCE_OFFLINE": "1", "MB_LOCALE": "en_US", "LANG": "C.UTF-8",
            # A traced process cannot be traced again by the leak check.
            "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0",
            "UBSAN_OPTIONS": os.environ.get("UBSAN_OPTIONS", "") + ":halt_on_error=1",
        }

    def resolve(self, script):
        """The script with each {P}NAME the program's path and no trace at {STRACE}."""
        return re.sub(r"\{P\}([\w-]+)", lambda m: shlex.quote(self.programs.get(m.group(1), "/nonexistent/" + m.group(1))), script)

    def shell(self, folder, script, timeout=RUN_SECONDS, free_pages=None):
        """Runs `script` with `folder` mounted as the data folder; answers (status, stdout, stderr). With
        `free_pages` (a number of pages, a trace, the disk's folder in the data folder: "" for all of it),
        that folder is a disk of its own that holds what it held and as many pages more, the calls of
        every program that fail are written to the trace, and what the run leaves is put back in `folder`."""
        wrapped = "ip link set lo up && mount --bind %s %s && cd %s && %s" % (
            shlex.quote(folder), shlex.quote(self.root), shlex.quote(self.root), script)
        if free_pages is not None:
            free_pages, trace, disk = free_pages
            script = "strace -f --seccomp-bpf -qq -y -o %s -e status=failed -e trace=%s sh -c %s" % (
                shlex.quote(trace), DISK_CALLS, shlex.quote(script))
            # A tmpfs of size 0 has no limit: a disk always has a page, full when what it holds takes it.
            size = "{{ size=$(( ($(df -B4096 --output=used {disk} | tail -1) + {free}) * 4096 )); [ $size -gt 0 ] || size=4096; }}"
            if disk:
                # One folder on a disk of its own, the rest where it was: the calls on that folder meet
                # the full disk, not a library's cache filling it first.
                wrapped = ("ip link set lo up && mount --bind {folder} {root} && mount -t tmpfs -o size=1g tmpfs {disk} && "
                           "chmod --reference={source} {disk} && cp -a {source}/. {disk}/ && " + size + " && "
                           "mount -o remount,size=$size {disk} && "
                           "cd {root} && ( {script} ); status=$?; cd / && find {source} -mindepth 1 -delete && "
                           "cp -a {disk}/. {source}/ && exit $status")
            else:
                # The sweep's own files (a server's pid and log, in run/) are kept off the full disk; the
                # folder made for them goes again when the run had none.
                wrapped = ("ip link set lo up && had_run=$(! [ -d {folder}/run ] || echo 1) && "
                           "mount -t tmpfs -o size=1g,mode=755 tmpfs {root} && cp -a {folder}/. {root}/ && "
                           "rm -rf {root}/run && " + size + " && "
                           "mount -o remount,size=$size {root} && "
                           "mkdir {root}/run && mount -t tmpfs tmpfs {root}/run && {{ ! [ -d {folder}/run ] || cp -a {folder}/run/. {root}/run/; }} && "
                           "cd {root} && ( {script} ); status=$?; cd / && find {folder} -mindepth 1 -delete && "
                           "cp -a {root}/. {folder}/ && {{ [ -n \"$had_run\" ] || rm -r {folder}/run; }} && exit $status")
            wrapped = wrapped.format(root=shlex.quote(self.root), folder=shlex.quote(folder), free=int(free_pages), script=script,
                                     disk=shlex.quote(os.path.join(self.root, disk)), source=shlex.quote(os.path.join(folder, disk)))
        with self.slots:
            process = subprocess.Popen(["unshare", "-m", "-n", "--propagation", "private", "sh", "-c", wrapped], env=self.env,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
            self.running.add(process.pid)
            try:
                out, err = process.communicate(timeout=timeout)
            except subprocess.TimeoutExpired:
                # The whole run goes: its tracer, the program and a server it started.
                os.killpg(process.pid, signal.SIGKILL)
                out, err = process.communicate()
                return None, out, err
            finally:
                self.running.discard(process.pid)
            return process.returncode, out, err


class Scenario:
    """One command: `prepare` makes the data folder before it (unfaulted runs), `command` is the shell
    text that runs it (with {P} for a program's path), `state` reads what the data folder holds."""

    def __init__(self, name, prepare, command, state=None, ignored=(), only_paths=None, quick_folder=None, told_in=None):
        self.name = name
        # Where calls are failed, when not every path of the folder: a pattern of names in it (then
        # every call is failed on those paths alone).
        self.only_paths = re.compile(only_paths) if only_paths else None
        # Where the quick run fails calls, for a command too long to fail each call on every file: a
        # folder of the data folder (it is there before the run). The calls start-up makes too are
        # failed on its paths alone, and the calls only programs make where they name such a path (a
        # temporary's among them, whatever its name in the run). A full disk is that folder's alone,
        # in the full run too: the whole data folder on a full disk fills with the caches first.
        self.quick_folder = quick_folder
        self.quick_paths = re.compile("^" + re.escape(quick_folder) + "(/|$)") if quick_folder else None
        # A file of the folder where the run's failures are said too (a server's log), beside stderr.
        self.told_in = told_in
        self.prepare = prepare
        self.command = command
        self.state_reader = state
        self.ignored = [re.compile(p) for p in ignored]  # files of the folder that are no store (caches)


def without_times(value):
    """A property list's values with the times each save stamps anew (dates, and numbers that are
    seconds since 1970 or 2001 of these years) made one."""
    if isinstance(value, dict):
        return {k: without_times(v) for k, v in value.items()}
    if isinstance(value, list):
        return [without_times(v) for v in value]
    if hasattr(value, "isoformat"):
        return "<time>"
    if isinstance(value, str) and re.fullmatch(r"\d{9,10}(\.\d+)?", value):
        return without_times(float(value))
    if isinstance(value, (int, float)) and not isinstance(value, bool) and 7e8 < value < 2.5e9:
        return "<time>"
    return value


def canonical_file(path):
    """What a file holds, read as what it is: a property list's values, an SQLite file's rows."""
    with open(path, "rb") as f:
        head = f.read(16)
    if head.startswith(b"SQLite format 3"):
        scratch = tempfile.mkdtemp()
        try:
            base = os.path.join(scratch, "db")
            shutil.copyfile(path, base)
            for suffix in ("-wal", "-journal"):
                if os.path.exists(path + suffix):
                    shutil.copyfile(path + suffix, base + suffix)
            connection = sqlite3.connect(base)
            rows = []
            try:
                for (table,) in connection.execute("select name from sqlite_master where type='table' order by name"):
                    content = sorted(repr(r) for r in connection.execute('select * from "%s"' % table))
                    rows.append([table, content])
            finally:
                connection.close()
            return json.dumps(rows)
        except sqlite3.Error as e:
            return "sqlite error: %s" % e
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
    with open(path, "rb") as f:
        data = f.read()
    try:
        return json.dumps(without_times(plistlib.loads(data)), sort_keys=True, default=repr)
    except Exception:
        return hashlib.sha256(data).hexdigest()


def folder_state(folder, ignored):
    """Every file of the folder (its name relative to it) with what it holds, every folder in it (its
    name ending in "/": an empty one left is told too) and every link with what it points to."""
    state = {}
    for directory, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, folder)
            if os.path.islink(path):
                if not any(p.search(relative) for p in ignored):
                    state[relative] = "link to " + os.readlink(path)
                continue
            if name in folders:
                relative += "/"
                if not any(p.search(relative) for p in ignored):
                    state[relative] = "folder"
                continue
            if any(p.search(relative) for p in ignored):
                continue
            if relative.endswith(("-wal", "-shm", "-journal")):
                state[relative] = None  # read with its database
                continue
            state[relative] = canonical_file(path)
    return state


# The names of the stores' temporaries (an atomic write's, a file made whole, an archive's staging
# folder and file being copied, a book being expanded): one left behind is a fault wherever it is, in
# the folders whose other files are not compared (caches, snapshots) too. A sample trailer the content
# host keeps for its next request (".part-") is none of them.
STORE_TEMPORARY = re.compile(r"^(\..+\.tmp\d+-\d+-\d+|.+\.tmp-\d+-\d+|\.extract-\w{6}|.+\.partial-(\w{6}|\d+))$")


def temporaries_in(folder):
    """The stores' temporaries in the folder, files and folders, ignored or not."""
    found = set()
    for directory, folders, files in os.walk(folder):
        for name in folders + files:
            if STORE_TEMPORARY.match(name):
                found.add(os.path.relpath(os.path.join(directory, name), folder))
    return found


def as_before_or_after(state, before, after):
    """Whether each store holds what it held or the change."""
    if not isinstance(state, dict):
        return state in (before, after)
    return all(state.get(k) in (before.get(k), after.get(k)) for k in set(state) | set(before) | set(after))


def same_output(text):
    """A program's output less what each run makes anew (a new annotation's uuid)."""
    return re.sub(r"[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}", "<uuid>", text)


def said_lines(text):
    """The lines a program says, less what changes from run to run (numbers: times, process ids)."""
    return {re.sub(r"\d+", "#", same_output(line)).strip() for line in text.splitlines()} - {""}


def difference(state, before, after):
    """What of a state is neither as before nor as after, for the report."""
    if not isinstance(state, dict):
        return "now %.300s; before %.300s; after %.300s" % (state, before, after)
    keys = sorted(k for k in set(state) | set(before) | set(after) if state.get(k) not in (before.get(k), after.get(k)))
    if not keys:
        return "each file is as before or after, but not all alike: " + ", ".join(
            sorted(k for k in state if state.get(k) != before.get(k)))
    return "; ".join("%s now %.300s, before %.300s, after %.300s" % (k, state.get(k), before.get(k), after.get(k)) for k in keys)


LINE = re.compile(r"^(?:\[pid\s+(\d+)\]\s+)?(?:(\d+)\s+)?(\w+)\((.*)$")


def file_kind(path):
    """A file as the quick run tells files apart: its folder (digits left out, as a temporary's) and its
    suffix (its whole name when it has none). The files of one kind in one folder (the pages of an
    expanded book) are read by the same code."""
    folder, name = os.path.split(path)
    suffix = name.rsplit(".", 1)[1] if "." in name.lstrip(".") else name
    return re.sub(r"\d+", "#", folder), re.sub(r"\d+", "#", suffix)


# The file a call's first argument is open on (strace -y), and the folder "AT_FDCWD" stands for.
FIRST_FD = re.compile(r"^(\d+)<([^>]*)>")
WORKING_FOLDER = re.compile(r"AT_FDCWD<([^>]*)>")
QUOTED = re.compile(r'"((?:[^"\\]|\\.)*)"')
# Calls whose only file is their descriptor: a quoted text of theirs is data, never a name.
FD_CALLS = {"read", "pread64", "readv", "preadv", "preadv2", "write", "pwrite64", "writev", "pwritev", "pwritev2",
            "getdents64", "fcntl", "lseek", "fstat", "fsync", "fdatasync", "ftruncate", "flock", "fchmod", "close",
            "fallocate", "fchown", "sendfile", "copy_file_range"}
# Calls with a second descriptor (a copy's), which -P matches too.
TWO_FD_CALLS = {"sendfile": re.compile(r"^\d+(?:<[^>]*>)?, (\d+)<([^>]*)>"),
                "copy_file_range": re.compile(r"^\d+(?:<[^>]*>)?, [^,]+, (\d+)<([^>]*)>")}


def named_paths(name, arguments, root):
    """The files under the data folder one call names, as strace -P matches them: [(where the file is,
    the text -P must hold to match it)]. A descriptor names the file it is open on; a name is matched as
    the text the call passes, so a relative one ("store/x.sqlite") is found from the folder it is
    relative to. The working folder that -y writes beside every AT_FDCWD is no argument: -P never
    matches it, and counting it would count the loader's and the libraries' calls as the data's."""
    def under(path):
        return path == root or path.startswith(root + "/")
    found = []
    descriptor = FIRST_FD.match(arguments)
    if descriptor and under(descriptor.group(2)):
        found.append((descriptor.group(2), descriptor.group(2)))
    second = TWO_FD_CALLS[name].match(arguments) if name in TWO_FD_CALLS else None
    if second and under(second.group(2)):
        found.append((second.group(2), second.group(2)))
    if name in FD_CALLS:
        return found
    working = WORKING_FOLDER.search(arguments)
    base = descriptor.group(2) if descriptor else working.group(1) if working else root
    texts = QUOTED.findall(arguments)
    if name in ("readlink", "readlinkat"):
        texts = texts[:1]  # the second is what the link holds
    for text in texts:
        if not text:
            continue
        path = text if text.startswith("/") else os.path.normpath(os.path.join(base, text))
        if under(path):
            found.append((path, text))
    return found


def calls_in(trace, root):
    """The calls of a trace in order: [(thread, call, [(file under the data folder, text), ...])]."""
    calls = []
    for line in trace.splitlines():
        m = LINE.match(line)
        if not m or "resumed>" in line:
            continue
        name = m.group(3)
        if name == "execve":  # traced to tell a process's first thread, never failed
            continue
        calls.append((m.group(1) or m.group(2) or "", name, named_paths(name, m.group(4), root)))
    return calls


class Runner:
    def __init__(self, sweep, scenario):
        self.sweep = sweep
        self.s = scenario
        self.base = os.path.join(sweep.top, scenario.name)
        os.makedirs(self.base)
        self.template = os.path.join(self.base, "template")
        os.makedirs(self.template)
        self.counter = 0
        self.tally = {}  # "call=error" -> [runs, runs in which strace failed the call]

    def fresh(self):
        self.counter += 1
        folder = os.path.join(self.base, "run%d" % self.counter)
        shutil.copytree(self.template, folder, symlinks=True)
        return folder

    def command(self, strace):
        text = self.sweep.resolve(self.s.command).replace("{SECRET}", getattr(self, "secret", ""))
        return text.replace("{STRACE}", strace)

    def run(self, folder, strace, free_pages=None):
        script = self.command(strace)
        status, out, err = self.sweep.shell(folder, script, free_pages=free_pages)
        return status, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")

    def state(self, folder, stores=None):
        """What the stores hold: those of `stores` (names in the folder) alone, when given, as a
        temporary left beside them is told apart."""
        if self.s.state_reader:
            return self.s.state_reader(self, folder, stores)
        state = folder_state(folder, self.s.ignored)
        return state if stores is None else {k: v for k, v in state.items() if k in stores}

    def told(self, folder):
        """What the run wrote in the file where the scenario's failures are said beside stderr."""
        if not self.s.told_in:
            return ""
        try:
            with open(os.path.join(folder, self.s.told_in), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def prepare(self):
        self.s.prepare(self)
        self.before = self.state(self.template)
        self.files_before = set(folder_state(self.template, self.s.ignored))
        self.temporaries_before = temporaries_in(self.template)
        self.said_anyway = set()

        # Two undisturbed runs, traced to learn the calls they make and the files they name: a name
        # only one of them names is made anew by each run (a temporary).
        calls = ",".join(PATH_CALLS + ANY_CALLS + ["execve"])
        traces, first_threads = [], []
        for _ in range(2):
            folder = self.fresh()
            trace = folder + ".trace"
            status, out, err = self.run(folder, "strace -f --seccomp-bpf -qq -y -e trace=%s -o %s" % (calls, shlex.quote(trace)))
            if status != 0:
                raise RuntimeError("%s: the undisturbed run failed (%s):\n%s%s" % (self.s.name, status, out, err))
            # What an undisturbed run says anyway is no word of a failure.
            self.said_anyway |= said_lines(err + self.told(folder))
            left = temporaries_in(folder) - self.temporaries_before
            if left:
                raise RuntimeError("%s: the undisturbed run left temporaries: %s" % (self.s.name, ", ".join(sorted(left))))
            with open(trace, errors="replace") as f:
                text = f.read()
            traces.append(calls_in(text, self.sweep.root))
            first_threads.append(set(re.findall(r"^(\d+)\s+execve\(", text, re.M)))
            os.unlink(trace)
            state = self.state(folder)
            if len(traces) == 1:
                self.after, self.out = state, out
                self.files_after = set(folder_state(folder, self.s.ignored))
            shutil.rmtree(folder)
            # Whether two undisturbed runs leave the same: otherwise a state cannot be told apart.
            if state != self.after:
                raise RuntimeError("%s: two undisturbed runs leave different data:\n%s\n%s" % (self.s.name, self.after, state))
        trace = traces[0]
        root = self.sweep.root
        def kept(path):  # not the files that are no store (a server's log: its "listening" line must come out)
            return not any(i.search(os.path.relpath(path, root)) for i in self.s.ignored)
        named = {path for _, _, found in trace for path, _ in found if kept(path)}
        anew = named - {path for _, _, found in traces[1] for path, _ in found}
        # A scenario may narrow what is failed to some of its files: always (only_paths), or in the
        # quick run (quick_paths: calls on those files, and the calls no start-up makes where they
        # name one of them).
        narrowed = self.s.only_paths or (None if FULL else self.s.quick_paths)
        def within(path):
            return not narrowed or bool(narrowed.search(os.path.relpath(path, root)))
        failed = {p for p in named - anew | {root} if within(p)}
        # What -P is given: each failed file as the calls name it (its path, and the relative names).
        self.paths = sorted(failed | {text for _, _, found in trace for path, text in found if path in failed})
        # strace counts each thread's calls on its own (a call's number `when` is its number in its
        # thread), those on the -P paths alone when it is given. A call on a temporary alone is failed
        # without -P (-P cannot name it), by its number among all its thread's calls of that name, as
        # are the calls no start-up makes. The quick run fails, of each call, those that name a kind of
        # file (`file_kind`) for the first time: one call of each kind on each file (a program's further
        # reads of one file take the same way); the full run steps through every number (a temporary's
        # calls: those of the undisturbed run).
        def numbered(trace, anew, first_threads):
            """Each call the runs can fail: (its kind, its number as strace counts it)."""
            in_thread, on_paths = {}, {}  # (thread, call) -> number of its calls so far: all, on the -P paths
            for thread, name, found in trace:
                key = (thread, name)
                in_thread[key] = in_thread.get(key, 0) + 1
                if not (self.s.only_paths or name in PATH_CALLS):
                    if narrowed and not any(within(path) for path, _ in found):
                        continue
                    way, number = (False, False), in_thread[key]
                elif any(path in failed for path, _ in found):
                    on_paths[key] = on_paths.get(key, 0) + 1
                    if name in TEMPORARIES_ONLY and not FULL:
                        continue
                    way, number = (True, False), on_paths[key]
                elif not self.s.only_paths and name not in WRITES and any(path in anew and within(path) for path, _ in found):
                    # A pool thread's closes (of sockets, of files read) vary in number with the timing:
                    # a temporary's close is failed where it is made in a program's first thread.
                    if name in TEMPORARIES_ONLY and thread not in first_threads:
                        continue
                    way, number = (False, True), in_thread[key]
                else:
                    continue
                yield (name, way, tuple(file_kind(path) for path, _ in found)), number
        # A number that the other undisturbed run does not give the same kind of call is not failed:
        # which thread of a pool does which task varies, and with it a call's number in its thread.
        again = set(numbered(traces[1], {path for _, _, found in traces[1] for path, _ in found if kept(path)} - named, first_threads[1]))
        numbers = {}  # (call, by -P, on temporaries) -> [numbers failed], None: every number
        seen = set()
        for kind, number in numbered(trace, anew, first_threads[0]):
            name, way = kind[0], kind[1]
            if FULL and not way[1]:
                numbers[(name,) + way] = None
            elif (kind not in seen or FULL) and (kind, number) in again:
                seen.add(kind)
                numbers.setdefault((name,) + way, []).append(number)
        self.series = [(name, e, by_path, None if found is None else tuple(sorted(set(found))))
                       for name in PATH_CALLS + ANY_CALLS for (call, by_path, temporary), found in numbers.items()
                       if call == name for e in ERRORS.get(name, ["EIO"])]
        # A write on a temporary cannot be failed by number: -P cannot name it, and without -P the
        # sanitizers' own writes (a pipe that tells whether memory can be read, in every thread) come
        # in between. A full disk fails it where it is made: the run's data folder is a disk that holds
        # what it held and as many pages more as the number less one (the quick run: none). A scenario
        # narrowed to one folder has that folder on the full disk, in the full run as well: the whole
        # folder's disk fills with caches before the store is written.
        def writes_new(inside):
            return any(name in WRITES and kept(path) and os.path.relpath(path, root) not in self.files_before and inside(path)
                       for _, name, found in trace for path, _ in found)
        if not self.s.only_paths and not (narrowed and self.s.quick_folder) and writes_new(lambda path: True):
            self.series.append(("write", "ENOSPC", "", None if FULL else (1,)))
        if not self.s.only_paths and self.s.quick_folder and writes_new(lambda path: bool(self.s.quick_paths.search(os.path.relpath(path, root)))):
            self.series.append(("write", "ENOSPC", self.s.quick_folder, None if FULL else (1,)))

    def injected(self, call, error, when, by_path):
        folder = self.fresh()
        trace = folder + ".trace"
        disk = by_path if isinstance(by_path, str) else None
        if disk is not None:  # a full disk with when - 1 pages free: every program's calls that met it are told
            strace = []
        else:
            traced = [call] + (list(PUTS) if call in TRUSTED_BEFORE_PUT else [])
            # --seccomp-bpf: the program stops for the traced calls alone, not for every call it makes
            # (a quarter of the sweep's CPU time went to those stops); the calls counted are the same.
            strace = ["strace", "-f", "--seccomp-bpf", "-qq", "-y", "-o", shlex.quote(trace), "-e", "trace=" + ",".join(traced),
                      "-e", "inject=%s:error=%s:when=%d" % (call, error, when)]
        if by_path is True:
            for p in self.paths:
                strace += ["-P", shlex.quote(p)]
        status, out, err = self.run(folder, " ".join(strace), None if disk is None else (when - 1, trace, disk))
        try:
            with open(trace, errors="replace") as f:
                lines = f.read().splitlines()
            # Failed calls on the data folder alone: one of the same number in another thread (the
            # loader's) is not the call the run is for. A call cut by another thread's is read whole.
            cut, reached, put = {}, [], []
            for line in lines:
                m = re.match(r"^(\d+)\s+(?:<\.\.\. \w+ resumed>)?", line)
                thread = m.group(1) if m else ""
                if line.endswith("<unfinished ...>"):
                    cut[thread] = line[:-len("<unfinished ...>")]
                    continue
                if "resumed>" in line:
                    line = cut.pop(thread, "") + line.split("resumed>", 1)[1]
                if (line.endswith("(INJECTED)") or disk is not None and " ENOSPC " in line) and any(
                        found for _, _, found in calls_in(line, self.sweep.root)):
                    reached.append(line)
                elif reached and call in TRUSTED_BEFORE_PUT and line.endswith(" = 0"):
                    spoiled = {path for _, _, found in calls_in("\n".join(reached), self.sweep.root) for path, _ in found}
                    for _, name, found in calls_in(line, self.sweep.root):
                        if name in PUTS and found and found[0][0] in spoiled:
                            put.append(line)
        except OSError:
            reached = []
        problems = []
        if status is None:
            problems.append("did not end within %d s" % RUN_SECONDS)
        elif reached:
            files = set(folder_state(folder, self.s.ignored))  # before a reader of the state runs
            state = self.state(folder, self.files_before | self.files_after)
            if "Sanitizer" in err or "runtime error:" in err or status < 0 or status >= 128:
                problems.append("crashed (status %s)" % status)
            # Each store on its own: a sync's server may hold the change while its client's record failed.
            if not as_before_or_after(state, self.before, self.after):
                problems.append("left data that is neither the old nor the new (%s)" % difference(state, self.before, self.after))
            if status == 0 and (state != self.after or same_output(out) != same_output(self.out)):
                problems.append("exit 0 without doing what it does undisturbed (the failure was not said)")
            # Whatever the status, a run that fails says why: a silent exit 1 leaves its user guessing.
            if status != 0 and not said_lines(err + self.told(folder)) - self.said_anyway:
                problems.append("exit %s without a word of the failure on stderr" % status)
            # A database's log is part of it (it is read with it), not a temporary.
            left = {f for f in files - self.files_before - self.files_after if not f.endswith(("-wal", "-shm", "-journal"))}
            left |= temporaries_in(folder) - self.temporaries_before
            if left:
                problems.append("left %s" % ", ".join(sorted(left)))
            if put:
                problems.append("put in place a file whose %s failed: %.300s" % (call, put[0]))
        text = "%s %s=%s #%d" % (self.s.name, call, error, when)
        detail = "" if not problems else "\n    status %s; %s\n    failed: %s\n    stderr: %s" % (
            status, "; ".join(problems), reached[0][:300] if reached else "nothing",
            err.strip().replace("\n", "\n            ")[-1500:])
        shutil.rmtree(folder, ignore_errors=True)
        if os.path.exists(trace):
            os.unlink(trace)
        return reached if status is not None else ["(did not end)"], text, problems, detail


def sweep_scenario(runner, pool):
    """Runs every series of one scenario, STABLE_END numbers past its last failed call. Answers (runs, faults)."""
    runs, faults = 0, []
    pending = {}
    series_state = {}  # series -> [next number, last number that reached]
    tries = {}  # (series, number) -> runs made of it, when one failed no call
    for series in runner.series:
        series_state[series] = [1, 0]
    def submit(series):
        n = series_state[series][0]
        series_state[series][0] += 1
        pending[pool.submit(runner.injected, series[0], series[1], n, series[2])] = (series, n)
    for series in runner.series:
        if series[3] is not None:  # the quick run: its numbers alone
            for n in series[3]:
                pending[pool.submit(runner.injected, series[0], series[1], n, series[2])] = (series, n)
            continue
        for _ in range(STABLE_END + 1):
            submit(series)
    while pending:
        done, _ = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
        for future in done:
            series, n = pending.pop(future)
            runs += 1
            reached, text, problems, detail = future.result()
            way = (" (full disk%s)" % (" on " + series[2] if series[2] else "") if isinstance(series[2], str) else
                   " (temporaries)" if not series[2] and series[0] in PATH_CALLS else "")
            tally = runner.tally.setdefault("%s=%s%s" % (series[0], series[1], way), [0, 0])
            tally[0] += 1
            tally[1] += bool(reached)
            if not reached and series[3] is not None and tries.get((series, n), 1) < NUMBER_TRIES:
                # A thread's count of calls varies a little with the timing (a UI's first thread closes
                # and stats files as frames and watchers come): the same number is tried again.
                tries[(series, n)] = tries.get((series, n), 1) + 1
                pending[pool.submit(runner.injected, series[0], series[1], n, series[2])] = (series, n)
                continue
            if not reached and series[3] is not None:
                # The number came from two undisturbed runs: a run that failed nothing tested nothing,
                # and the sweep's count of calls is wrong.
                problems.append("sweep fault: strace failed no call (the sweep counted calls strace does not)")
                detail = "\n    the sweep is wrong, not the program: %s" % (
                    "the run met no full disk" if isinstance(series[2], str) else "call #%d of a thread is past its last%s" % (
                        n, "" if series[2] else " (calls on temporaries are failed without -P)"))
                text = "%s (sweep)" % text
            if reached:
                series_state[series][1] = max(series_state[series][1], n)
            if problems:
                faults.append((text, detail))
            if series[3] is None and series_state[series][0] <= series_state[series][1] + STABLE_END:
                submit(series)
    return runs, faults


# ---- the commands ----------------------------------------------------------------------------------

def run_unfaulted(runner, script, expect=0):
    script = runner.sweep.resolve(script).replace("{STRACE}", "")
    status, out, err = runner.sweep.shell(runner.template, script)
    if status != expect:
        raise RuntimeError("%s: preparing `%s` failed (%s):\n%s%s" % (runner.s.name, script, status, out, err))
    return out


def prepare_nothing(runner):
    for d in ("home", "tmp"):
        os.makedirs(os.path.join(runner.template, d), exist_ok=True)


def prepare_favorites(runner):
    prepare_nothing(runner)
    run_unfaulted(runner, "{P}favorites add movie 101 && {P}favorites add theater 7")


def prepare_annotations(runner):
    prepare_nothing(runner)
    run_unfaulted(runner, "{P}annotations --store store --sample && {P}annotations --store store add sample-book --text 'A line' --note 'kept'")
    run_unfaulted(runner, "{P}annotations --store other --sample && {P}annotations --store other add sample-book --text 'Another line' --note 'brought' && "
                  "{P}annotations --store other export-sidecar side.json && rm -r other")


# The favourites' kinds in the key-value store: each favourite's key, and its removals' records.
FAVORITE_KINDS = {"favoriteMovies": "recentlyRemovedMovies", "favoriteTheaters": "recentlyRemovedTheaters"}


def favorites_file(path):
    """A key-value store's file as its favourites read: a removal is a record and a favourite dropped,
    in two saves, and the record alone already removes it (it is later than the favourite), so a
    favourite that a later record removes is left out; the times are left out (each save stamps anew)."""
    try:
        with open(path, "rb") as f:
            values = plistlib.load(f)
        if not isinstance(values, dict):
            raise ValueError("not a dictionary")
        values = dict(values)
        for favorites_key, removed_key in FAVORITE_KINDS.items():
            favorites, removed = values.get(favorites_key, {}), values.get(removed_key, {})
            if isinstance(favorites, dict) and isinstance(removed, dict):
                values[favorites_key] = {uid: time for uid, time in favorites.items()
                                         if not (uid in removed and removed[uid] >= time)}
    except Exception as e:  # a file that is no such property list is told as it is
        return "unreadable: %s" % e
    return json.dumps(without_times(values), sort_keys=True, default=repr)


def favorites_state(runner, folder, stores):
    """The favourites as the program reads them, each key-value store's file read as the favourites
    read it (`favorites_file`), and the other files."""
    state = {k: favorites_file(os.path.join(folder, k)) if k.endswith("KeyValueStore.plist") else v
             for k, v in folder_state(folder, runner.s.ignored).items() if stores is None or k in stores}
    status, out, err = runner.sweep.shell(folder, runner.sweep.resolve("{P}favorites list"))
    state["favorites list"] = out.decode("utf-8", "replace") if status == 0 else "list failed: %s" % err[-300:]
    return state


def annotations_state(runner, folder, stores):
    """The store's annotations as the program lists them, less what each run makes anew."""
    status, out, err = runner.sweep.shell(folder, runner.sweep.resolve("{P}annotations --store store list"))
    if status != 0:
        return "list failed: " + err.decode("utf-8", "replace")
    try:
        items = json.loads(out)
    except ValueError:
        return "not JSON: " + out.decode("utf-8", "replace")
    volatile = re.compile(r"(?i)uuid|date|time|modified|created")
    def clean(value):
        if isinstance(value, dict):
            return {k: clean(v) for k, v in value.items() if not volatile.search(k)}
        if isinstance(value, list):
            return sorted((clean(v) for v in value), key=lambda v: json.dumps(v, sort_keys=True))
        return value
    return json.dumps(clean(without_times(items)), sort_keys=True)


def sqlite_rows(path, query):
    """The rows of a query on a copy of an SQLite file (with its log), or why it could not be read."""
    if not os.path.exists(path):
        return "absent"
    scratch = tempfile.mkdtemp()
    try:
        base = os.path.join(scratch, "db")
        for suffix in ("", "-wal"):
            if os.path.exists(path + suffix):
                shutil.copyfile(path + suffix, base + suffix)
        connection = sqlite3.connect(base)
        try:
            return sorted(repr(r) for r in connection.execute(query))
        finally:
            connection.close()
    except sqlite3.Error as e:
        return "sqlite error: %s" % e
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def server_state(runner, folder, stores):
    """The sync server's accounts (by name: each salt and hash is new) and entries, and the other files."""
    state = {k: v for k, v in folder_state(folder, runner.s.ignored).items()
             if not k.startswith("server/") and (stores is None or k in stores)}
    database = [os.path.join(folder, "server", n) for n in os.listdir(os.path.join(folder, "server"))
                if not n.endswith(("-wal", "-shm", "-journal"))] if os.path.isdir(os.path.join(folder, "server")) else []
    for path in database:
        state[os.path.relpath(path, folder)] = (sqlite_rows(path, "select name from accounts"),
                                                sqlite_rows(path, "select a.name, e.domain, e.key, e.value from entries e "
                                                                  "join accounts a on a.id = e.account"))
    return {k: json.dumps(v, sort_keys=True, default=repr) for k, v in state.items()}


SYNC_RECORDS = "store/AnnotationSync.plist"


def sync_records_state(runner, folder, stores):
    """The server's state, and the annotations' sync records one by one: a sync records each book it
    sent as it goes (a record failed later leaves those made before, and the next sync sends that book
    again), so each record is as before or holds the change, not the file as a whole."""
    state = server_state(runner, folder, stores)
    path = os.path.join(folder, SYNC_RECORDS)
    if SYNC_RECORDS in state and os.path.exists(path):
        try:
            with open(path, "rb") as f:
                records = plistlib.load(f)
            flat = {"%s %s/%s" % (SYNC_RECORDS, group, asset): json.dumps(without_times(record), sort_keys=True, default=repr)
                    for group, assets in records.items() for asset, record in assets.items()}
        except Exception as e:  # a file that is no such property list is told as it is
            flat = {SYNC_RECORDS: "unreadable: %s" % e}
        del state[SYNC_RECORDS]
        state.update(flat)
    return state


def prepare_library(runner):
    prepare_nothing(runner)
    run_unfaulted(runner, "{P}library-browser --sample books --snapshot shots %s >/dev/null && rm -r shots" % LIBRARY_OPTIONS)
    if QUICK_BOOKS:
        # The store learns the smaller library once, before the sweep: the runs then read two books.
        books = os.path.join(runner.template, "books")
        for name in os.listdir(books):
            if name not in QUICK_BOOKS:
                os.unlink(os.path.join(books, name))
        run_unfaulted(runner, "{P}library-browser books --snapshot shots %s >/dev/null && rm -r shots" % LIBRARY_OPTIONS)


def prepare_store_tool(runner):
    prepare_annotations(runner)
    run_unfaulted(runner, "{P}store-tool --zip store archive.zip")


# The sync server of a run, on the fixed port of its own network namespace, with its log in run/.
SERVER = "http://127.0.0.1:8643"
# The log a run's folder holds from its preparation goes first: the server's redirection truncates
# it only once it has started, and a loop that read its old "listening" meanwhile would let the
# client ask before the server listens.
START_SERVER = ("mkdir -p run && rm -f run/server.out && ({TRACED}{P}sync-server --data server --port 8643 --quiet >run/server.out 2>&1 & echo $! >run/server.pid) && "
                "for i in $(seq 600); do grep -qs listening run/server.out && break; kill -0 $(cat run/server.pid) 2>/dev/null || break; "
                "sleep 0.1; done && ")
# The server itself is stopped, never its tracer: strace stopped at the same time may swallow the
# signal on its way to the server.
STOP_SERVER = ("; status=$?; p=$(cat run/server.pid); k=$(pgrep -P $p); kill -TERM ${k:-$p} 2>/dev/null; "
               "while kill -0 $p 2>/dev/null; do sleep 0.05; done; exit $status")


def with_server(client, traced_server=False):
    start = START_SERVER.replace("{TRACED}", "{STRACE} " if traced_server else "")
    # A server that could not start (its store could not be opened) has said so and ended: no client asks it.
    started = "{ grep -qs listening run/server.out || exit 1; } && " if traced_server else ""
    return start + started + client + STOP_SERVER


def prepare_account(runner):
    prepare_nothing(runner)
    secret = run_unfaulted(runner, "{P}sync-server --data server --add-account alice").decode().strip()
    runner.secret = secret


def prepare_signed_in(runner):
    prepare_account(runner)
    run_unfaulted(runner, with_server("{P}sync-tool --server %s sign-in alice %s" % (SERVER, runner.secret)))


def prepare_annotations_signed_in(runner):
    prepare_signed_in(runner)
    run_unfaulted(runner, "{P}annotations --store store --sample && {P}annotations --store store add sample-book --text 'A line' --note 'kept'")


# The calendar of movie-browser, under the data folder's XDG_DATA_HOME.
CALENDAR = "home/data/moviebrowser/Documents/Calendar.ics"
# The event the calendar holds before the run: a save rewrites the file, and must keep it.
KEPT_UID = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"
KEPT_CALENDAR = ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Kestrum//Movie Browser Calendar//EN\r\n"
                 "BEGIN:VEVENT\r\nUID:%s\r\nDTSTAMP:20300101T120000Z\r\nDTSTART:20300101T190000Z\r\n"
                 "DTEND:20300101T210000Z\r\nSUMMARY:A Film Kept\r\nLOCATION:Elsewhere\r\nX-MB-CALENDAR:Calendar\r\n"
                 "END:VEVENT\r\nEND:VCALENDAR\r\n" % KEPT_UID)


def prepare_calendar(runner):
    prepare_nothing(runner)
    os.makedirs(os.path.join(runner.template, "shared"))
    path = os.path.join(runner.template, CALENDAR)
    os.makedirs(os.path.dirname(path))
    with open(path, "w", newline="") as f:
        f.write(KEPT_CALENDAR)


def calendar_state(runner, folder, stores):
    """The calendar's events, each property as written less those each save makes anew: the stamp and
    the times of creation and change, and the identifier of an event added (the kept one keeps its own)."""
    path = os.path.join(folder, CALENDAR)
    if not os.path.exists(path):
        return {CALENDAR: "absent"}
    with open(path, "rb") as f:
        text = f.read().decode("utf-8", "replace")
    # A long line goes on in the next one that starts with a space or tab.
    lines = re.sub(r"\r?\n[ \t]", "", text).splitlines()
    kept = []
    for line in lines:
        name = re.split(r"[;:]", line, 1)[0].upper()
        if name in ("DTSTAMP", "CREATED", "LAST-MODIFIED"):
            continue
        if name == "UID" and line != "UID:" + KEPT_UID:
            line = "UID:<new>"
        kept.append(line)
    return {CALENDAR: "\n".join(kept)}


def morning_zone():
    """A time zone where it is now five in the morning: the day's showtimes (from ten on) are all to
    come, so the list offers each to be added whatever the hour the sweep runs, and the day shown
    stays the same for hours."""
    offset = (5 - time.gmtime().tm_hour + 12) % 24 - 12
    return "GMT%+03d:00" % offset


# A theater's showtimes opened by its link, the first film's list of showtimes opened, its first
# showtime added to the calendar in the editor. The editor stays open on a failed save (with an alert
# over it), so the list of showtimes is back only after a save: the run fails when it is not.
ADD_SHOWTIME = ("; ".join([
    'ax wait "Regent Theatre" 60',
    'tap "Showtimes for Engine of Marrow Hill, Digital, 11:45 AM, Bargain showing, 2:15 PM, Bargain showing, 4:45 PM"',
    # The editor may open after the settle (the calendar's access is asked on a worker thread): "Add"
    # is tapped once it is there and its sheet has come to rest, never while it slides in.
    "wait", 'tap "Add to Calendar"', "wait", 'ax wait "Add" 60', "wait", 'tap "Add"', "wait", 'ax wait "Add to Calendar" 10']))


def scenarios():
    return [
        Scenario("favorites-add", prepare_favorites, "{STRACE} {P}favorites add movie 102", state=favorites_state),
        Scenario("favorites-remove", prepare_favorites, "{STRACE} {P}favorites remove movie 101", state=favorites_state),
        Scenario("favorites-list", prepare_favorites, "{STRACE} {P}favorites list", state=favorites_state),
        Scenario("annotations-add", prepare_annotations,
                 "{STRACE} {P}annotations --store store add sample-book --text 'New line' --note 'new'",
                 state=annotations_state),
        Scenario("annotations-import", prepare_annotations, "{STRACE} {P}annotations --store store import side.json",
                 state=annotations_state),
        Scenario("annotations-html", prepare_annotations, "{STRACE} {P}annotations --store store html sample-book",
                 state=annotations_state),
        Scenario("library-browser", prepare_library, "{STRACE} {P}library-browser books --snapshot shots %s >/dev/null" % LIBRARY_OPTIONS,
                 ignored=[r"^shots/"]),
        Scenario("store-tool", prepare_store_tool,
                 "{STRACE} {P}store-tool store/AEAnnotation_v10312011_1727.sqlite --fetch AEAnnotation ''"),
        Scenario("store-tool-unzip", prepare_store_tool, "{STRACE} {P}store-tool --unzip archive.zip unzipped"),
        Scenario("sync-tool-sign-in", prepare_account,
                 with_server("{STRACE} {P}sync-tool --server %s sign-in alice {SECRET}" % SERVER), ignored=[r"^run/"], state=server_state),
        Scenario("sync-tool-set", prepare_signed_in, with_server("{STRACE} {P}sync-tool set colour red"), ignored=[r"^run/"], state=server_state),
        Scenario("annotations-sync", prepare_annotations_signed_in, with_server("{STRACE} {P}annotations --store store sync"),
                 ignored=[r"^run/"], state=sync_records_state),
        # The client retries a failed answer for good: it is given CLIENT_SECONDS, and a server that
        # answered nothing but failures by then has said so.
        Scenario("sync-server-set", prepare_signed_in,
                 with_server("timeout %d {P}sync-tool set colour red" % CLIENT_SECONDS, traced_server=True),
                 ignored=[r"^run/"], state=server_state, told_in="run/server.out"),
        Scenario("sync-server-add-account", prepare_account,
                 "{STRACE} {P}sync-server --data server --add-account bob >/dev/null", state=server_state),
        # On the built-in sample host (in the run's own network), online whatever the sweep's setting;
        # the host keeps its sample trailers in the folder, not in the machine's /var/tmp. When that
        # folder cannot be had, it keeps them in the user's caches instead, as it is meant to: these,
        # and the media framework's registry, are caches of libraries, not the program's stores.
        # A run of the whole program makes some 300 calls to fail, once each, on its caches, fonts and
        # media registry beside the calendar: the quick run (CI's) fails them on the calendar's folder
        # alone, and `--full` everywhere. A sample trailer whose flush or renaming failed for a passing
        # reason is kept beside the host's trailers for its next request, and removed at the next start
        # once its process has ended: no store's temporary, so that folder is left out too.
        Scenario("movie-browser-add-showtime", prepare_calendar,
                 "MB_SHARED_CACHE_ROOT=$PWD/shared {STRACE} {P}movie-browser --headless --offline 0 --time-zone %s "
                 "--open moviebrowser://app/theaterShowtime/7001 --script %s" % (morning_zone(), shlex.quote(ADD_SHOWTIME)),
                 state=calendar_state,
                 ignored=[r"^home/cache/gstreamer-1\.0/", r"^home/cache/movie-browser-content-host/", r"^shared/"],
                 quick_folder="home/data/moviebrowser/Documents"),
    ]


def sweep_one(sweep, scenario, pool):
    """Prepares and sweeps one scenario; answers (runs, faults, the lines of its report)."""
    missing = [p for p in re.findall(r"\{P\}([\w-]+)", scenario.command) if not os.path.exists(sweep.programs.get(p, ""))]
    if missing:
        return 0, [], ["%s: skipped, %s not built" % (scenario.name, ", ".join(missing))]
    runner = Runner(sweep, scenario)
    try:
        runner.prepare()
        t = time.monotonic()
        runs, faults = sweep_scenario(runner, pool)
    finally:
        shutil.rmtree(runner.base, ignore_errors=True)
    lines = ["%s: %d runs, %d faults (%.0f s); calls failed (runs that failed it/runs): %s" % (
        scenario.name, runs, len(faults), time.monotonic() - t,
        " ".join("%s %d/%d" % (k, v[1], v[0]) for k, v in sorted(runner.tally.items())))]
    lines += ["  FAULT %s%s" % (text, detail) for text, detail in faults]
    return runs, faults, lines


def main():
    global ERRORS, CLIENT_SECONDS, QUICK_BOOKS, LIBRARY_OPTIONS, FULL
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("programs", nargs="+", metavar="NAME=PROGRAM")
    parser.add_argument("--only", action="append", default=[])
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)) or 2)
    parser.add_argument("--full", action="store_true",
                        help="every error for every call, the whole sample library at its usual scale, 20 s for a client")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = parser.parse_args()
    programs = dict(p.split("=", 1) for p in args.programs)
    if args.full:
        ERRORS, CLIENT_SECONDS, QUICK_BOOKS, LIBRARY_OPTIONS, FULL = FULL_ERRORS, 20, None, "", True

    if shutil.which("strace") is None or subprocess.run("strace -f -qq -o /dev/null true", shell=True, capture_output=True).returncode != 0:
        log("SKIP: strace cannot trace a child here (is it installed? Scripts/setup.sh installs it)")
        return 77
    if subprocess.run(["unshare", "-m", "-n", "sh", "-c", "ip link set lo up"], capture_output=True).returncode != 0:
        log("SKIP: no mount or network namespace can be made here (unshare -m -n needs root)")
        return 77

    top = tempfile.mkdtemp(prefix="outside-sweep-", dir=os.environ.get("TMPDIR") or "/tmp")
    sweep = Sweep(programs, top, args.jobs)

    def stopped(*_):
        # Stopped from outside (a time-out): the runs under way end, the temporary folder goes, and the
        # sweep ends at once rather than wait for the runs still queued.
        for group in list(sweep.running):
            try:
                os.killpg(group, signal.SIGKILL)
            except OSError:
                pass
        subprocess.run(["rm", "-rf", top])
        log("stopped from outside")
        os._exit(1)
    signal.signal(signal.SIGTERM, stopped)
    signal.signal(signal.SIGINT, stopped)
    started = time.monotonic()
    total_runs, all_faults = 0, []
    log("%s run, %d at once" % ("full" if args.full else "quick", args.jobs))
    try:
        os.makedirs(sweep.root)
        chosen = [s for s in scenarios() if not args.only or s.name in args.only]
        # Threads wait on programs: more of them than CPUs, the slots keep the programs to --jobs.
        with concurrent.futures.ThreadPoolExecutor(max_workers=4 * args.jobs) as pool, \
                concurrent.futures.ThreadPoolExecutor(max_workers=len(chosen) or 1) as scenarios_pool:
            futures = [scenarios_pool.submit(sweep_one, sweep, scenario, pool) for scenario in chosen]
            for future in concurrent.futures.as_completed(futures):
                try:
                    runs, faults, lines = future.result()
                except Exception as e:  # a scenario that could not be prepared is a fault, the others go on
                    runs, faults, lines = 0, [("preparation", str(e), None)], ["FAULT %s" % e]
                total_runs += runs
                all_faults += faults
                for line in lines:
                    log(line)
    finally:
        if not args.keep:
            subprocess.run(["rm", "-rf", top])
    log("%d runs in %.0f s: %d faults" % (total_runs, time.monotonic() - started, len(all_faults)))
    return 1 if all_faults else 0


if __name__ == "__main__":
    sys.exit(main())
