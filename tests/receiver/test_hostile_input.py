"""orvlrs against hostile bytes and slow clients over real connections:
NUL and control bytes in the message text give the same queued message
wherever the connection splits them; a command line holding one gets 501
and changes nothing; the receive log shows client text escaped; a client
that dribbles is cut off with the time-out reply once Timeout has passed
and it sends slower than the minimum data rate; a session that does not
start a transaction in time, one address's sessions beyond their share and
a session guessing recipients give their places back."""
import base64
import pathlib
import socket
import sys
import time

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "pylib"))
sys.path.insert(0, str(HERE))

from orvel_fixture import Installation, day_log_text  # noqa: E402
from test_mail_flow import Receiver  # noqa: E402

REFUSED = b"501 5.5.2 Control character in command\r\n"


@pytest.fixture
def inst():
    with Installation() as installation:
        yield installation


class Session:
    """A plain SMTP client that writes exactly the bytes it is given, in the
    pieces it is given, and reads whole replies."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=20)
        self.file = self.sock.makefile("rb")
        assert self.reply().startswith(b"220 ")

    def reply(self):
        text = b""
        while True:
            line = self.file.readline()
            text += line
            if len(line) < 4 or line[3:4] != b"-":
                return text

    def send(self, *pieces):
        for i, piece in enumerate(pieces):
            if i:
                time.sleep(0.02)  # a read of its own
            self.sock.sendall(piece)
        return self.reply()

    def close(self):
        self.file.close()
        self.sock.close()


def session_when_free(port, within=5.0):
    """A new session once a closed one's place is given back: the server
    ends its side of the closed session (work files, the accept log) before
    it counts the place free, so a client that saw the close may be a moment
    early."""
    end = time.monotonic() + within
    while True:
        try:
            return Session(port)
        except AssertionError:
            if time.monotonic() > end:
                raise
            time.sleep(0.1)


TEXTS = [
    b"\0starts with a NUL\r\n",
    b"Subject: \0\x01\x1b[2J\r\n\r\nbo\0dy\x7f\r\n\0\r\n",
    b"a\r\n\0.\r\nlast\r\n",
]


def test_control_bytes_in_the_text_are_queued_the_same_at_every_split(inst):
    rx = Receiver(inst)
    try:
        stored = []
        for text in TEXTS:
            sent = text + b".\r\n"
            for split in sorted({0, 1, len(text) // 2, len(text) - 1, len(text)}):
                s = Session(rx.port)
                assert s.send(b"EHLO client.test\r\n").startswith(b"250")
                assert s.send(b"MAIL FROM:<a@remote.test>\r\n").startswith(b"250 ")
                assert s.send(b"RCPT TO:<taro@example.test>\r\n").startswith(b"250 ")
                assert s.send(b"DATA\r\n").startswith(b"354 ")
                assert s.send(sent[:split], sent[split:]) == b"250 2.0.0 Message received ok.\r\n"
                s.send(b"QUIT\r\n")
                s.close()
                stored.append((text, split))
        assert rx.agent.wait_count(len(stored)) == len(stored)
    finally:
        rx.close()
    messages = sorted(p for p in rx.queue.iterdir() if p.suffix == ".MSG")
    assert len(messages) == len(stored)
    # The same text is queued alike at every split, each of its lines and
    # bytes kept (the end of data adds the fields the text lacks).
    by_text = {}
    for path, (text, split) in zip(messages, stored):
        by_text.setdefault(text, set()).add(normalized(path.read_bytes()))
    for text, kept in by_text.items():
        assert len(kept) == 1, (text, kept)
        message = kept.pop()
        for line in text.split(b"\r\n"):
            assert line in message, (line, message)


def normalized(message):
    """A queued message without what differs from one message to the next:
    the trace header, the added Message-Id and Date."""
    lines = message.split(b"\r\n")[3:]
    return b"\r\n".join(l for l in lines if not l.startswith((b"Message-Id:", b"Date:")))


def test_a_line_with_a_control_character_gets_501_and_changes_nothing(inst):
    rx = Receiver(inst)
    try:
        s = Session(rx.port)
        assert s.send(b"EHLO client.test\r\n").startswith(b"250")
        assert s.send(b"MAIL FROM:<a@remote.test>\r\n").startswith(b"250 ")
        for line in [b"RCPT TO:<taro\0evil@example.test>\r\n",
                     b"RCPT TO:<hanako@example.test>\x01\r\n",
                     b"RSET\x00\r\n",
                     b"\x00DATA\r\n",
                     b"QUIT\r\r\n"]:
            # Split after its first byte too: a NUL that starts a read is
            # judged as one in the middle.
            assert s.send(line) == REFUSED, line
            assert s.send(line[:1], line[1:]) == REFUSED, line
        assert s.send(b"RCPT TO:<taro@example.test>\r\n").startswith(b"250 ")
        assert s.send(b"DATA\r\n").startswith(b"354 ")
        assert s.send(b"Subject: t\r\n\r\nx\r\n.\r\n").startswith(b"250 ")
        s.send(b"QUIT\r\n")
        s.close()
        assert rx.agent.wait_count(1) == 1
    finally:
        rx.close()
    envelope = (rx.queue / "B0000000001.RCP").read_bytes()
    assert envelope.split(b"\r\n")[2:] == [b"Recipient: taro@example.test", b""]
    log = day_log_text(inst.spool / "receivelog")
    assert "RCPT TO:<taro\\x00evil@example.test>" in log
    assert "\0" not in log and "\x01" not in log


TIMEOUT_REPLY = b"421 4.4.2 localhost.example.test Timeout, closing connection.\r\n"


def open_transaction(s):
    assert s.send(b"EHLO client.test\r\n").startswith(b"250")
    assert s.send(b"MAIL FROM:<a@remote.test>\r\n").startswith(b"250 ")
    assert s.send(b"RCPT TO:<taro@example.test>\r\n").startswith(b"250 ")
    assert s.send(b"DATA\r\n").startswith(b"354 ")


def trickle_until_answered(s, piece, every=0.25, limit=15.0):
    """Sends `piece` every `every` seconds until the server says something
    or hangs up; what it said up to its close, and how long it took."""
    start = time.monotonic()
    s.sock.settimeout(every)
    answer = b""
    while time.monotonic() - start < limit:
        try:
            s.sock.sendall(piece)
        except OSError:
            break
        try:
            chunk = s.sock.recv(4096)
        except socket.timeout:
            continue
        except OSError:
            break
        answer += chunk
        if not chunk:
            break
    s.sock.settimeout(20)
    try:
        while True:
            chunk = s.sock.recv(4096)
            if not chunk:
                break
            answer += chunk
    except OSError:
        pass
    return answer, time.monotonic() - start


# What a slow client trickles, and where: a byte at a time that never ends a
# line, or whole short lines of message text; below the minimum data rate
# (500 bytes/s) either is cut off once Timeout has passed, with the time-out
# reply.
DRIBBLES = [("command line", b"x"), ("message text", b"x"), ("message text", b"abc\r\n")]


@pytest.mark.parametrize("phase,piece", DRIBBLES)
def test_a_dribbling_client_gets_the_timeout_reply_after_the_timeout(inst, phase, piece):
    rx = Receiver(inst, service={"Timeout": 2})
    try:
        s = Session(rx.port)
        if phase == "message text":
            open_transaction(s)
        answer, took = trickle_until_answered(s, piece)
        assert answer == TIMEOUT_REPLY
        assert 1.5 < took < 6
        s.close()
    finally:
        rx.close()
    assert rx.queued() == []
    assert rx.temp_files() == []


def test_a_message_sent_at_a_fair_rate_may_take_longer_than_the_timeout(inst):
    """The text is one record: Timeout plus what the bytes earn at the
    minimum rate, so a large message that keeps coming is taken."""
    rx = Receiver(inst, service={"Timeout": 2, "MinDataRate": 500})
    try:
        s = Session(rx.port)
        open_transaction(s)
        line = b"y" * 98 + b"\r\n"
        start = time.monotonic()
        for _ in range(35):  # 2,000 bytes every 0.1 s for 3.5 s
            s.sock.sendall(line * 20)
            time.sleep(0.1)
        assert s.send(b".\r\n").startswith(b"250 ")
        assert time.monotonic() - start > 3
        s.send(b"QUIT\r\n")
        s.close()
        assert rx.agent.wait_count(1) == 1
    finally:
        rx.close()
    assert len([n for n in rx.queued() if n.endswith(".MSG")]) == 1


def test_a_client_that_does_not_start_a_transaction_gives_its_place_back(inst):
    """LoginTimeout: a session without a transaction or a login by then is
    closed with the time-out reply, however busy it keeps itself; one that
    began a transaction or authenticated keeps its place."""
    rx = Receiver(inst, service={"LoginTimeout": 2, "AcceptLimit": 2})
    try:
        idle = Session(rx.port)
        assert idle.send(b"EHLO client.test\r\n").startswith(b"250")
        sender = Session(rx.port)
        assert sender.send(b"EHLO client.test\r\n").startswith(b"250")
        assert sender.send(b"MAIL FROM:<a@remote.test>\r\n").startswith(b"250 ")
        start = time.monotonic()
        answers = b""
        while time.monotonic() - start < 6:
            reply = idle.send(b"NOOP\r\n")
            answers += reply
            if not reply.startswith(b"250"):
                break
            assert sender.send(b"NOOP\r\n").startswith(b"250")
            time.sleep(0.3)
        assert answers.endswith(TIMEOUT_REPLY)
        assert 1.5 < time.monotonic() - start < 4
        assert idle.file.read() == b""
        idle.close()
        # The place is free again; the sending session goes on as it was.
        authed = session_when_free(rx.port)
        plain = base64.b64encode(b"\0taro@example.test\0secret")
        assert authed.send(b"EHLO client.test\r\n").startswith(b"250")
        assert authed.send(b"AUTH PLAIN " + plain + b"\r\n").startswith(b"235 ")
        time.sleep(2.5)
        assert authed.send(b"NOOP\r\n").startswith(b"250")
        assert sender.send(b"RCPT TO:<taro@example.test>\r\n").startswith(b"250 ")
        assert sender.send(b"DATA\r\n").startswith(b"354 ")
        assert sender.send(b"Subject: t\r\n\r\nlate\r\n.\r\n").startswith(b"250 ")
        for s in (sender, authed):
            s.send(b"QUIT\r\n")
            s.close()
    finally:
        rx.close()


def test_one_client_address_holds_at_most_its_share_of_the_places(inst):
    rx = Receiver(inst, service={"AcceptLimitPerAddress": 2})
    try:
        first, second = Session(rx.port), Session(rx.port)
        third = socket.create_connection(("127.0.0.1", rx.port), timeout=20)
        assert third.makefile("rb").read() == b"421 4.7.0 localhost.example.test exceeds an accepting limit.\r\n"
        third.close()
        # Another address has places of its own.
        other = socket.create_connection(("127.0.0.1", rx.port), timeout=20,
                                         source_address=("127.0.0.2", 0))
        assert other.makefile("rb").readline().startswith(b"220 ")
        other.close()
        first.send(b"QUIT\r\n")
        first.close()
        deadline = time.monotonic() + 10
        while True:
            again = socket.create_connection(("127.0.0.1", rx.port), timeout=20)
            greeting = again.makefile("rb").readline()
            again.close()
            if greeting.startswith(b"220 ") or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        assert greeting.startswith(b"220 ")
        second.close()
    finally:
        rx.close()


def test_a_session_guessing_recipients_is_closed_after_the_error_limit(inst):
    rx = Receiver(inst, service={"RcptErrorLimit": 3})
    try:
        s = Session(rx.port)
        assert s.send(b"EHLO client.test\r\n").startswith(b"250")
        assert s.send(b"MAIL FROM:<a@remote.test>\r\n").startswith(b"250 ")
        assert s.send(b"RCPT TO:<nobody1@example.test>\r\n").startswith(b"550 ")
        # Accepted recipients do not count, nor do other refused commands.
        assert s.send(b"RCPT TO:<taro@example.test>\r\n").startswith(b"250 ")
        assert s.send(b"VRFY\r\n")[:1] in (b"2", b"5")
        assert s.send(b"RCPT TO:<nobody2@example.test>\r\n").startswith(b"550 ")
        assert s.send(b"RCPT TO:<nobody3@example.test>\r\n").startswith(b"550 ")
        assert s.reply() == b"421 4.7.0 localhost.example.test Too many errors, closing connection.\r\n"
        assert s.file.read() == b""
        s.close()
    finally:
        rx.close()
    assert rx.queued() == []
