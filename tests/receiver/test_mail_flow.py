"""One message's road through orvlrs with real peers: swaks and smtplib send,
the queue folder, the inlog and the acceptlog show what was accepted, and a
Unix socket standing in for the delivery agent's pipe counts its wake-ups."""
import base64
import os
import pathlib
import re
import smtplib
import socket
import subprocess
import sys
import threading
import time

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "pylib"))

from orvel_fixture import Installation, day_log_text, free_port  # noqa: E402

LOCAL_NAME = "localhost.example.test"
STAMP = r"\d{2}/[A-Z][a-z]{2}/\d{4}:\d{2}:\d{2}:\d{2}"
MAIL_DATE = r"[A-Z][a-z]{2}, \d{2} [A-Z][a-z]{2} \d{4} \d{2}:\d{2}:\d{2} ([+-]\d{4}|GMT)"
RELAY_REFUSED = "550 5.7.1 Sorry %s, I don't allow unauthorized relaying."


def account_line(account, password="pw", full_name="", group="", home=""):
    """One 256-byte line of an own account database."""
    text = base64.b64encode("\t".join([account, password, full_name, group, home]).encode())
    return text.ljust(254, b" ") + b"\r\n"


class AgentPipe:
    """A stand-in for the delivery agent's pipe: counts the connections."""

    def __init__(self, root):
        folder = pathlib.Path(root) / "run" / "pipe"
        folder.mkdir(parents=True, exist_ok=True)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.bind(str(folder / "ORVEL VANTDL"))
        self.sock.listen(16)
        self.count = 0
        self._stop = False
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        self.sock.settimeout(0.1)
        while not self._stop:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                continue
            self.count += 1
            conn.close()

    def wait_count(self, n, timeout=5):
        deadline = time.monotonic() + timeout
        while self.count < n and time.monotonic() < deadline:
            time.sleep(0.02)
        return self.count

    def close(self):
        self._stop = True
        self.thread.join()
        self.sock.close()


class Receiver:
    """An installation with local users taro and hanako of example.test in
    the own account database, and orvlrs listening on a free port of each
    of `addresses`."""

    def __init__(self, inst, settings=None, service=None, files=None, env=None,
                 addresses=("127.0.0.1",)):
        self.inst = inst
        self.port = free_port(addresses[0])
        inst.set_settings("DomainNamesAreLocal", ["example.test"])
        inst.set_settings("HostName", "localhost")
        inst.set_settings("UserManager", 0)
        inst.set_settings("MailInBoxDir", str(inst.root / "mail" / "%USERNAME%"))
        inst.set_service("ORVLRS", "ListenMode", 1)
        inst.set_service("ORVLRS", "ListenIP", ["%s %d" % (a, self.port) for a in addresses])
        inst.set_service("ORVLRS", "PortNo", self.port, parameters=True)
        inst.set_service("ORVLRS", "MailInlogEnabled", 1, parameters=True)
        inst.set_service("ORVLRS", "AcceptlogEnabled", 1)
        inst.set_service("ORVLRS", "SMTPAUTHMode", "PLAIN LOGIN")
        inst.set_service("ORVLRS", "Timeout", 20)
        for name, value in (settings or {}).items():
            inst.set_settings(name, value)
        for name, value in (service or {}).items():
            inst.set_service("ORVLRS", name, value)
        inst.write_settings()
        inst.program_file("example.test.idx", account_line("taro", full_name="Taro")
                          + account_line("hanako", full_name="Hanako"))
        folder = inst.root / "mail" / "taro"
        folder.mkdir(parents=True)
        (folder / "apop.dat").write_bytes(b"secret\r\n")
        for name, text in (files or {}).items():
            inst.program_file(name, text)
        self.agent = AgentPipe(inst.root)
        self.svc = inst.start("orvlrs", ports=[self.port], **(env or {}))

    @property
    def queue(self):
        return self.inst.spool / "incoming"

    def queued(self):
        return sorted(p.name for p in self.queue.iterdir() if not p.name.startswith("$"))

    def temp_files(self):
        temp = self.inst.spool / "temp"
        return sorted(p.name for p in temp.iterdir()) if temp.is_dir() else []

    def log_lines(self, folder):
        return day_log_text(self.inst.spool / folder).split("\n")[:-1]

    def close(self):
        self.svc.stop()
        self.agent.close()


@pytest.fixture
def inst():
    with Installation() as installation:
        yield installation


