#!/usr/bin/env python3
"""IMAP FETCH against the installation of scripts/quickstart: for INBOX of
each size, FETCH 1:* FLAGS and FETCH 1:* BODY.PEEK[] in one command each,
and one message per FETCH command (RFC822.SIZE, then BODY.PEEK[]) for the
first messages, as single-message retrievers ask. Prints one table with the
growth from the smallest to the largest folder (x1.00: a flat cost per
message; for the per-command rows, no cost of the folder's size).

With --compare the same figures, and APPEND of --append messages over one
connection, are taken in the same run from a private Dovecot (IMAP) that
the benchmark starts on a loopback port in a temporary folder and stops
again (the system's own instance is never touched); each row then gives
the ratio theirs/ours for the largest folder (above 1: ours is faster).

    bench/imap_fetch.py                       # folders of 1000 and 10000
    bench/imap_fetch.py --sizes 1000,5000 --singles 500
    bench/imap_fetch.py --compare             # and Dovecot, with APPEND of 1000
    bench/imap_fetch.py --tiny
"""
import os
import pathlib
import pwd
import shutil
import socket
import sys
import tempfile
import time

from orvel_bench import (Installation, bench_imap_append, fill_mailbox, fmt, growth,
                         imap_login_select, installation_arguments, message_text, read_line,
                         until_tagged)


def shown(login_select, count):
    """Stops the run when SELECT did not show the whole folder."""
    if login_select[1] != count:
        raise RuntimeError("SELECT showed %d of %d messages" % (login_select[1], count))


class Ours:
    """The installation's IMAP server with the bench account."""

    def __init__(self, inst):
        self.inst = inst
        self.imap, self.address, self.password = inst.imap, inst.address, inst.password

    def fill(self, count, size):
        fill_mailbox(self.inst, count, size)
        shown(imap_login_select(self.inst), count)  # merges the drop into INBOX

    def append_seconds(self, count, size):
        return bench_imap_append(self.inst, count, size)

    def close(self):
        self.inst.empty_mailbox()


class Dovecot:
    """A private Dovecot serving IMAP from a maildir of its own."""

    def __init__(self, password):
        import side_by_side
        owner = pwd.getpwnam("nobody")
        self.uid, self.gid = owner.pw_uid, owner.pw_gid
        self.top = pathlib.Path(tempfile.mkdtemp(prefix="orv-imapcmp-"))
        os.chmod(self.top, 0o755)
        self.root = self.top / "vmail"
        self.root.mkdir()
        os.chown(self.root, self.uid, self.gid)
        self.server = side_by_side.PrivateDovecot(self.top, self.root, self.uid, self.gid,
                                                  password, protocol="imap")
        self.server.start()
        self.imap = ("127.0.0.1", self.server.port)
        # Its own form of the INBOX that APPEND adds to, and the account.
        self.mailbox = self.top / "scratch"
        self.address, self.password = "bench", password

    def empty_mailbox(self):
        shutil.rmtree(self.root / "bench", ignore_errors=True)
        self.mailbox.mkdir(exist_ok=True)

    def fill(self, count, size):
        self.empty_mailbox()
        maildir = self.root / "bench"
        for sub in ("new", "cur", "tmp"):
            (maildir / sub).mkdir(parents=True, exist_ok=True)
        for i in range(count):
            (maildir / "new" / ("%d.F%d.bench" % (1000000000 + i, i))).write_bytes(
                message_text(i, size))
        for path in [maildir] + list(maildir.iterdir()) + list((maildir / "new").iterdir()):
            os.chown(path, self.uid, self.gid)
        shown(imap_login_select(self), count)  # indexes the folder, as ours merges it

    def append_seconds(self, count, size):
        self.empty_mailbox()
        return bench_imap_append(self, count, size)

    def close(self):
        self.server.stop()
        shutil.rmtree(self.top, ignore_errors=True)


def session(inst):
    s = socket.create_connection(inst.imap, timeout=600)
    read_line(s)
    s.sendall(b"a LOGIN %s %s\r\n" % (inst.address.encode(), inst.password.encode()))
    until_tagged(s, b"a")
    s.sendall(b"b SELECT INBOX\r\n")
    until_tagged(s, b"b")
    return s


