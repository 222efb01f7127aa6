#!/usr/bin/env python3
"""IMAP SEARCH against the installation of scripts/quickstart: for INBOX of
each size (messages of 5 KiB), UID SEARCH TEXT with a string that no
message holds, so that every octet of every message is searched, as the
median of a few runs. When dovecot is installed, a private Dovecot (IMAP
on a loopback port, its own folder and configuration, stopped at the end)
holds the same messages in a maildir and answers the same command in the
same run. Prints one table with the growth from the smallest to the
largest folder (x1.00: a flat cost per message).

    bench/imap_search.py                      # folders of 1000 and 10000
    bench/imap_search.py --sizes 1000,5000 --runs 5
    bench/imap_search.py --tiny
"""
import os
import pathlib
import pwd
import shutil
import socket
import statistics
import sys
import tempfile
import time

from benchlib.clients import fill_mailbox, imap_login_select, message_text, read_line, until_tagged
from benchlib.figures import fmt, growth
from benchlib.installation import Installation, installation_arguments
from benchlib.peers import PrivateServer, free_port

COMMAND = b"UID SEARCH TEXT \"no-message-holds-this\""


class PrivateDovecotImap(PrivateServer):
    """Dovecot serving IMAP from maildirs below its own folder."""

    def __init__(self, top, password):
        self.dir = top / "dovecot"
        self.root = top / "vmail"
        self.port = free_port()
        self.password = password
        user = pwd.getpwnam("mail") if os.getuid() == 0 else pwd.getpwuid(os.getuid())
        self.uid, self.gid = user.pw_uid, user.pw_gid
        for sub in ("run", "state"):
            (self.dir / sub).mkdir(parents=True, exist_ok=True)
        self.conf = self.dir / "dovecot.conf"
        self.conf.write_text("""
base_dir = {d}/run
state_dir = {d}/state
log_path = {d}/dovecot.log
protocols = imap
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain
first_valid_uid = {uid}
mail_location = maildir:{root}/%n
passdb {{
  driver = static
  args = password={pw}
}}
userdb {{
  driver = static
  args = uid={uid} gid={gid} home={root}/%n
}}
service imap-login {{
  inet_listener imap {{
    address = 127.0.0.1
    port = {port}
  }}
}}
""".format(d=self.dir, uid=self.uid, gid=self.gid, root=self.root, pw=password, port=self.port))

    def command(self):
        return ["dovecot", "-c", str(self.conf), "-F"]

    def fill(self, count, size):
        box = self.root / "bench"
        shutil.rmtree(box, ignore_errors=True)
        for sub in ("cur", "new", "tmp"):
            (box / sub).mkdir(parents=True)
        for i in range(count):
            (box / "cur" / ("%d.%d.bench:2,S" % (1700000000 + i, i))).write_bytes(message_text(i, size))
        for path in [self.root, *self.root.rglob("*")]:
            os.chown(path, self.uid, self.gid)


def session(address, user, password):
    s = socket.create_connection(address, timeout=600)
    read_line(s)
    s.sendall(b"a LOGIN %s %s\r\n" % (user.encode(), password.encode()))
    until_tagged(s, b"a")
    s.sendall(b"b SELECT INBOX\r\n")
    until_tagged(s, b"b")
    return s


def timed_search(address, user, password, runs):
    s = session(address, user, password)
    try:
        times = []
        for i in range(runs):
            start = time.monotonic()
            tag = b"s%d" % i
            s.sendall(tag + b" " + COMMAND + b"\r\n")
            reply = until_tagged(s, tag)
            if not reply.rstrip().split(b"\r\n")[-1].startswith(tag + b" OK"):
                raise RuntimeError("%r" % reply[-200:])
            times.append(time.monotonic() - start)
    finally:
        s.close()
    return statistics.median(times)


def main(argv):
    p = installation_arguments(__doc__.split("\n\n")[0])
    p.add_argument("--sizes", default="1000,10000", help="INBOX sizes (comma-separated)")
    p.add_argument("--runs", type=int, default=3, help="searches per size (the median is shown)")
    p.add_argument("--message-size", type=int, default=5120)
    p.add_argument("--no-dovecot", action="store_true", help="only this installation")
    p.add_argument("--tiny", action="store_true", help="a few messages: only checks that it runs")
    args = p.parse_args(argv)
    if args.tiny:
        args.sizes, args.runs = "5,10", 1
    sizes = [int(x) for x in args.sizes.split(",")]
    inst = Installation(args)
    dovecot = None
    if not args.no_dovecot and shutil.which("dovecot"):
        top = pathlib.Path(tempfile.mkdtemp(prefix="orv-search-"))
        os.chmod(top, 0o755)
        dovecot = PrivateDovecotImap(top, inst.password)
    ours, theirs = [], []
    try:
        for n in sizes:
            print("-- INBOX of %d messages" % n, file=sys.stderr)
            fill_mailbox(inst, n, args.message_size)
            imap_login_select(inst)  # merges the drop into INBOX
            ours.append(timed_search(inst.imap, inst.address, inst.password, args.runs))
            if dovecot is not None:
                dovecot.fill(n, args.message_size)
                dovecot.start()
                try:
                    theirs.append(timed_search(("127.0.0.1", dovecot.port), "bench", inst.password, args.runs))
                finally:
                    dovecot.stop()
    finally:
        inst.empty_mailbox()
        if dovecot is not None:
            shutil.rmtree(dovecot.dir.parent, ignore_errors=True)
    rows = [("UID SEARCH TEXT, ours (s)", ours)]
    if theirs:
        rows.append(("UID SEARCH TEXT, Dovecot (s)", theirs))
    print("%-38s" % "" + "".join("%14s" % n for n in sizes) + "%10s" % "growth")
    for label, values in rows:
        grow = growth(values[0] / sizes[0], values[-1] / sizes[-1])
        print("%-38s" % label + "".join("%14s" % fmt(v) for v in values) + "%10s" % grow)


if __name__ == "__main__":
    main(sys.argv[1:])
