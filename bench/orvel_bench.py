#!/usr/bin/env python3
"""Benchmarks of a running installation (the one scripts/quickstart makes).

Prints one table:
  - SMTP: N messages of 5 KiB over 20 parallel sessions into orvlrs, the
    time until the last "250" and until every message lies in its mailbox,
    and the CPU time per message of orvlrs and orvlds;
  - POP3: a mailbox of N messages, login with LIST, then RETR of all;
  - IMAP: N messages in the POP3 drop; the first login + SELECT of INBOX
    (which merges them), then login + SELECT of the merged INBOX;
  - memory: resident size per idle SMTP and POP3 session, and per idle
    IMAP session that has logged in, and that has INBOX selected;
  - IDLE: the CPU time orvlimap4s spends while IMAP sessions idle on INBOX;
  - for each figure, how it grows from the smallest to the largest size.

The load generator is Python's smtplib in threads (one session per thread),
so the figures include the client's own cost; they measure, they compare
with nothing.

    bench/run                       full sizes (takes a few minutes)
    bench/run --tiny                a few messages, to check the scripts run
    bench/run --compare             side by side with a private Postfix and
                                    Dovecot (postfix's smtp-source as the load)
    bench/run --system              the whole system in one table, each row
                                    against Postfix or Dovecot where they
                                    serve the same, at 1,000 and 10,000

The installation is found through ORVEL_ROOT and the same port variables
as scripts/quickstart. The benchmark adds its own account "bench" to the
demo domain and empties that account's mailbox before each step.
"""
import argparse
import os
import pathlib
import poplib
import resource
import secrets
import shutil
import smtplib
import socket
import sys
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "scripts" / "quickstart.d"))
import demo_setup  # noqa: E402

CLK_TCK = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")


class Installation:
    def __init__(self, args):
        self.root = pathlib.Path(args.root)
        self.domain = args.domain
        self.smtp = ("127.0.0.1", args.smtp_port)
        self.pop3 = ("127.0.0.1", args.pop3_port)
        self.imap = ("127.0.0.1", args.imap_port)
        self.user = "bench"
        self.address = "%s@%s" % (self.user, self.domain)
        self.password = secrets.token_hex(12)
        demo_setup.write_account(self.root, self.domain, self.user, self.password,
                                 "Benchmark")
        self.mailbox = self.root / "mailbox" / self.user
        self.mailbox.mkdir(parents=True, exist_ok=True)

    def pid(self, service):
        try:
            return int((self.root / "run" / (service + ".pid")).read_text().split()[0])
        except (OSError, ValueError, IndexError):
            return 0

    def messages(self):
        """The message files of the bench mailbox (its POP3 drop)."""
        return [p for p in self.mailbox.iterdir() if p.is_file() and p.suffix.lower() == ".msg"]

    def empty_mailbox(self):
        for p in self.mailbox.iterdir():
            if p.is_file():
                p.unlink()
        shutil.rmtree(self.mailbox / "INBOX", ignore_errors=True)


def cpu_seconds(pid):
    if not pid:
        return None
    try:
        fields = pathlib.Path("/proc/%d/stat" % pid).read_text().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / CLK_TCK
    except (OSError, IndexError, ValueError):
        return None


def agent_pid(root, timeout=20):
    """The pid of the delivery agent started as a service in `root`, once its
    pipe is there (it then takes wake-ups)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            pid = int((pathlib.Path(root) / "run" / "ORVLDS.pid").read_text().split()[0])
            if (pathlib.Path(root) / "run" / "pipe" / "ORVEL VANTDL").exists():
                return pid
        except (OSError, ValueError, IndexError):
            pass
        time.sleep(0.05)
    raise RuntimeError("orvlds did not start")


def queue_message(incoming, name, message, envelope):
    """Hands a message to the delivery agent's queue as the receiver does:
    the message first, then its envelope, which appears whole under its name
    (a running agent must never read an envelope half written)."""
    (incoming / (name + ".MSG")).write_bytes(message)
    part = incoming / (name + ".bench-part")
    part.write_bytes(envelope)
    part.rename(incoming / (name + ".RCP"))


def kick_agent(root):
    """Wakes the delivery agent of `root` as the receiver does."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(5)
        s.connect(str(pathlib.Path(root) / "run" / "pipe" / "ORVEL VANTDL"))


