"""orvlrs as the MTA side of the mail-filter protocol, with real filters:
milter_filter.py (python3-milter) scripted for every verdict and change,
opendkim signing behind it, spamass-milter with spamd, and swaks and
smtplib as clients."""
import pathlib
import smtplib
import socket
import struct
import subprocess
import sys
import threading
import time

import dkim
import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "pylib"))
sys.path.insert(0, str(HERE))

from milter_peers import OpenDkim, ScriptFilter, SpamFilter, milter_line  # noqa: E402
from orvel_fixture import Installation, day_log_text, free_port, wait_until  # noqa: E402
from test_mail_flow import Receiver  # noqa: E402

REJECTED = (552, b"5.7.1 Requested mail action aborted: unconnected mail filter.")
TEMPFAILED = (450, b"4.3.1 Sorry. unconnected mail filter.")
RECEIVED = (250, b"2.0.0 Message received ok.")
GTUBE = b"XJS*C4JDBQADN1.NSBN3*2IDNEN*GTUBE-STANDARD-ANTI-UBE-TEST-EMAIL*C.34X"


@pytest.fixture
def inst():
    with Installation() as installation:
        yield installation


@pytest.fixture
def script(inst):
    f = ScriptFilter(inst.root)
    yield f
    f.stop()


def milter_receiver(inst, *lines, settings=None, **kw):
    return Receiver(inst, settings=dict(settings or {}, MILTER=1),
                    files={"milter.ini": "".join(lines)}, **kw)


def transaction(port, sender="a@remote.test", recipients=("taro@example.test",),
                text=b"Subject: t\r\n\r\nbody\r\n"):
    """One message; the first reply that is not a success, with the command
    that got it, or the reply to the end of data."""
    with smtplib.SMTP("127.0.0.1", port, timeout=30) as s:
        code, reply = s.ehlo("client.test")
        if code != 250:
            return "ehlo", code, reply
        code, reply = s.mail(sender)
        if code != 250:
            return "mail", code, reply
        for r in recipients:
            code, reply = s.rcpt(r)
            if code != 250:
                return "rcpt", code, reply
        code, reply = s.data(text)
        return "data", code, reply


def messages(rx):
    return [p for p in rx.queued() if p.endswith(".MSG")]


# Each verdict at the step that gives it: (stage, action, the command that
# gets the answer, the reply, whether the message is queued).
VERDICTS = [
    ("envfrom", "reject", "mail") + REJECTED + (False,),
    ("envfrom", "tempfail", "mail") + TEMPFAILED + (False,),
    ("envrcpt", "reply:550 5.7.1 not this one", "rcpt", 550, b"5.7.1 not this one", False),
    ("data", "reject", "data") + REJECTED + (False,),
    ("header", "tempfail", "data") + TEMPFAILED + (False,),
    ("eoh", "reply:554 5.7.0 header says no", "data", 554, b"5.7.0 header says no", False),
    ("body", "reject", "data") + REJECTED + (False,),
    ("eom", "reply:451 4.7.1 try again later", "data", 451, b"4.7.1 try again later", False),
    # Discarded messages are taken and dropped, whichever step discards.
    ("envfrom", "discard", "data") + RECEIVED + (False,),
    ("envrcpt", "discard", "data") + RECEIVED + (False,),
    ("body", "discard", "data") + RECEIVED + (False,),
    ("eom", "discard", "data") + RECEIVED + (False,),
    # Accepting at any step passes the message.
    ("envfrom", "accept", "data") + RECEIVED + (True,),
    ("header", "accept", "data") + RECEIVED + (True,),
    ("eom", "accept", "data") + RECEIVED + (True,),
    ("eom", "continue", "data") + RECEIVED + (True,),
]


def test_each_verdict_at_each_step(inst, script):
    rx = milter_receiver(inst, milter_line("script", script.port, "T", "R:5s;E:5s"))
    try:
        for stage, action, command, code, text, queued in VERDICTS:
            script.set_plan({"replies": {stage: action}})
            before = len(messages(rx))
            assert transaction(rx.port) == (command, code, text), (stage, action)
            assert len(messages(rx)) == before + queued, (stage, action)
            # The session's close takes what a refusal leaves.
            assert wait_until(lambda: rx.temp_files() == [], 5), (stage, action)
            if command == "data" and stage in ("envfrom", "header"):
                # A verdict ends the filter's part in the message: no end of body.
                assert script.events("eom") == [], (stage, action)
    finally:
        rx.close()