def swaks(port, *args):
    """The replies swaks got, without their direction marks."""
    r = subprocess.run(["swaks", "--server", "127.0.0.1:%d" % port, "--ehlo", "client.test",
                        "--timeout", "20", *args], capture_output=True, timeout=60)
    return [line[4:] for line in r.stdout.decode(errors="replace").splitlines()
            if line[:3] in ("<- ", "<~ ", "<**")]


def test_swaks_queues_a_message_for_a_local_user(inst):
    rx = Receiver(inst)
    try:
        replies = swaks(rx.port, "--from", "sender@remote.test", "--to", "taro@example.test",
                        "--header", "Subject: hello", "--body", "line one\nline two")
        assert replies[-2] == "250 2.0.0 Message received ok.", replies
        assert "250 2.0.0 <sender@remote.test>... Sender ok." in replies
        assert "250 2.0.0 <taro@example.test>... Recipient ok." in replies
        assert rx.agent.wait_count(1) == 1
    finally:
        rx.close()
    assert rx.queued() == ["B0000000001.MSG", "B0000000001.RCP"]
    assert (rx.queue / "B0000000001.RCP").read_bytes() == (
        b"Message-ID: <B0000000001@localhost.example.test>\r\n"
        b"Return-path: sender@remote.test\r\n"
        b"Recipient: taro@example.test\r\n")
    msg = (rx.queue / "B0000000001.MSG").read_bytes()
    assert re.match(
        (r"Received: from client\.test \(unverified \[127\.0\.0\.1\]\) by localhost\.example\.test"
         r"\r\n\t\(ORVEL ESMTP Receiver \(4\.AG\)\) with ESMTP id <B0000000001@localhost\.example"
         r"\.test>;\r\n\t%s\r\n" % MAIL_DATE).encode(), msg), msg
    assert b"\r\nSubject: hello\r\n" in msg
    # The text as swaks sent it (it ends its body with two empty lines),
    # up to and including the terminating line.
    assert msg.endswith(b"\r\n\r\nline one\r\nline two\r\n\r\n\r\n.\r\n"), msg
    assert b"\n" not in msg.replace(b"\r\n", b""), "bare LF in the message"
    assert rx.temp_files() == []
    inlog = rx.log_lines("inlog")
    assert len(inlog) == 1
    assert re.fullmatch(r"<B0000000001@localhost\.example\.test> \[%s\] 127\.0\.0\.1 client\.test"
                        r" sender@remote\.test taro@example\.test" % STAMP, inlog[0]), inlog
    session = [line for line in rx.log_lines("acceptlog") if "<B" in line]
    assert len(session) == 1
    assert re.fullmatch(r"\[%s\], \(localhost\.example\.test\), 127\.0\.0\.1\[127\.0\.0\.1\], "
                        r"sender@remote\.test,<B0000000001>,ok" % STAMP, session[0]), session


def test_relay_needs_authentication_or_a_client_rule(inst):
    rx = Receiver(inst)
    try:
        with smtplib.SMTP("127.0.0.1", rx.port, timeout=20) as s:
            s.ehlo("client.test")
            # A foreign sender reaches local users only.
            assert s.mail("someone@remote.test")[0] == 250
            assert s.rcpt("x@elsewhere.test") == (
                550, (RELAY_REFUSED % "x@elsewhere.test")[4:].encode())
            assert s.rcpt("nobody@example.test") == (
                550, b"5.1.1 <nobody@example.test> ... User unknown.")
            s.rset()
            # A local sender's address alone opens no relaying: anyone can
            # write it into the envelope.
            assert s.mail("hanako@example.test")[0] == 250
            assert s.rcpt("x@elsewhere.test") == (
                550, (RELAY_REFUSED % "x@elsewhere.test")[4:].encode())
            s.rset()
            # After AUTH the same relay is taken and queued.
            s.ehlo("client.test")
            assert s.login("taro", "secret")[0] == 235
            assert s.mail("taro@example.test")[0] == 250
            assert s.rcpt("x@elsewhere.test")[0] == 250
            code, _ = s.data(b"Subject: out\r\n\r\nbody\r\n")
            assert code == 250
    finally:
        rx.close()
    rcps = [p for p in rx.queued() if p.endswith(".RCP")]
    assert len(rcps) == 1
    assert (rx.queue / rcps[0]).read_bytes().endswith(b"Recipient: x@elsewhere.test\r\n")


