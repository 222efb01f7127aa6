"""One message whose boundary is folded inside its quotes, on the whole
road: swaks hands it to orvlrs, whose content filter has a rule on the
header of the message attached as its second part; orvlds delivers it to
two mailboxes that forward it to an aiosmtpd peer, one whole and one
reduced to its first part (datadiscard). What the peer gets is compared
with what Python's email package reads from the bytes that were sent."""
import email
import email.policy
import pathlib
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "pylib"))
sys.path.insert(0, str(HERE.parent / "delivery"))
sys.path.insert(0, str(HERE))

from delivery_fixture import agent_settings, wait_until  # noqa: E402
from orvel_fixture import Installation, free_port  # noqa: E402
from test_mail_flow import Receiver, swaks  # noqa: E402

aiosmtpd = pytest.importorskip("aiosmtpd")
from smtp_peer import SmtpPeer  # noqa: E402

FOLDED = (b"From: sender@remote.test\r\n"
          b"To: taro@example.test, hanako@example.test\r\n"
          b"Subject: folded boundary\r\n"
          b"MIME-Version: 1.0\r\n"
          b"Content-Type: multipart/mixed; boundary=\"foo\r\n bar\"\r\n"
          b"\r\n"
          b"--foo bar\r\n"
          b"Content-Type: text/x-myown; charset=us-ascii\r\n"
          b"\r\n"
          b"hello\r\n"
          b"--foo bar\r\n"
          b"Content-Type: message/rfc822\r\n"
          b"\r\n"
          b"Subject: the attached message\r\n"
          b"From: inner@remote.test\r\n"
          b"\r\n"
          b"attached body\r\n"
          b"--foo bar--\r\n")

# The rule: the attached part's header, line after line, tags the Subject.
RULE = ("Virus:attached\r\nBody:\r\nContent-Type: message/rfc822\r\n\r\n"
        "Subject: the attached message\r\nBodyEnd:\r\nLevel:30\r\nTag:[part seen]\r\nVirusEnd:\r\n")


def parsed(data):
    return email.message_from_bytes(data, policy=email.policy.default)


def shape(message):
    """Each entity in walk order: its type, its boundary, and the body of
    an entity without parts."""
    out = []
    for part in message.walk():
        payload = part.get_payload()
        body = None if isinstance(payload, list) else part.get_payload(decode=True)
        out.append((part.get_content_type(), part.get_boundary(), body))
    return out


def test_the_filter_sees_the_part_and_the_forwards_keep_the_structure(tmp_path):
    sent = parsed(FOLDED)
    assert sent.get_boundary() == "foo bar"
    port = free_port("127.0.0.2")
    with Installation() as inst, SmtpPeer("127.0.0.2", port) as peer:
        inst.program_file("mail.dat", RULE)
        rx = Receiver(inst, service={"VirusCheck": 1})
        try:
            data = tmp_path / "folded.eml"
            data.write_bytes(FOLDED)
            replies = swaks(rx.port, "--from", "sender@remote.test", "--to",
                            "taro@example.test,hanako@example.test", "--data", str(data))
            assert replies[-2] == "250 2.0.0 Message received ok.", replies
        finally:
            rx.close()

        # The forwards: taro's reduced to the first part, hanako's whole.
        for user, extra in (("taro", b"datadiscard=yes\r\n"), ("hanako", b"")):
            box = inst.root / "mail" / user
            box.mkdir(parents=True, exist_ok=True)
            (box / "zeb.ctl").write_bytes(b"[autoforward]\r\nforwardto=%s@forward.test\r\n"
                                          b"forwardfrom=*\r\n" % user.encode() + extra)
        inst.program_file("gateway.dat", "forward.test,127.0.0.2:%d\n" % port)
        agent_settings(inst, Timeout=1, PortNo=port)
        with inst.start("orvlds") as agent:
            assert wait_until(lambda: len(peer.messages) == 2, timeout=30), agent.output()
            assert agent.stop() == 0

    forwards = {m.recipients[0]: m.text for m in peer.messages}
    whole = parsed(forwards["hanako@forward.test"])
    reduced = parsed(forwards["taro@forward.test"])

    # The filter saw the attached part's header: both copies are tagged.
    for copy in (whole, reduced):
        assert copy["Subject"].startswith("[part seen] ") and copy["Subject"].endswith(" folded boundary")

    # The whole forward has the structure of the message sent.
    assert shape(whole) == shape(sent)
    assert whole.get_boundary() == "foo bar"
    first, attached = sent.get_payload()
    assert shape(whole)[1] == ("text/x-myown", None, b"hello")
    assert attached.get_payload()[0]["Subject"] == "the attached message"

    # The reduced forward is the first part under the top header.
    assert reduced.get_content_type() == "text/x-myown"
    assert reduced.get_content_charset() == "us-ascii"
    assert first.get_payload(decode=True) == b"hello"
    assert reduced.get_payload(decode=True) == b"hello\r\n"  # ended by the "." line
    assert reduced["From"] == sent["From"] and "boundary=" not in str(reduced)