def test_connect_and_helo_verdicts(inst, script):
    rx = milter_receiver(inst, milter_line("script", script.port, "T", "R:5s"))
    try:
        # Refused at CONNECT: the client is not greeted.
        script.set_plan({"replies": {"connect": "reject"}})
        with pytest.raises(smtplib.SMTPServerDisconnected):
            smtplib.SMTP("127.0.0.1", rx.port, timeout=10)
        # Refused at HELO: the reply is the filter's; the next HELO is shown
        # to the filter again.
        script.set_plan({"replies": {"hello": "reply:550 5.7.1 go away"}})
        with smtplib.SMTP("127.0.0.1", rx.port, timeout=10) as s:
            assert s.ehlo("client.test") == (550, b"5.7.1 go away")
            assert s.helo("client.test") == (550, b"5.7.1 go away")
        assert len(script.events("hello")) == 2
        # Accepted at CONNECT: the filter sees nothing more of the connection.
        script.set_plan({"replies": {"connect": "accept"}})
        assert transaction(rx.port) == ("data",) + RECEIVED
        assert script.wait_event("close")
        assert [e["ev"] for e in script.events()] == ["negotiate", "connect", "close"]
    finally:
        rx.close()


def test_a_verdict_ends_filtering_for_that_message_only(inst, script):
    script.set_plan({"replies": {"envfrom": {"<bad@remote.test>": "reject",
                                             "<pass@remote.test>": "accept"},
                                 "envrcpt": {"<hanako@example.test>": "reject"}}})
    rx = milter_receiver(inst, milter_line("script", script.port, "T", "R:5s"))
    try:
        with smtplib.SMTP("127.0.0.1", rx.port, timeout=20) as s:
            s.ehlo("client.test")
            assert s.mail("bad@remote.test") == REJECTED
            # Accepted at MAIL: the message passes without being shown.
            assert s.mail("pass@remote.test")[0] == 250
            assert s.rcpt("taro@example.test")[0] == 250
            assert s.data(b"Subject: one\r\n\r\nx\r\n") == RECEIVED
            # The next message is shown again; a refused recipient refuses
            # only itself.
            assert s.mail("good@remote.test")[0] == 250
            assert s.rcpt("hanako@example.test") == REJECTED
            assert s.rcpt("taro@example.test")[0] == 250
            assert s.data(b"Subject: two\r\n\r\nx\r\n") == RECEIVED
            # A transaction given up is given up for the filter too.
            assert s.mail("good@remote.test")[0] == 250
            assert s.rcpt("taro@example.test")[0] == 250
            s.rset()
            assert script.wait_event("abort")
    finally:
        rx.close()
    assert [e["addr"] for e in script.events("envfrom")] == [
        "<bad@remote.test>", "<pass@remote.test>", "<good@remote.test>", "<good@remote.test>"]
    assert len(script.events("eom")) == 1
    second = (rx.queue / "B0000000002.RCP").read_bytes()
    assert second.split(b"\r\n")[2:] == [b"Recipient: taro@example.test", b""]


