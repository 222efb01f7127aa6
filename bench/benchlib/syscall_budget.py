"""File operations per message: strace -c over the servers while
smtp-source sends a fixed load, ours (orvlrs and orvlds apart) beside a
private Postfix's whole process tree, each figure divided by the messages.

The budget rows are what one message may cost: in orvlrs at most 4 opens,
8 stat calls, 2 renames and no failing open or unlink; in orvlds at most
4 opens, 8 stat calls, the claim's rename and the rename into the mailbox,
and the unlinks of the queue pair. The figures count every system call of
the process in the run, its sessions' and its logs' included, so a budget
kept here is kept for the whole road of a message.

strace slows what it traces: only the counts mean something here, never
the time the run took.
"""
import os
import pathlib
import signal
import subprocess
import tempfile
import time

from . import figures

# The groups of the table: a name and the system calls it adds up.
GROUPS = [
    ("open", ("open", "openat", "openat2", "creat")),
    ("stat", ("stat", "lstat", "fstat", "newfstatat", "statx", "access", "faccessat", "faccessat2")),
    ("rename", ("rename", "renameat", "renameat2")),
    ("link", ("link", "linkat")),
    ("unlink", ("unlink", "unlinkat", "rmdir")),
    ("fsync", ("fsync", "fdatasync", "sync_file_range")),
    ("write", ("write", "writev", "pwrite64", "pwritev", "sendto", "sendmsg")),
    ("read", ("read", "readv", "pread64", "preadv", "recvfrom", "recvmsg")),
    ("getdents", ("getdents", "getdents64")),
    ("lock", ("flock", "fcntl")),
    ("futex", ("futex",)),
    ("poll", ("poll", "ppoll", "select", "pselect6", "epoll_wait", "epoll_pwait")),
    ("thread or process created", ("clone", "clone3", "fork", "vfork")),
]

# Budget per message: (group, orvlrs limit, orvlds limit); None: no limit.
BUDGET = {
    "open": (4, 4),
    "stat": (8, 8),
    "rename": (2, 2),
    "failing open": (0, None),
    "failing unlink": (0, None),
}


def parse_summary(text):
    """{syscall: (calls, errors)} from a strace -c summary."""
    counts = {}
    for line in text.splitlines():
        fields = line.split()
        if len(fields) < 5 or not fields[0][0].isdigit() or fields[-1] == "total":
            continue
        try:
            if len(fields) == 6:
                calls, errors = int(fields[3]), int(fields[4])
            else:
                calls, errors = int(fields[3]), 0
        except ValueError:
            continue
        name = fields[-1]
        old = counts.get(name, (0, 0))
        counts[name] = (old[0] + calls, old[1] + errors)
    return counts


def grouped(counts, messages):
    """{row: calls per message} for the groups, the failing opens and
    unlinks, and every system call."""
    rows = {}
    for name, members in GROUPS:
        rows[name] = sum(counts.get(m, (0, 0))[0] for m in members) / messages
    rows["failing open"] = sum(counts.get(m, (0, 0))[1] for m in GROUPS[0][1]) / messages
    rows["failing stat"] = sum(counts.get(m, (0, 0))[1] for m in GROUPS[1][1]) / messages
    rows["failing unlink"] = sum(counts.get(m, (0, 0))[1] for m in GROUPS[4][1]) / messages
    rows["all system calls"] = sum(c for c, _ in counts.values()) / messages
    return rows


def threads_of(pid):
    try:
        return [int(t) for t in os.listdir("/proc/%d/task" % pid)]
    except OSError:
        return []


def traced(pid):
    try:
        for line in pathlib.Path("/proc/%d/status" % pid).read_text().splitlines():
            if line.startswith("TracerPid:"):
                return int(line.split()[1]) != 0
    except (OSError, ValueError):
        pass
    return False


