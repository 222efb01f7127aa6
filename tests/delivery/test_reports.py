"""Delivery reports written by orvlds for local recipients that fail: each
form read back by python's email package (the multipart/report one fetched
with poplib through orvlpop3s), the null sender, the postmaster's copy, a
mailing list's refusal and a report about a report."""
import email
import email.policy
import pathlib
import poplib
import sys

import pytest

from delivery_fixture import agent_settings, wait_until

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "pop3"))
from pop3_fixture import DOMAIN, pop3_installation  # noqa: E402

BODY_LINES = 300
PLAIN, MIXED, REPORT = 0, 1, 2


def queue(inst, name, sender, recipients):
    """A stored message of more lines than a report quotes, one of them
    dot-stuffed: message file first, then its envelope."""
    incoming = inst.spool / "incoming"
    incoming.mkdir(parents=True, exist_ok=True)
    lines = ["Received: from client by mail.%s" % DOMAIN, "From: %s" % (sender or "<>"),
             "Subject: failing %s" % name, "", "..a line that began with a dot"]
    lines += ["body line %d" % n for n in range(BODY_LINES)] + ["."]
    (incoming / (name + ".MSG")).write_bytes(("\r\n".join(lines) + "\r\n").encode())
    envelope = ["Message-ID: <%s@mail.%s>" % (name, DOMAIN), "Return-path: %s" % sender]
    envelope += ["Recipient: %s" % r for r in recipients]
    (incoming / (name + ".RCP")).write_bytes(("\r\n".join(envelope) + "\r\n").encode())


def unstuffed(stored):
    """The message a stored file holds: without its "." line, leading dots
    undoubled."""
    lines = stored.split(b"\r\n")
    end = lines.index(b".")
    return b"\r\n".join(l[1:] if l.startswith(b".") else l for l in lines[:end]) + b"\r\n"


def parse(data):
    return email.message_from_bytes(data, policy=email.policy.default)


def mailbox(p, user):
    return sorted(p.mailbox(user).glob("*.MSG"))


def prepare(p, **agent):
    for user in ("taro", "postmaster"):
        p.mailbox(user)
    values = dict(Timeout=1, MailFaillogEnabled=1)
    values.update(agent)
    p.inst.set_settings("PostMaster", "postmaster")
    agent_settings(p.inst, **values)
    p.inst.write_settings(services=("ORVLPOP3S", "ORVLDS"))


def run_agent(p, done):
    """No kicks: the reports are taken by the time-out passes (every
    second), which a kick's pass would replace."""
    with p.inst.start("orvlds") as svc:
        assert svc.wait_for_output("-------------------\n")
        assert wait_until(done, timeout=30), svc.output()
        assert svc.stop() == 0


def quoted_lines(message):
    return message.as_bytes().decode().splitlines()


