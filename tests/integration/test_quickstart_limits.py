"""The quick start's settings guard the demo installation against password
guessing: the fifth failed login from one address ends the session and
locks the address out of SMTP, POP3 and IMAP4 alike; and each service
admits a bounded number of sessions."""
import base64
import imaplib
import poplib
import smtplib

import pytest

from road import DemoInstallation, missing_programs
from orvel_fixture import dropped_at_connect  # noqa: E402 (road puts it on the path)

REQUIRED = ("ORVLRS", "ORVLDS", "ORVLPOP3S", "ORVLIMAP4S")
pytestmark = pytest.mark.skipif(bool(missing_programs(*REQUIRED)),
                                reason="service programs not built: %s"
                                % missing_programs(*REQUIRED))


def test_five_wrong_passwords_lock_the_address_out():
    with DemoInstallation() as demo:
        demo.quickstart()
        limits = {p.parent.name: p.read_bytes().split()[-1]
                  for p in (demo.root / "registry").rglob("AcceptLimit.*")}
        assert limits == {"ORVLRS": b"100", "ORVLPOP3S": b"100", "ORVLIMAP4S": b"100"}
        wrong = "PLAIN " + base64.b64encode(b"\0demo@demo.test\0not-the-password").decode()
        with smtplib.SMTP("127.0.0.1", demo.smtp_port, timeout=20) as s:
            s.ehlo("guesser.test")
            for _ in range(4):
                assert s.docmd("AUTH", wrong)[0] == 535
            assert s.docmd("AUTH", wrong)[0] == 535
            with pytest.raises((smtplib.SMTPServerDisconnected, ConnectionError)):
                s.noop()
        assert dropped_at_connect(demo.smtp_port)

        # POP3 counts on its own, with the same limit.
        client = poplib.POP3("127.0.0.1", demo.pop3_port, timeout=20)
        for attempt in range(5):
            client.user("demo@demo.test")
            with pytest.raises(poplib.error_proto):
                client.pass_("not-the-password")
        assert dropped_at_connect(demo.pop3_port)

        # IMAP4 too: the fifth failure ends the session and the address.
        client = imaplib.IMAP4("127.0.0.1", demo.imap_port, timeout=20)
        for attempt in range(4):
            with pytest.raises(imaplib.IMAP4.error):
                client.login("demo@demo.test", "not-the-password")
        with pytest.raises((imaplib.IMAP4.error, imaplib.IMAP4.abort, OSError)):
            client.login("demo@demo.test", "not-the-password")
        with pytest.raises((imaplib.IMAP4.abort, OSError)):
            client.noop()
        assert dropped_at_connect(demo.imap_port)
