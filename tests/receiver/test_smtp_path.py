"""MAIL FROM: and RCPT TO: paths over SMTP: the null sender through smtplib
to the queued envelope, and every line of the parser's golden table
(tests/common/golden/smtp_path.ref) sent to orvlrs, whose reply must be the
one the table's outcome gives."""
import pathlib
import smtplib
import socket
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "pylib"))
sys.path.insert(0, str(HERE))

from orvel_fixture import Installation  # noqa: E402
from test_mail_flow import Receiver  # noqa: E402

REF = HERE.parent / "common" / "golden" / "smtp_path.ref"


@pytest.fixture
def inst():
    with Installation() as installation:
        yield installation


def test_null_sender_is_taken_and_queued_with_an_empty_return_path(inst):
    rx = Receiver(inst)
    try:
        with smtplib.SMTP("127.0.0.1", rx.port, timeout=20) as s:
            s.ehlo("client.test")
            # smtplib writes the empty sender as "MAIL FROM:<>".
            assert s.mail("") == (250, b"2.0.0 <>... Sender ok.")
            assert s.rcpt("taro@example.test")[0] == 250
            assert s.data(b"Subject: bounce\r\n\r\nbody\r\n")[0] == 250
        assert rx.agent.wait_count(1) == 1
    finally:
        rx.close()
    assert rx.queued() == ["B0000000001.MSG", "B0000000001.RCP"]
    assert (rx.queue / "B0000000001.RCP").read_bytes() == (
        b"Message-ID: <B0000000001@localhost.example.test>\r\n"
        b"Return-path: \r\n"
        b"Recipient: taro@example.test\r\n")


def golden_cases():
    """(command line, outcome) pairs of the golden table."""
    lines = REF.read_bytes().decode().split("\n")
    cases = []
    for i in range(0, len(lines) - 1, 2):
        assert lines[i].startswith("> "), lines[i]
        cases.append((lines[i][2:].replace("\\b", "\b"), lines[i + 1]))
    return cases


def expected_reply(line, outcome):
    """The receiver's reply to a line whose parse is `outcome`, in a session
    whose rules take any sender and let this client relay. A line with a
    control character in it is no command at all, whatever the parser
    would make of it."""
    if any(ord(c) < 0x20 or c == "\x7f" for c in line):
        return "501 5.5.2 Control character in command"
    if not outcome.startswith("ok <"):
        return outcome
    address = outcome.split("\t")[0][4:-1]
    if line[:4].upper() == "RCPT":
        if address == "":
            return "550 5.1.1 Please mail to a valid e-mail address."
        return "250 2.0.0 <%s>... Recipient ok." % address[:80]
    return "250 2.0.0 <%s>... Sender ok." % address[:80]


class Client:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=20)
        self.file = self.sock.makefile("rb")

    def reply(self):
        lines = []
        while True:
            line = self.file.readline().decode()
            lines.append(line.rstrip("\r\n"))
            if len(line) < 4 or line[3] != "-":
                return lines[-1]

    def send(self, line):
        self.sock.sendall(line.encode() + b"\r\n")
        return self.reply()

    def close(self):
        self.file.close()
        self.sock.close()


def test_golden_path_table_over_smtp(inst):
    cases = golden_cases()
    assert len(cases) > 40
    # This client may relay, and any sender is taken: the reply depends on
    # the path alone.
    rx = Receiver(inst, files={"effect.dat": b"127.0.0.1 true\r\n"})
    try:
        client = Client(rx.port)
        assert client.reply().startswith("220 ")
        assert client.send("EHLO client.test").startswith("250 ")
        got = []
        want = []
        for line, outcome in cases:
            if line[:4].upper() == "RCPT":
                assert client.send("MAIL FROM:<>").startswith("250 ")
            got.append((line, client.send(line)))
            want.append((line, expected_reply(line, outcome)))
            assert client.send("RSET") == "250 2.0.0 Reset state"
        assert got == want
        assert client.send("QUIT").startswith("221 ")
        client.close()
    finally:
        rx.close()