def timed(s, command, tag=b"t"):
    start = time.monotonic()
    s.sendall(tag + b" " + command + b"\r\n")
    reply = until_tagged(s, tag)
    if not reply.rstrip().split(b"\r\n")[-1].startswith(tag + b" OK"):
        raise RuntimeError("%s: %r" % (command, reply[-200:]))
    return time.monotonic() - start


def bench_size(server, count, size, singles):
    server.fill(count, size)
    s = session(server)
    try:
        flags_s = timed(s, b"FETCH 1:* FLAGS")
        body_s = timed(s, b"FETCH 1:* BODY.PEEK[]")
        n = min(singles, count)
        start = time.monotonic()
        for i in range(1, n + 1):
            timed(s, b"FETCH %d RFC822.SIZE" % i)
            timed(s, b"FETCH %d BODY.PEEK[]" % i)
        single_s = time.monotonic() - start
    finally:
        s.close()
    return {"flags_s": flags_s, "body_s": body_s, "single_ms": single_s * 1000 / n if n else None}


ROWS = [("FETCH 1:* FLAGS (s)", "flags_s"), ("FETCH 1:* BODY.PEEK[] (s)", "body_s"),
        ("one message per FETCH (ms/message)", "single_ms")]


def measure(server, name, sizes, args):
    results = {}
    for n in sizes:
        print("-- %s: INBOX of %d messages" % (name, n), file=sys.stderr)
        results[n] = bench_size(server, n, args.message_size, args.singles)
    append = None
    if args.append:
        print("-- %s: APPEND of %d messages" % (name, args.append), file=sys.stderr)
        append = server.append_seconds(args.append, args.message_size)
    return results, append


def main(argv):
    p = installation_arguments(__doc__.split("\n\n")[0])
    p.add_argument("--sizes", default="1000,10000", help="INBOX sizes (comma-separated)")
    p.add_argument("--singles", type=int, default=1000, help="messages fetched one per command")
    p.add_argument("--message-size", type=int, default=5120)
    p.add_argument("--compare", action="store_true",
                   help="the same figures from a private Dovecot in the same run")
    p.add_argument("--append", type=int, default=None,
                   help="messages appended over one connection (default: 1000 with --compare)")
    p.add_argument("--tiny", action="store_true", help="a few messages: only checks that it runs")
    args = p.parse_args(argv)
    if args.append is None:
        args.append = 1000 if args.compare else 0
    if args.tiny:
        args.sizes, args.singles = "5,10", 3
        args.append = min(args.append, 5)
    sizes = [int(x) for x in args.sizes.split(",")]
    ours = Ours(Installation(args))
    try:
        results, append = measure(ours, "ours", sizes, args)
    finally:
        ours.close()
    theirs, their_append = None, None
    if args.compare:
        dovecot = Dovecot(ours.password)
        try:
            theirs, their_append = measure(dovecot, "Dovecot", sizes, args)
        finally:
            dovecot.close()

    def grown(key, values):
        if key == "single_ms":
            return growth(values[0], values[-1])
        return growth(values[0] / sizes[0], values[-1] / sizes[-1])

    head = "%-38s" % "" + "".join("%14s" % n for n in sizes) + "%10s" % "growth"
    if theirs:
        head += "".join("%14s" % ("Dovecot %d" % n) for n in sizes) + "%10s" % "growth" + \
            "%8s" % "ratio"
    print(head)
    for label, key in ROWS:
        values = [results[n][key] for n in sizes]
        line = "%-38s" % label + "".join("%14s" % fmt(v) for v in values) + \
            "%10s" % grown(key, values)
        if theirs:
            others = [theirs[n][key] for n in sizes]
            line += "".join("%14s" % fmt(v) for v in others) + "%10s" % grown(key, others) + \
                "%8.2f" % (others[-1] / values[-1])
        print(line)
    if args.append:
        line = "%-38s" % ("APPEND of %d messages (s)" % args.append) + "%14s" % fmt(append)
        if their_append is not None:
            line += "   Dovecot %s   ratio %.2f" % (fmt(their_append), their_append / append)
        print(line)


if __name__ == "__main__":
    main(sys.argv[1:])