def test_no_reply_steps_and_skip(inst, script):
    # With F=T and a short read time-out, waiting for a reply the filter
    # does not send would refuse the message.
    rx = milter_receiver(inst, milter_line("script", script.port, "T", "R:2s;E:5s"))
    body = b"".join(b"line %05d of a long body\r\n" % i for i in range(3000))
    try:
        script.set_plan({"noreply": ["connect", "hello", "envfrom", "envrcpt", "data", "header",
                                     "eoh", "body"]})
        assert transaction(rx.port, text=b"Subject: nr\r\n\r\n" + body) == ("data",) + RECEIVED
        seen = [e["ev"] for e in script.events()]
        for ev in ("connect", "hello", "envfrom", "envrcpt", "data", "header", "eoh", "body",
                   "eom"):
            assert ev in seen, ev
        # A filter that asks not to see the end of the header does not.
        script.set_plan({"nocallback": ["eoh", "data"]})
        assert transaction(rx.port) == ("data",) + RECEIVED
        assert script.events("eoh") == [] and script.events("data") == []
        # SKIP stops the body; the end of body still comes.
        script.set_plan({"replies": {"body": "skip"}})
        assert transaction(rx.port, text=b"Subject: skip\r\n\r\n" + body) == ("data",) + RECEIVED
        assert len(script.events("body")) == 1
        assert len(script.events("eom")) == 1
    finally:
        rx.close()
    # The skipped body still reaches the queue whole.
    assert (rx.queue / "B0000000003.MSG").read_bytes().endswith(body + b".\r\n")


def test_header_and_body_reach_the_filter_as_sent(inst, script):
    rx = milter_receiver(inst, milter_line("script", script.port, "T", "R:5s"))
    long_line = b"x" * 20000 + b"\r\n"
    body = (b"first\r\n.a line that starts with a dot\r\n..two dots\r\n" + long_line +
            b"\x00\x01 binary\r\nlast line without end")
    text = (b"Subject: first part\r\n second part\r\nX-Space:   three blanks\r\n\r\n" + body)
    try:
        for leading_space in (False, True):
            script.set_plan({"leadspc": leading_space})
            assert transaction(rx.port, text=text) == ("data",) + RECEIVED
            headers = {e["name"]: e["value"] for e in script.events("header")}
            if leading_space:
                assert headers["Subject"] == " first part\n second part"
                assert headers["X-Space"] == "   three blanks"
            else:
                assert headers["Subject"] == "first part\n second part"
                assert headers["X-Space"] == "three blanks"
            chunks = [e["chunk"].encode("latin-1") for e in script.events("body")]
            # smtplib ends the text with CR LF; the filter gets exactly the
            # text, stuffing undone, no NUL added.
            assert b"".join(chunks) == body + b"\r\n"
            assert all(len(c) <= 65535 for c in chunks) and len(chunks) > 1
            eom = script.events("eom")[0]
            assert eom["macros"]["i"] in ("B0000000001", "B0000000002")
            assert eom["macros"]["{client_addr}"] == "127.0.0.1"
        # A new body larger than one packet comes in packets of up to 64 KiB.
        large = "".join("replaced line %06d\r\n" % i for i in range(8000))
        script.set_plan({"eom": [["replacebody", large]]})
        assert transaction(rx.port) == ("data",) + RECEIVED
    finally:
        rx.close()
    assert (rx.queue / "B0000000003.MSG").read_bytes().endswith(
        b"\r\n\r\n" + large.encode() + b".\r\n")


