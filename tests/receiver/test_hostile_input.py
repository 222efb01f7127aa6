"""orvlrs against hostile bytes and slow clients over real connections:
NUL and control bytes in the message text give the same queued message
wherever the connection splits them; a command line holding one gets 501
and changes nothing; the receive log shows client text escaped; a client
that dribbles a byte now and then is cut off after Timeout."""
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


@pytest.mark.parametrize("phase", ["command line", "message text"])
def test_a_dribbling_client_is_cut_off_after_the_timeout(inst, phase):
    rx = Receiver(inst, service={"Timeout": 2})
    try:
        s = Session(rx.port)
        if phase == "message text":
            assert s.send(b"EHLO client.test\r\n").startswith(b"250")
            assert s.send(b"MAIL FROM:<a@remote.test>\r\n").startswith(b"250 ")
            assert s.send(b"RCPT TO:<taro@example.test>\r\n").startswith(b"250 ")
            assert s.send(b"DATA\r\n").startswith(b"354 ")
        start = time.monotonic()
        closed = False
        for _ in range(60):
            try:
                s.sock.sendall(b"x")
            except OSError:
                closed = True
                break
            time.sleep(0.25)
            s.sock.settimeout(0)
            try:
                closed = s.sock.recv(1) == b""
            except BlockingIOError:
                pass
            except OSError:
                closed = True
            s.sock.settimeout(20)
            if closed:
                break
        assert closed, "a client sending a byte every 0.25 s was kept"
        assert time.monotonic() - start < 6
        s.close()
    finally:
        rx.close()
    assert rx.queued() == []