def rss_bytes(pid):
    try:
        return int(pathlib.Path("/proc/%d/statm" % pid).read_text().split()[1]) * PAGE
    except (OSError, IndexError, ValueError):
        return None


def message_text(index, size):
    head = ("From: load@bench.test\r\nTo: bench\r\nSubject: bench %d\r\n"
            "Message-ID: <bench-%d@bench.test>\r\n\r\n" % (index, index))
    line = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\r\n"
    body = (line * (size // len(line) + 1))[: max(0, size - len(head))]
    return (head + body).encode()


def smtp_load(server, recipient, count, sessions, body, sender="load@bench.test"):
    """Sends `count` messages over `sessions` parallel sessions to `server`
    (host, port); returns the seconds until the last 250 and the number
    refused."""
    lock = threading.Lock()
    state = {"next": 0, "failed": 0}

    def worker():
        client = None
        while True:
            with lock:
                index = state["next"]
                if index >= count:
                    break
                state["next"] += 1
            try:
                if client is None:
                    client = smtplib.SMTP(*server, timeout=60)
                    client.ehlo("bench.test")
                client.sendmail(sender, [recipient], body)
            except (smtplib.SMTPException, OSError):
                with lock:
                    state["failed"] += 1
                try:
                    if client is not None:
                        client.close()
                except OSError:
                    pass
                client = None
        if client is not None:
            try:
                client.quit()
            except (smtplib.SMTPException, OSError):
                client.close()

    threads = [threading.Thread(target=worker) for _ in range(sessions)]
    start = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return time.monotonic() - start, state["failed"]


def wait_delivered(inst, count, deadline_s):
    """Seconds until `count` messages lie in the mailbox, or None."""
    start = time.monotonic()
    while time.monotonic() - start < deadline_s:
        if len(inst.messages()) >= count:
            return time.monotonic() - start
        time.sleep(0.05)
    return None


def bench_smtp(inst, count, sessions, size, deadline_s):
    inst.empty_mailbox()
    rs, ds = inst.pid("ORVLRS"), inst.pid("ORVLDS")
    rs_cpu0, ds_cpu0 = cpu_seconds(rs), cpu_seconds(ds)
    accept_s, failed = smtp_load(inst.smtp, inst.address, count, sessions,
                                 message_text(0, size))
    deliver_s = wait_delivered(inst, count - failed, deadline_s)
    rs_cpu1, ds_cpu1 = cpu_seconds(rs), cpu_seconds(ds)
    result = {
        "accept_s": accept_s,
        "accept_rate": count / accept_s if accept_s > 0 else None,
        "failed": failed,
        "mailbox_s": None if deliver_s is None else accept_s + deliver_s,
        "rs_cpu_ms": None, "ds_cpu_ms": None,
    }
    if None not in (rs_cpu0, rs_cpu1):
        result["rs_cpu_ms"] = (rs_cpu1 - rs_cpu0) * 1000 / count
    if None not in (ds_cpu0, ds_cpu1):
        result["ds_cpu_ms"] = (ds_cpu1 - ds_cpu0) * 1000 / count
    return result


def fill_mailbox(inst, count, size):
    """A mailbox of `count` messages, written as the delivery agent leaves
    them (one "*.MSG" file each), without going through SMTP."""
    inst.empty_mailbox()
    for i in range(count):
        (inst.mailbox / ("B%010d.MSG" % (i + 1))).write_bytes(message_text(i, size))


def bench_pop3(inst, count, size):
    fill_mailbox(inst, count, size)
    start = time.monotonic()
    client = poplib.POP3(*inst.pop3, timeout=120)
    client.user(inst.address)
    client.pass_(inst.password)
    _, listing, _ = client.list()
    login_s = time.monotonic() - start
    numbers = [int(line.split()[0]) for line in listing]
    start = time.monotonic()
    for n in numbers:
        client.retr(n)
    retr_s = time.monotonic() - start
    client.quit()
    if len(numbers) != count:
        raise RuntimeError("LIST showed %d of %d messages" % (len(numbers), count))
    return {"login_list_s": login_s, "retr_s": retr_s,
            "retr_ms_per_msg": retr_s * 1000 / count if count else None}


def imap_login_select(inst):
    """Seconds for one login + SELECT INBOX over a fresh connection, and the
    EXISTS count SELECT reported."""
    start = time.monotonic()
    s = socket.create_connection(inst.imap, timeout=300)
    try:
        read_line(s)
        s.sendall(b"a LOGIN %s %s\r\n" % (inst.address.encode(), inst.password.encode()))
        until_tagged(s, b"a")
        s.sendall(b"b SELECT INBOX\r\n")
        reply = until_tagged(s, b"b")
        seconds = time.monotonic() - start
        s.sendall(b"c LOGOUT\r\n")
    finally:
        s.close()
    exists = next((int(l.split()[1]) for l in reply.split(b"\r\n") if l.endswith(b" EXISTS")), -1)
    return seconds, exists


def bench_imap(inst, count, size):
    fill_mailbox(inst, count, size)
    merge_s, exists = imap_login_select(inst)
    if exists != count:
        raise RuntimeError("SELECT showed %d of %d messages" % (exists, count))
    select_s, exists = imap_login_select(inst)
    if exists != count:
        raise RuntimeError("SELECT showed %d of %d messages" % (exists, count))
    return {"merge_select_s": merge_s, "select_s": select_s}


def bench_imap_append(inst, count, size):
    """Seconds for `count` APPENDs of `size`-byte messages to INBOX over one
    connection (each literal sent once the server asks for it)."""
    inst.empty_mailbox()
    (inst.mailbox / "INBOX").mkdir(exist_ok=True)
    texts = [message_text(i, size) for i in range(count)]
    s = socket.create_connection(inst.imap, timeout=300)
    try:
        read_line(s)
        s.sendall(b"a LOGIN %s %s\r\n" % (inst.address.encode(), inst.password.encode()))
        until_tagged(s, b"a")
        start = time.monotonic()
        for i, text in enumerate(texts):
            tag = b"p%d" % i
            s.sendall(b"%s APPEND INBOX {%d}\r\n" % (tag, len(text)))
            if not read_line(s).startswith(b"+"):
                raise RuntimeError("APPEND %d was refused" % i)
            s.sendall(text + b"\r\n")
            if b" OK " not in until_tagged(s, tag):
                raise RuntimeError("APPEND %d failed" % i)
        seconds = time.monotonic() - start
        s.sendall(b"z LOGOUT\r\n")
    finally:
        s.close()
    inst.empty_mailbox()
    return seconds


def until_tagged(s, tag):
    """The lines up to and including the one tagged `tag`. Each line is
    looked at once, so a reply of many megabytes costs the client no more
    than reading it."""
    data = bytearray()
    looked = 0  # the start of the first line not yet looked at
    while True:
        last = data.rfind(b"\r\n")
        if last >= looked:
            if any(line.startswith(tag + b" ") for line in data[looked:last].split(b"\r\n")):
                return bytes(data)
            looked = last + 2
        chunk = s.recv(65536)
        if not chunk:
            return bytes(data)
        data += chunk


def read_line(s):
    data = b""
    while not data.endswith(b"\n"):
        chunk = s.recv(512)
        if not chunk:
            break
        data += chunk
    return data


def open_sessions(address, count, greeting, login=None, after_login=None, idle=None):
    """`count` greeted sessions, each sending `login` first and awaiting its
    "<tag> OK", when given, then `after_login` and its tagged reply, then
    `idle` and its continuation "+"; the caller closes them."""
    socks = []
    try:
        for _ in range(count):
            s = socket.create_connection(address, timeout=30)
            socks.append(s)
        for s in socks:
            data = read_line(s)
            if not data.startswith(greeting):
                raise RuntimeError("unexpected greeting %r" % data[:80])
            if login is not None:
                s.sendall(login)
                data = read_line(s)
                if not data.startswith(login.split(b" ", 1)[0] + b" OK"):
                    raise RuntimeError("login refused: %r" % data[:80])
            if after_login is not None:
                s.sendall(after_login)
                data = until_tagged(s, after_login.split(b" ", 1)[0])
                if b"\r\n" + after_login.split(b" ", 1)[0] + b" OK" not in b"\r\n" + data:
                    raise RuntimeError("refused: %r" % data[-80:])
            if idle is not None:
                s.sendall(idle)
                if not read_line(s).startswith(b"+"):
                    raise RuntimeError("IDLE refused")
    except BaseException:
        for s in socks:
            s.close()
        raise
    return socks


def read_then_close(socks, pause, read):
    """`read()` after `pause` seconds with `socks` open; then they close."""
    try:
        time.sleep(pause)
        return read()
    finally:
        for s in socks:
            s.close()


def idle_sessions(address, pid, count, greeting, login=None, after_login=None):
    """Resident bytes per idle session: RSS with `count` sessions open (see
    open_sessions), minus RSS before, divided by `count`."""
    before = rss_bytes(pid)
    socks = open_sessions(address, count, greeting, login, after_login)
    after = read_then_close(socks, 0.5, lambda: rss_bytes(pid))
    if before is None or after is None:
        return None
    return max(0, after - before) / count


def idle_cpu(inst, count, seconds):
    """CPU milliseconds of orvlimap4s over `seconds` while `count` sessions
    idle on INBOX (IDLE sent, "+ idling" received)."""
    pid = inst.pid("ORVLIMAP4S")
    login = b"a LOGIN %s %s\r\n" % (inst.address.encode(), inst.password.encode())
    socks = open_sessions(inst.imap, count, b"* OK", login, b"b SELECT INBOX\r\n", b"c IDLE\r\n")
    before = cpu_seconds(pid)
    after = read_then_close(socks, seconds, lambda: cpu_seconds(pid))
    if before is None or after is None:
        return None
    return (after - before) * 1000


def progress(text):
    sys.stderr.write("-- %s\n" % text)
    sys.stderr.flush()


def raise_file_limit(need):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < need:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(need, hard), hard))