class Strace:
    """strace -f -c attached to running processes (and what they start)."""

    def __init__(self, pids, out):
        self.out = out
        args = ["strace", "-f", "-c", "-o", str(out)]
        for pid in pids:
            args += ["-p", str(pid)]
        self.proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if all(traced(t) for p in pids for t in threads_of(p)):
                return
            time.sleep(0.05)
        self.stop()
        raise RuntimeError("strace could not attach to %s" % pids)

    def stop(self):
        """The counts, once strace has let go."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
            self.proc.wait(timeout=60)
        try:
            return parse_summary(pathlib.Path(self.out).read_text())
        except OSError:
            return {}


def tree_pids(root_pid):
    """A process and every process below it."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                stat = pathlib.Path("/proc/%s/stat" % entry).read_text()
                parents[int(entry)] = int(stat.rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                pass
    tree, grown = {root_pid}, True
    while grown:
        below = {pid for pid, parent in parents.items() if parent in tree} - tree
        grown = bool(below)
        tree |= below
    return sorted(tree)


def ours(inst, count, sessions, size, deadline_s, smtp_source, wait_count):
    """(orvlrs, orvlds) rows per message for `count` messages."""
    inst.empty_mailbox()
    work = pathlib.Path(tempfile.mkdtemp(prefix="orv-sys-"))
    rs = Strace([inst.pid("ORVLRS")], work / "orvlrs")
    ds = Strace([inst.pid("ORVLDS")], work / "orvlds")
    try:
        smtp_source(inst.smtp[1], inst.address, count, sessions, size)
        wait_count(lambda: len(inst.messages()), count, deadline_s)
        # The agent's last deletions and log lines of the last message.
        time.sleep(0.5)
    finally:
        rs_counts, ds_counts = rs.stop(), ds.stop()
    inst.empty_mailbox()
    return grouped(rs_counts, count), grouped(ds_counts, count)


def postfix(pf, count, sessions, size, deadline_s, smtp_source, wait_count):
    """Rows per message over every process of the private Postfix."""
    pf.empty_mailbox()
    work = pathlib.Path(tempfile.mkdtemp(prefix="orv-sys-"))
    pf.start()
    try:
        tracer = Strace(tree_pids(pf.process.pid), work / "postfix")
        try:
            smtp_source(pf.port, "bench@bench.test", count, sessions, size)
            wait_count(pf.messages, count, deadline_s)
            time.sleep(0.5)
        finally:
            counts = tracer.stop()
    finally:
        pf.stop()
    pf.empty_mailbox()
    return grouped(counts, count)


def print_table(rs, ds, theirs, count, sessions, size):
    head = "%-34s%10s%10s%10s%10s%14s" % ("system calls per message", "orvlrs", "orvlds", "ours",
                                          "Postfix", "budget rs/ds")
    print(head)
    print("-" * len(head))
    names = [g for g, _ in GROUPS] + ["failing open", "failing stat", "failing unlink",
                                      "all system calls"]
    for name in names:
        budget = BUDGET.get(name)
        limit = "" if budget is None else "%s/%s" % tuple("-" if b is None else b for b in budget)
        mark = ""
        if budget is not None:
            over = [(v, b) for v, b in ((rs[name], budget[0]), (ds[name], budget[1])) if b is not None]
            mark = " over" if any(v > b + 0.05 for v, b in over) else ""
        print("%-34s%10.2f%10.2f%10.2f%10s%14s%s" % (
            name, rs[name], ds[name], rs[name] + ds[name],
            "n/a" if theirs is None else "%.2f" % theirs[name], limit, mark))
    print("(strace -c -f over the services while smtp-source -s %d -m %d -l %d runs;"
          " Postfix: every process of its tree)" % (sessions, count, size))


def run(inst, pf, args, smtp_source, wait_count):
    count, sessions = args.syscall_count, args.syscall_sessions
    figures.progress("system calls: %d messages into Postfix under strace" % count)
    theirs = postfix(pf, count, sessions, args.message_size, args.deadline, smtp_source, wait_count)
    figures.progress("system calls: %d messages into ours under strace" % count)
    rs, ds = ours(inst, count, sessions, args.message_size, args.deadline, smtp_source, wait_count)
    print_table(rs, ds, theirs, count, sessions, args.message_size)