def test_changes_of_two_filters_in_a_chain_and_the_signature(inst, script):
    script.set_plan({"eom": [
        ["delrcpt", "<TARO@Example.test>"],
        ["addrcpt", "<extra@example.test>"],
        ["addrcpt_par", "par@example.test"],
        ["chgfrom", "<changed@example.test>"],
        ["addheader", "X-Added", "added value"],
        ["insheader", 1, "X-Inserted", "inserted"],
        ["chgheader", "subject", 1, "changed subject"],
        ["chgheader", "X-Remove", 1, ""],
        ["chgheader", "X-Twice", 2, "second changed"],
        ["replacebody", "Replaced body\r\n.starts with a dot\r\nlast line\r\n"],
    ]})
    dk = OpenDkim(inst.root)
    rx = milter_receiver(inst, milter_line("script", script.port, "T", "R:10s"),
                         milter_line("dkim", dk.port, "T", "R:10s"))
    data = inst.root / "message.txt"
    data.write_bytes(b"From: Hanako <hanako@example.test>\r\nTo: taro@example.test\r\n"
                     b"Subject: original\r\nDate: Mon, 1 Jun 2026 10:00:00 +0900\r\n"
                     b"Message-ID: <chain@example.test>\r\nX-Remove: gone\r\n"
                     b"X-Twice: one\r\nX-Twice: two\r\n\r\noriginal body\r\n")
    try:
        r = subprocess.run(["swaks", "--server", "127.0.0.1:%d" % rx.port, "--ehlo",
                            "client.test", "--from", "a@remote.test", "--to",
                            "taro@example.test,hanako@example.test", "--data", str(data),
                            "--timeout", "30"], capture_output=True, timeout=60)
        assert b"<-  250 2.0.0 Message received ok." in r.stdout, r.stdout
    finally:
        rx.close()
        dk.stop()
    assert (rx.queue / "B0000000001.RCP").read_bytes().split(b"\r\n")[1:] == [
        b"Return-path: changed@example.test", b"Recipient: hanako@example.test",
        b"Recipient: extra@example.test", b"Recipient: par@example.test", b""]
    stored = (rx.queue / "B0000000001.MSG").read_bytes()
    head, _, body = stored.partition(b"\r\n\r\n")
    fields = [f for f in head.split(b"\r\n") if not f.startswith((b" ", b"\t"))]
    names = [f.split(b":")[0] for f in fields]
    # opendkim puts its field on top; the script's inserted field follows
    # the trace field, its added one ends the header.
    assert names == [b"DKIM-Signature", b"Received", b"X-Inserted", b"From", b"To", b"Subject",
                     b"Date", b"Message-ID", b"X-Twice", b"X-Twice", b"X-Added"]
    assert b"Subject: changed subject" in fields
    assert b"X-Twice: one" in fields and b"X-Twice: second changed" in fields
    assert b"X-Added: added value" in fields
    # The body is the replacement, stuffed, ended by the "." line.
    assert body == b"Replaced body\r\n..starts with a dot\r\nlast line\r\n.\r\n"
    # What a delivery sends on: the stuffing undone, the last line gone.
    sent = head + b"\r\n\r\n" + body[:-3].replace(b"\r\n..", b"\r\n.")
    assert dkim.verify(sent, dnsfunc=lambda name, timeout=5: dk.txt_record())


def test_progress_restarts_the_timeout_and_quarantine_is_logged(inst, script):
    script.set_plan({"replies": {"envrcpt": "progress:5"},
                     "eom": [["quarantine", "looks odd"], ["progress", 5]]})
    rx = milter_receiver(inst, milter_line("script", script.port, "T", "R:1s;E:1s"))
    try:
        assert transaction(rx.port) == ("data",) + RECEIVED
    finally:
        rx.close()
    assert "quarantine asked: looks odd" in day_log_text(inst.spool / "receivelog")
    assert len(messages(rx)) == 1


def test_a_filter_that_never_answers_holds_up_only_its_connection(inst, script):
    script.set_plan({"replies": {"hello": "hang"}})
    rx = milter_receiver(inst, milter_line("script", script.port, "T", "R:3s"))
    try:
        first = smtplib.SMTP("127.0.0.1", rx.port, timeout=20)
        answer = {}
        waiting = threading.Thread(target=lambda: answer.update(ehlo=first.ehlo("client.test")))
        waiting.start()
        assert script.wait_event("hello")
        # Another client is greeted while the first one waits.
        start = time.monotonic()
        second = smtplib.SMTP("127.0.0.1", rx.port, timeout=20)
        assert time.monotonic() - start < 2 and "ehlo" not in answer
        second.close()
        waiting.join()
        # The filter's time-out ran out: with F=T it refuses, then and later.
        assert answer["ehlo"] == TEMPFAILED
        assert first.mail("a@remote.test") == TEMPFAILED
        first.close()
    finally:
        rx.close()


def test_an_ipv6_client_is_announced_with_its_address(inst, script):
    rx = milter_receiver(inst, milter_line("script", script.port, "T", "R:5s"),
                         settings={"AddressFamily": 1}, addresses=("::1",))
    try:
        with smtplib.SMTP("::1", rx.port, timeout=20) as s:
            client_port = s.sock.getsockname()[1]
            s.ehlo("client.test")
    finally:
        rx.close()
    connect = script.events("connect")[0]
    assert connect["family"] == socket.AF_INET6
    assert connect["addr"][:2] == ["::1", client_port]
    assert connect["macros"]["{client_addr}"] == "::1"