def fmt(value, unit=""):
    if value is None:
        return "n/a"
    if isinstance(value, float):
        text = "%.3f" % value if value < 10 else "%.1f" % value
    else:
        text = str(value)
    return text + unit


def growth(small, large):
    """Ratio of the per-item figure at the largest size to the smallest."""
    if small in (None, 0) or large is None:
        return "n/a"
    return "x%.2f" % (large / small)


def installation_arguments(description):
    """A parser with the options that find the installation (the same
    environment variables as scripts/quickstart)."""
    env = os.environ
    p = argparse.ArgumentParser(description=description)
    p.add_argument("--root", default=env.get("ORVEL_ROOT", str(pathlib.Path.home() / "orvel-demo")))
    p.add_argument("--domain", default=env.get("ORVEL_DOMAIN", "demo.test"))
    p.add_argument("--smtp-port", type=int, default=int(env.get("ORVEL_SMTP_PORT", 2525)))
    p.add_argument("--pop3-port", type=int, default=int(env.get("ORVEL_POP3_PORT", 1110)))
    p.add_argument("--imap-port", type=int, default=int(env.get("ORVEL_IMAP_PORT", 1143)))
    return p


def main(argv):
    p = installation_arguments(__doc__.split("\n\n")[0])
    p.add_argument("--sizes", default="1000,5000,10000",
                   help="message counts of the SMTP and POP3 steps (comma-separated)")
    p.add_argument("--sessions", type=int, default=20)
    p.add_argument("--message-size", type=int, default=5 * 1024)
    p.add_argument("--idle", type=int, default=1000, help="idle sessions per server")
    p.add_argument("--idle-imap", type=int, default=300,
                   help="idle logged-in IMAP sessions")
    p.add_argument("--idle-cmd", type=int, default=50, help="IMAP sessions idling on INBOX")
    p.add_argument("--idle-seconds", type=float, default=60,
                   help="how long the CPU time of the idling sessions is taken")
    p.add_argument("--deadline", type=float, default=600,
                   help="seconds to wait for the last delivery")
    p.add_argument("--tiny", action="store_true",
                   help="a few messages only: checks that the benchmarks run")
    p.add_argument("--compare", action="store_true",
                   help="side by side with a private Postfix and Dovecot (see side_by_side.py)")
    p.add_argument("--count", type=int, default=5000, help="--compare: messages a round")
    p.add_argument("--fill", type=int, default=20000,
                   help="--compare: messages already in the mailbox for the growth rows (0: none)")
    p.add_argument("--pop3", type=int, default=10000, help="--compare: messages of the POP3 rows")
    p.add_argument("--rounds", type=int, default=3, help="--compare: interleaved rounds")
    p.add_argument("--idle-sessions", type=int, default=50,
                   help="--compare: greeted idle sessions of the memory rows (0: none)")
    p.add_argument("--session-counts", default="1,20,100",
                   help="--compare: parallel SMTP sessions of the rate rows (comma-separated)")
    p.add_argument("--loads", default="none,hdd",
                   help="--compare: other work on the machine during the rate rows: none, "
                        "hdd (stress-ng's disk writers), comma-separated")
    p.add_argument("--hdd-workers", type=int, default=2,
                   help="--compare: stress-ng --hdd workers of the hdd load")
    p.add_argument("--syscall-count", type=int, default=1000,
                   help="--compare: messages of the system call budget run under strace "
                        "(0: no such run)")
    p.add_argument("--syscall-sessions", type=int, default=20,
                   help="--compare: sessions of the system call budget run")
    p.add_argument("--system", action="store_true",
                   help="the whole system in one table, against Postfix and Dovecot "
                        "(see whole_system.py); --sizes default 1000,10000")
    p.add_argument("--singles", type=int, default=1000,
                   help="--system: IMAP messages fetched one per command")
    p.add_argument("--destinations", type=int, default=20,
                   help="--system: recipient domains of the remote delivery row")
    p.add_argument("--threads", type=int, default=20,
                   help="--system: MaxThread of the remote delivery row")
    args = p.parse_args(argv)
    if args.system:
        import whole_system
        if args.sizes == p.get_default("sizes"):
            args.sizes = "1000,10000"
        if args.tiny:
            args.sizes, args.sessions, args.singles, args.deadline = "10,20", 4, 3, 120
            args.idle_sessions = min(args.idle_sessions, 5)
        return whole_system.run(Installation(args), args)
    if args.compare:
        import side_by_side
        if args.tiny:
            args.count, args.fill, args.pop3, args.rounds, args.sessions = 20, 50, 20, 1, 4
            args.idle_sessions = min(args.idle_sessions, 5)
            args.session_counts, args.loads = "4", "none"
            args.syscall_count, args.syscall_sessions = min(args.syscall_count, 20), 4
            args.deadline = 120
        return side_by_side.run(Installation(args), args)
    if args.tiny:
        args.sizes, args.sessions, args.idle, args.deadline = "10,20", 4, 10, 120
        args.idle_imap = 10
        args.idle_cmd, args.idle_seconds = 5, 2
    sizes = [int(s) for s in args.sizes.split(",") if s]
    raise_file_limit(2 * max(args.idle, args.idle_imap) + 256)

    inst = Installation(args)
    rows = []  # (figure, {size: value}, how its growth is counted)
    smtp, pop3 = {}, {}
    for n in sizes:
        progress("SMTP: %d messages over %d sessions" % (n, args.sessions))
        smtp[n] = bench_smtp(inst, n, args.sessions, args.message_size, args.deadline)
    for n in sizes:
        progress("POP3: a mailbox of %d messages" % n)
        pop3[n] = bench_pop3(inst, n, args.message_size)
    imap = {}
    for n in sizes:
        progress("IMAP: %d messages merged into INBOX, then SELECT" % n)
        imap[n] = bench_imap(inst, n, args.message_size)
    append = {}
    for n in sizes:
        progress("IMAP: %d messages appended to INBOX" % n)
        append[n] = bench_imap_append(inst, n, args.message_size)
    progress("memory: %d idle IMAP sessions with INBOX of %d selected" % (args.idle_imap, sizes[-1]))
    login_line = b"a LOGIN %s %s\r\n" % (inst.address.encode(), inst.password.encode())
    idle_selected = idle_sessions(inst.imap, inst.pid("ORVLIMAP4S"), args.idle_imap, b"* OK",
                                  login_line, b"b SELECT INBOX\r\n")
    inst.empty_mailbox()
    progress("memory: %d idle sessions per server" % args.idle)
    idle_smtp = idle_sessions(inst.smtp, inst.pid("ORVLRS"), args.idle, b"220")
    idle_pop3 = idle_sessions(inst.pop3, inst.pid("ORVLPOP3S"), args.idle, b"+OK")
    progress("memory: %d idle IMAP sessions, logged in" % args.idle_imap)
    idle_imap = idle_sessions(inst.imap, inst.pid("ORVLIMAP4S"), args.idle_imap, b"* OK",
                              b"a LOGIN %s %s\r\n" % (inst.address.encode(), inst.password.encode()))
    progress("IDLE: %d IMAP sessions idling on INBOX for %g s" % (args.idle_cmd, args.idle_seconds))
    idling_cpu = idle_cpu(inst, args.idle_cmd, args.idle_seconds)

    def per(n, value):
        return None if value is None else value / n

    rows.append(("SMTP accepted (msg/s)", {n: smtp[n]["accept_rate"] for n in sizes}, "rate"))
    rows.append(("SMTP until last 250 (s)", {n: smtp[n]["accept_s"] for n in sizes}, "total"))
    rows.append(("SMTP until all in mailbox (s)", {n: smtp[n]["mailbox_s"] for n in sizes}, "total"))
    rows.append(("SMTP refused messages", {n: smtp[n]["failed"] for n in sizes}, None))
    rows.append(("orvlrs CPU per message (ms)", {n: smtp[n]["rs_cpu_ms"] for n in sizes}, "each"))
    rows.append(("orvlds CPU per message (ms)", {n: smtp[n]["ds_cpu_ms"] for n in sizes}, "each"))
    rows.append(("POP3 login + LIST (s)", {n: pop3[n]["login_list_s"] for n in sizes}, "total"))
    rows.append(("POP3 RETR all (s)", {n: pop3[n]["retr_s"] for n in sizes}, "total"))
    rows.append(("POP3 RETR per message (ms)", {n: pop3[n]["retr_ms_per_msg"] for n in sizes}, "each"))
    rows.append(("IMAP login + SELECT, merge (s)", {n: imap[n]["merge_select_s"] for n in sizes},
                 "total"))
    rows.append(("IMAP login + SELECT (s)", {n: imap[n]["select_s"] for n in sizes}, "total"))
    rows.append(("IMAP APPEND all (s)", append, "total"))

    head = "%-32s" % "figure" + "".join("%14s" % ("n=%d" % n) for n in sizes) + "%22s" % "per-message growth"
    print(head)
    print("-" * len(head))
    for name, values, kind in rows:
        line = "%-32s" % name + "".join("%14s" % fmt(values[n]) for n in sizes)
        small, large = sizes[0], sizes[-1]
        if kind == "total":
            g = growth(per(small, values[small]), per(large, values[large]))
        elif kind == "rate":
            # the cost per message is the inverse of the rate
            g = growth(1 / values[small] if values[small] else None,
                       1 / values[large] if values[large] else None)
        elif kind == "each":
            g = growth(values[small], values[large])
        else:
            g = ""
        print(line + "%22s" % g)
    print("%-32s%14s" % ("RSS per idle SMTP session (KiB)",
                         fmt(None if idle_smtp is None else idle_smtp / 1024)) +
          "   (%d sessions)" % args.idle)
    print("%-32s%14s" % ("RSS per idle POP3 session (KiB)",
                         fmt(None if idle_pop3 is None else idle_pop3 / 1024)) +
          "   (%d sessions)" % args.idle)
    print("%-32s%14s" % ("RSS per idle IMAP session (KiB)",
                         fmt(None if idle_imap is None else idle_imap / 1024)) +
          "   (%d sessions, logged in)" % args.idle_imap)
    print("%-32s%14s" % ("RSS per selected IMAP (KiB)",
                         fmt(None if idle_selected is None else idle_selected / 1024)) +
          "   (%d sessions, INBOX of %d selected)" % (args.idle_imap, sizes[-1]))
    print("%-32s%14s" % ("orvlimap4s CPU while idling (ms)", fmt(idling_cpu)) +
          "   (%d sessions idling on INBOX for %g s)" % (args.idle_cmd, args.idle_seconds))
    print("(growth: cost per message at n=%d divided by the cost at n=%d; x1.00 is flat)"
          % (sizes[-1], sizes[0]))
    failed = any(smtp[n]["mailbox_s"] is None for n in sizes)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
