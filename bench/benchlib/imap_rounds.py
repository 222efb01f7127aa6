"""IMAP rounds over an INBOX of a given size, against ours or a private
Dovecot: login + SELECT, FETCH of flags, whole messages and parts,
SEARCH, one message per command, APPEND, and the memory of sessions with
INBOX selected.
"""
import os
import pathlib
import pwd
import shutil
import socket
import sys
import tempfile
import time

from .clients import (bench_imap_append, imap_login_select, message_text, open_sessions,
                      read_line, until_tagged)
from .figures import pss_bytes, tree_pss
from .installation import ReceiverPlaces
from .peers import PrivateDovecot


def multipart_text(index, size):
    """A message of a text part and a Base64 attachment, about `size` bytes."""
    head = ("From: load@bench.test\r\nTo: bench\r\nSubject: parts %d\r\n"
            "Message-ID: <parts-%d@bench.test>\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"=-b%d\"\r\n\r\n" % (index, index, index))
    text = "The text part of message %d.\r\n" % index
    line = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAxMjM0\r\n"
    attachment = line * max(1, (size - len(head) - 300) // len(line))
    return (head +
            "--=-b%d\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n%s\r\n" % (index, text) +
            "--=-b%d\r\nContent-Type: application/octet-stream\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment; filename=\"a%d.bin\"\r\n\r\n%s\r\n" % (index, index, attachment) +
            "--=-b%d--\r\n" % index).encode()


def shown(login_select, count):
    """Stops the run when SELECT did not show the whole folder."""
    if login_select[1] != count:
        raise RuntimeError("SELECT showed %d of %d messages" % (login_select[1], count))


def imap_places(inst, sessions):
    """The IMAP server's places for the memory row's sessions, which all
    come from 127.0.0.1 (the per-address limit would refuse them), raised
    for the run and put back after it."""

    class ImapPlaces(ReceiverPlaces):
        SERVICE = "ORVLIMAP4S"
        KEY = "SYSTEM\\CurrentControlSet\\Services\\" + SERVICE

        def address(self):
            return self.inst.imap

    return ImapPlaces(inst, sessions)


class Ours:
    """The installation's IMAP server with the bench account."""
    name = "ours"

    def __init__(self, inst):
        self.inst = inst
        self.imap, self.address, self.password = inst.imap, inst.address, inst.password

    def fill(self, count, size, text=message_text):
        self.inst.empty_mailbox()
        for i in range(count):
            (self.inst.mailbox / ("B%010d.MSG" % (i + 1))).write_bytes(text(i, size))
        shown(imap_login_select(self.inst), count)  # merges the drop into INBOX

    def pss(self):
        return pss_bytes(self.inst.pid("ORVLIMAP4S"))

    def append_seconds(self, count, size):
        return bench_imap_append(self.inst, count, size)

    def close(self):
        self.inst.empty_mailbox()


class Dovecot:
    """A private Dovecot serving IMAP from a maildir of its own."""
    name = "Dovecot"

    def __init__(self, password):
        owner = pwd.getpwnam("nobody")
        self.uid, self.gid = owner.pw_uid, owner.pw_gid
        self.top = pathlib.Path(tempfile.mkdtemp(prefix="orv-imapcmp-"))
        os.chmod(self.top, 0o755)
        self.root = self.top / "vmail"
        self.root.mkdir()
        os.chown(self.root, self.uid, self.gid)
        self.server = PrivateDovecot(self.top, self.root, self.uid, self.gid,
                                                  password, protocol="imap")
        self.server.start()
        self.imap = ("127.0.0.1", self.server.port)
        # Its own form of the INBOX that APPEND adds to, and the account.
        self.mailbox = self.top / "scratch"
        self.address, self.password = "bench", password

    def empty_mailbox(self):
        shutil.rmtree(self.root / "bench", ignore_errors=True)
        self.mailbox.mkdir(exist_ok=True)

    def fill(self, count, size, text=message_text):
        self.empty_mailbox()
        maildir = self.root / "bench"
        for sub in ("new", "cur", "tmp"):
            (maildir / sub).mkdir(parents=True, exist_ok=True)
        for i in range(count):
            (maildir / "new" / ("%d.F%d.bench" % (1000000000 + i, i))).write_bytes(text(i, size))
        for path in [maildir] + list(maildir.iterdir()) + list((maildir / "new").iterdir()):
            os.chown(path, self.uid, self.gid)
        shown(imap_login_select(self), count)  # indexes the folder, as ours merges it

    def pss(self):
        return tree_pss(self.server.process.pid)

    def append_seconds(self, count, size):
        self.empty_mailbox()
        return bench_imap_append(self, count, size)

    def close(self):
        self.server.stop()
        shutil.rmtree(self.top, ignore_errors=True)


def session(server):
    s = socket.create_connection(server.imap, timeout=600)
    read_line(s)
    s.sendall(b"a LOGIN %s %s\r\n" % (server.address.encode(), server.password.encode()))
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


def plain_round(server, count, singles):
    """One round of the rows over plain messages: seconds per row."""
    out = {"select_s": imap_login_select(server)[0]}
    s = session(server)
    try:
        out["flags_s"] = timed(s, b"FETCH 1:* FLAGS")
        out["body_s"] = timed(s, b"FETCH 1:* BODY.PEEK[]")
        out["search_s"] = timed(s, b"UID SEARCH TEXT nowhere-to-be-found")
        n = min(singles, count)
        if n:
            start = time.monotonic()
            for i in range(1, n + 1):
                timed(s, b"FETCH %d RFC822.SIZE" % i)
                timed(s, b"FETCH %d BODY.PEEK[]" % i)
            out["single_ms"] = (time.monotonic() - start) * 1000 / n
    finally:
        s.close()
    return out


def bench_size(server, count, size, singles):
    """The plain rows of one round over a folder of `count` messages, for
    the whole-system table."""
    server.fill(count, size)
    return plain_round(server, count, singles)


def part_round(server):
    s = session(server)
    try:
        return {"part_s": timed(s, b"FETCH 1:* BODY.PEEK[1]")}
    finally:
        s.close()


def best(into, found):
    for key, value in found.items():
        into[key] = value if key not in into else min(into[key], value)


def interleaved(servers, results, count, rounds, one_round):
    """`rounds` rounds of `one_round(server)`, the servers taking turns,
    after one round of each that is not counted: it brings every message
    into the page cache, so that the rounds compare the servers' own cost
    per message, not the disk's."""
    for server in servers:
        print("-- %s: %d messages, warm-up" % (server.name, count), file=sys.stderr)
        one_round(server)
    for r in range(rounds):
        for server in servers:
            print("-- %s: %d messages, round %d" % (server.name, count, r + 1), file=sys.stderr)
            best(results[server.name].setdefault(count, {}), one_round(server))


def memory_round(server, count, sessions):
    """The memory of idle sessions with INBOX selected, and what selecting
    it added per message of INBOX. The same sessions are measured logged in
    and then with INBOX selected, so the difference is the folder's alone:
    no connection, thread or heap of the server differs between the two
    looks (sessions measured apart would each find the server's threads
    and heaps in another state)."""
    before = server.pss()
    login = b"a LOGIN %s %s\r\n" % (server.address.encode(), server.password.encode())
    socks = open_sessions(server.imap, sessions, b"* OK", login)
    try:
        time.sleep(1.0)
        logged_in = server.pss()
        for s in socks:
            s.sendall(b"b SELECT INBOX\r\n")
        for s in socks:
            if b"\r\nb OK" not in b"\r\n" + until_tagged(s, b"b"):
                raise RuntimeError("SELECT INBOX was refused")
        time.sleep(1.0)
        selected = server.pss()
    finally:
        for s in socks:
            s.close()
    time.sleep(1.0)  # the sessions end before the next step
    return {"session_kib": max(0, selected - before) / sessions / 1024,
            "per_message_b": (selected - logged_in) / sessions / count}


ROWS = [("login + SELECT INBOX (s)", "select_s"), ("FETCH 1:* FLAGS (s)", "flags_s"),
        ("FETCH 1:* BODY.PEEK[] (s)", "body_s"), ("UID SEARCH TEXT (s)", "search_s"),
        ("FETCH 1:* BODY.PEEK[1], multipart (s)", "part_s"),
        ("one message per FETCH (ms/message)", "single_ms"),
        ("idle session, INBOX selected (KiB)", "session_kib"),
        ("  of it per message of INBOX (bytes)", "per_message_b")]

PER_COMMAND = ("single_ms",)
NOT_PER_MESSAGE = ("session_kib", "per_message_b")