def test_message_number_survives_rset_and_advances_after_a_message(inst):
    rx = Receiver(inst)
    try:
        with smtplib.SMTP("127.0.0.1", rx.port, timeout=20) as s:
            s.ehlo("client.test")
            s.mail("a@remote.test")
            s.rcpt("taro@example.test")
            assert (rx.inst.spool / "temp" / "B0000000001.RCP").exists()
            s.rset()
            s.mail("b@remote.test")
            s.rcpt("hanako@example.test")
            code, _ = s.data(b"Subject: one\r\n\r\nbody\r\n")
            assert code == 250
            s.mail("c@remote.test")
            s.rcpt("taro@example.test")
            code, _ = s.data(b"Subject: two\r\n\r\nbody\r\n")
            assert code == 250
    finally:
        rx.close()
    assert rx.queued() == ["B0000000001.MSG", "B0000000001.RCP",
                           "B0000000002.MSG", "B0000000002.RCP"]
    assert b"Return-path: b@remote.test" in (rx.queue / "B0000000001.RCP").read_bytes()
    # What the next start counts on from is never behind a number handed
    # out (numbers are taken in blocks; the block's end is kept).
    reg = rx.inst.root / "registry"
    values = [p for p in reg.rglob("*") if p.name.lower().startswith("lastmsgid")]
    assert values and int(values[0].read_bytes().split()[-1]) >= 2


def test_received_limit_and_size_limit_at_their_boundaries(inst):
    body = b"x" * 300 + b"\r\n"
    hops = lambda n: b"".join(b"Received: from hop%d by relay; Mon, 1 Jan 2024 00:00:00 +0000\r\n"
                              % i for i in range(n))
    # First a size measurement: the queued message of exactly this text.
    rx = Receiver(inst)
    try:
        with smtplib.SMTP("127.0.0.1", rx.port, timeout=20) as s:
            s.ehlo("client.test")
            s.mail("a@remote.test")
            s.rcpt("taro@example.test")
            assert s.data(hops(19) + b"Subject: s\r\n\r\n" + body)[0] == 250
    finally:
        rx.close()
    size = (rx.queue / "B0000000001.MSG").stat().st_size

    with Installation() as second:
        rx = Receiver(second, settings={"MailInMaxSize": size})
        try:
            with smtplib.SMTP("127.0.0.1", rx.port, timeout=20) as s:
                s.ehlo("client.test")
                # 20 Received fields with the trace header pass; 21 do not.
                s.mail("a@remote.test")
                s.rcpt("taro@example.test")
                assert s.data(hops(19) + b"Subject: s\r\n\r\n" + body)[0] == 250
                s.mail("a@remote.test")
                s.rcpt("taro@example.test")
                assert s.data(hops(20) + b"Subject: s\r\n\r\n" + body) == (
                    554, b"5.4.6 too many Received: headers.")
                # One byte more than the limit is refused.
                s.mail("a@remote.test")
                s.rcpt("taro@example.test")
                assert s.data(hops(19) + b"Subject: s\r\n\r\n" + b"x" + body) == (
                    552, b"5.3.1 Requested mail action aborted: exceeded storage allocation.")
                # A text far over the limit is not kept whole while it arrives.
                s.mail("a@remote.test")
                s.rcpt("taro@example.test")
                s.putcmd("DATA")
                assert s.getreply()[0] == 354
                temp_msg = rx.inst.spool / "temp" / "B0000000004.MSG"
                s.send(b"Subject: big\r\n\r\n" + body * 2000)
                time.sleep(0.3)
                assert temp_msg.stat().st_size <= size
                s.send(b".\r\n")
                assert s.getreply()[0] == 552
        finally:
            rx.close()
        assert rx.queued() == ["B0000000001.MSG", "B0000000001.RCP"]
        assert rx.temp_files() == []
        assert len(rx.log_lines("inlog")) == 1


def test_sender_of_an_authenticated_session_must_be_its_own_whole_address(inst):
    rx = Receiver(inst)
    # Line 2 of the password file asks that taro send only as taro.
    (inst.root / "mail" / "taro" / "apop.dat").write_bytes(b"secret\r\n1\r\n")
    try:
        with smtplib.SMTP("127.0.0.1", rx.port, timeout=20) as s:
            s.ehlo("client.test")
            assert s.login("taro", "secret")[0] == 235
            refused = (550, b"5.1.7 Please, mail from a valid e-mail address.")
            assert s.mail("hanako@example.test") == refused
            # An address that merely begins with the account's name is
            # another address.
            assert s.mail("taro2@example.test") == refused
            assert s.mail("TARO@example.test")[0] == 250
    finally:
        rx.close()