class RawFilter:
    """A filter that speaks the packets itself, for answers no library
    gives: `negotiation` is its answer to the negotiation, `answer` the
    bytes it sends for every later command that waits for one."""

    def __init__(self, negotiation, answer):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.negotiation, self.answer = negotiation, answer
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self.talk, args=(conn,), daemon=True).start()

    def talk(self, conn):
        with conn:
            data = b""
            while True:
                while len(data) < 4 or len(data) < 4 + struct.unpack(">I", data[:4])[0]:
                    chunk = conn.recv(65536)
                    if not chunk:
                        return
                    data += chunk
                length = struct.unpack(">I", data[:4])[0]
                command, data = data[4:5], data[4 + length:]
                if command == b"O":
                    conn.sendall(self.negotiation)
                elif command not in (b"D", b"A", b"Q"):
                    conn.sendall(self.answer)

    def close(self):
        self.sock.close()


def negotiation(version, actions, protocol):
    return struct.pack(">IcIII", 13, b"O", version, actions, protocol)


# Filters that cannot be used: (milter.ini flag, the filter or "unix" for a
# unix socket, whether the client is greeted and its message queued).
BROKEN = [
    # Nobody listens: ignored without a flag; with one, no client gets in.
    ("", None, True),
    ("T", None, False),
    # A negotiation of all zeros drops the filter.
    ("T", (negotiation(0, 0, 0), b""), True),
    # A reply whose length is out of bounds breaks the filter, which is
    # then left out (no flag).
    ("", (negotiation(6, 0, 0), b"\xff\xff\xff\xffc"), True),
    # A unix socket, which the client does not speak, cannot be reached
    # either: the flag decides the same way.
    ("", "unix", True),
    ("T", "unix", False),
    ("R", "unix", False),
]
UNIX_WARNING = "is not a TCP socket (inet or inet6): the filter cannot be reached."


def test_filters_that_cannot_be_used():
    for flag, raw, passes in BROKEN:
        raw_filter = RawFilter(*raw) if isinstance(raw, tuple) else None
        port = raw_filter.port if raw_filter else free_port()
        with Installation() as fresh:
            line = milter_line("broken", port, flag, "C:2s;R:2s")
            if raw == "unix":
                line = "INPUT_MAIL_FILTER(`broken', `S=unix:%s/filter.sock%s')\n" % (
                    fresh.root, ", F=" + flag if flag else "")
            rx = milter_receiver(fresh, line)
            try:
                # Two connections: the same outcome each time.
                for _ in range(2):
                    if passes:
                        assert transaction(rx.port) == ("data",) + RECEIVED, (flag, raw)
                    else:
                        with pytest.raises(smtplib.SMTPServerDisconnected):
                            smtplib.SMTP("127.0.0.1", rx.port, timeout=10)
            finally:
                rx.close()
                if raw_filter:
                    raw_filter.close()
            assert len(messages(rx)) == (2 if passes else 0), (flag, raw)
            # One warning tells of the unix socket, however many clients.
            events = (fresh.root / "log" / "eventlog").read_text(errors="replace")
            assert events.count(UNIX_WARNING) == (1 if raw == "unix" else 0), (flag, raw, events)


def test_spamassassin_refuses_the_test_spam_and_passes_a_clean_message(inst):
    spam = SpamFilter(inst.root)
    rx = milter_receiver(inst, milter_line("spam", spam.port, "T", "R:30s;E:1m"))
    try:
        head = b"From: a@remote.test\r\nTo: taro@example.test\r\n"
        assert transaction(rx.port, text=head + b"Subject: offer\r\n\r\n" + GTUBE + b"\r\n") == (
            "data", 550, b"5.7.1 Blocked by SpamAssassin")
        assert transaction(rx.port, text=head + b"Subject: lunch\r\n\r\nSee you at noon.\r\n") == (
            "data",) + RECEIVED
    finally:
        rx.close()
        spam.stop()
    stored = (rx.queue / messages(rx)[0]).read_bytes()
    assert b"\r\nX-Spam-Status: No" in stored