@pytest.mark.parametrize("form", [PLAIN, MIXED, REPORT])
def test_each_form_reads_as_mail(form):
    with pop3_installation(accounts=(("taro", "secret"), ("postmaster", "pm"))) as p:
        prepare(p, ReturnMailForm=form)
        queue(p.inst, "B0000000001", "taro@" + DOMAIN, ["nobody@" + DOMAIN])
        run_agent(p, lambda: mailbox(p, "taro"))
        [stored] = mailbox(p, "taro")

        if form == REPORT:
            # The sender reads it as any mail, through the POP3 server.
            with p.start():
                client = poplib.POP3("127.0.0.1", p.port, timeout=20)
                client.user("taro@" + DOMAIN)
                client.pass_("secret")
                assert client.stat()[0] == 1
                _, lines, _ = client.retr(1)
                client.quit()
            data = b"\r\n".join(lines) + b"\r\n"
            assert data == unstuffed(stored.read_bytes())
        else:
            data = unstuffed(stored.read_bytes())

        report = parse(data)
        assert report["Subject"] == "Delivery failure"
        assert report["To"] == "taro@" + DOMAIN
        assert report["From"].endswith("@" + DOMAIN)
        assert report["Message-Id"] != "<B0000000001@mail.%s>" % DOMAIN
        assert not report.defects
        # The report's own header lines only; a reader takes the MIME forms
        # by their Content-Type.
        assert report.keys() == ["Subject", "From", "To", "Date", "Message-Id"] + (
            [] if form == PLAIN else ["Content-Type"])

        if form == PLAIN:
            assert report.get_content_type() == "text/plain"
            text = report.get_content().splitlines()
            start = text.index("Your message reads (in part):") + 2
            assert text[start:start + 3] == ["Received: from client by mail.%s" % DOMAIN,
                                             "From: taro@%s" % DOMAIN, "Subject: failing B0000000001"]
            while text[-1] == "":
                text.pop()
            assert len(text) - start == 151
            assert "nobody@" + DOMAIN in text
            return

        parts = list(report.iter_parts())
        expected = ["text/plain", "message/rfc822"]
        if form == REPORT:
            expected.insert(1, "message/delivery-status")
            assert report.get_content_type() == "multipart/report"
            assert report.get_param("report-type") == "delivery-status"
        else:
            assert report.get_content_type() == "multipart/mixed"
        assert [part.get_content_type() for part in parts] == expected
        assert "nobody@" + DOMAIN in parts[0].get_content()

        original = parts[-1].get_payload()[0]
        assert original["Subject"] == "failing B0000000001"
        assert 151 >= len(quoted_lines(original)) > 140
        assert ".a line that began with a dot" in quoted_lines(original)

        if form == REPORT:
            per_message, per_recipient = parts[1].get_payload()
            assert per_message["Reporting-MTA"].startswith("dns; ")
            assert per_message["X-Orvel-Queue-ID"] == "B0000000001"
            assert per_recipient["Final-Recipient"] == "rfc822; nobody@" + DOMAIN
            assert per_recipient["Action"] == "failed"
            assert per_recipient["Status"] == "5.4.4"
            assert per_recipient["Diagnostic-Code"].startswith("X-Orvel; ")


def test_null_sender_postmaster_copy_list_refusal_and_report_about_report():
    with pop3_installation(accounts=(("taro", "secret"), ("postmaster", "pm"))) as p:
        list_key = "SOFTWARE\\TRALM\\ZEB\\Lists\\news@" + DOMAIN
        p.inst.set_value(list_key, "WhoCanSend", 3)
        p.inst.set_value(list_key, "Moderator", "boss@" + DOMAIN)
        p.inst.set_settings("LocalFailuresToPostmaster", 1)
        prepare(p, ReturnMailEnvelope=0)
        queue(p.inst, "B0000000001", "", ["nobody@" + DOMAIN])            # null sender
        queue(p.inst, "B0000000002-E001", "", ["gone@" + DOMAIN])         # a report that failed
        queue(p.inst, "B0000000003", "taro@" + DOMAIN, ["news@" + DOMAIN])  # refused by the list
        incoming = p.inst.spool / "incoming"

        def done():
            return (len(mailbox(p, "postmaster")) == 2 and mailbox(p, "taro")
                    and not any(incoming.iterdir()))
        run_agent(p, done)

        # The report about a report is only kept.
        assert sorted(f.name for f in (p.inst.spool / "dead").iterdir()) == ["B0000000002-E001.MSG"]

        [refusal] = mailbox(p, "taro")
        report = parse(unstuffed(refusal.read_bytes()))
        assert report["Subject"] == "Your message to the news mailing list"
        assert report["From"] == "news-request@" + DOMAIN
        status = report.get_payload()[1].get_payload()[1]
        assert status["Status"] == "5.2.4"
        assert "moderator" in report.get_payload()[0].get_content()

        copies = [parse(unstuffed(f.read_bytes())) for f in mailbox(p, "postmaster")]
        recipients = sorted(c.get_payload()[1].get_payload()[1]["Final-Recipient"] for c in copies)
        assert recipients == ["rfc822; news@" + DOMAIN, "rfc822; nobody@" + DOMAIN]
        # The copy about the null sender's message names no recipient of its own.
        null_copy = [c for c in copies if "nobody@" in c.get_payload()[1].get_payload()[1]["Final-Recipient"]]
        assert null_copy[0]["To"] is None
