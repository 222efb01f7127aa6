"""orvlrs at the edges of a transaction: the SPF program run through its
contract (spfquery behind a small wrapper, a throw-away dnsmasq holding the
SPF records), carbon copies and the discard list, and a receiver killed in
the middle of its hand-off to the queue."""
import os
import pathlib
import smtplib
import sys
import time

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "pylib"))
sys.path.insert(0, str(HERE))

from dnsmasq import Dnsmasq  # noqa: E402
from orvel_fixture import Installation  # noqa: E402
from test_mail_flow import Receiver  # noqa: E402

WRAPPER = HERE / "mail_spf_wrapper.sh"


@pytest.fixture
def inst():
    with Installation() as installation:
        yield installation


def send(port, sender, recipients, text=b"Subject: t\r\n\r\nbody\r\n"):
    with smtplib.SMTP("127.0.0.1", port, timeout=20) as s:
        s.ehlo("client.test")
        code, reply = s.mail(sender)
        if code != 250:
            return code, reply
        for r in recipients:
            s.rcpt(r)
        return s.data(text)


@pytest.mark.skipif(not Dnsmasq.usable(), reason="needs root for dnsmasq on port 53")
def test_spf_program_refuses_a_failing_sender_and_gets_each_argument_whole(inst):
    log = inst.root / "spf-args.log"
    with Dnsmasq() as dns:
        dns.records.append("--txt-record=good.test,v=spf1 ip4:127.0.0.1 -all")
        dns.records.append("--txt-record=bad.test,v=spf1 ip4:192.0.2.1 -all")
        dns.start()
        inst.set_name_servers([dns.address, "127.0.0.99"])
        rx = Receiver(inst, service={"OnSPF": 1, "DomainAUTHSPF": str(WRAPPER)},
                      env={"SPF_ARGS_LOG": log})
        try:
            assert send(rx.port, "who@bad.test", ["taro@example.test"]) == (
                450, b"4.7.1 Sorry. mail from a valid IP or Domain address.(SPF_GRAY)")
            assert send(rx.port, "who@good.test", ["taro@example.test"])[0] == 250
        finally:
            rx.close()
    # "1": the receiver runs in "-debug" mode.
    assert log.read_text().split("\n")[:7] == [
        "[1]", "[@bad.test]", "[who@bad.test]", "[127.0.0.1]", "[%s]" % dns.address,
        "[127.0.0.99]", "[]"]
    assert rx.queued() == ["B0000000001.MSG", "B0000000001.RCP"]


def test_carbon_copies_and_the_discard_list(inst):
    rx = Receiver(inst, settings={"MailInCopy": ["archive@example.test", "*,3|hanako@example.test"],
                                  "MILTER": 1, "DISCARDMAIL": 1},
                  files={"discardmail.ini": "Spam@Junk.test\n"})
    try:
        assert send(rx.port, "a@remote.test", ["taro@example.test"])[0] == 250
        # With the null sender the "*" entry still copies, but the empty
        # sender is no recipient.
        assert send(rx.port, "", ["taro@example.test"])[0] == 250
        # A sender on the discard list is told "250" and nothing is queued.
        assert send(rx.port, "spam@junk.TEST", ["taro@example.test"]) == (
            250, b"2.0.0 Message received ok.")
    finally:
        rx.close()
    assert rx.queued() == ["B0000000001.MSG", "B0000000001.RCP",
                           "B0000000002.MSG", "B0000000002.RCP"]
    assert (rx.queue / "B0000000001.RCP").read_bytes().split(b"\r\n")[2:] == [
        b"Recipient: taro@example.test", b"Recipient: archive@example.test",
        b"Recipient: a@remote.test", b"Recipient: hanako@example.test", b""]
    assert (rx.queue / "B0000000002.RCP").read_bytes().split(b"\r\n")[1:] == [
        b"Return-path: ", b"Recipient: taro@example.test", b"Recipient: archive@example.test",
        b"Recipient: hanako@example.test", b""]
    assert rx.temp_files() == []


def test_backups_of_accepted_messages_only(inst):
    backup = inst.root / "backup"
    backup.mkdir()
    rx = Receiver(inst, service={"MailBackup": 1, "MailBackupDir": str(backup) + "/",
                                 "MailBackupExtension": "EML"},
                  settings={"RCPTMaximum": 5})
    hops = b"".join(b"Received: from h%d\r\n" % i for i in range(25))
    try:
        assert send(rx.port, "a@remote.test", ["taro@example.test"])[0] == 250
        assert send(rx.port, "a@remote.test", ["taro@example.test"], hops + b"\r\nx\r\n")[0] == 554
    finally:
        rx.close()
    assert sorted(p.name for p in backup.iterdir()) == ["0000000001.EML", "0000000001.RCP"]
    assert (backup / "0000000001.RCP").read_bytes().startswith(
        b"Message-ID: <B0000000001@localhost.example.test>\r\n")
    assert (backup / "0000000001.EML").read_bytes().endswith(b"body\r\n.\r\n")
    assert rx.temp_files() == []


def test_local_disk_faults_are_temporary_failures(inst):
    import shutil
    rx = Receiver(inst)
    local_error = (451, b"4.3.0 Requested action aborted: local error in processing.")
    try:
        # The queue folder is gone (a file stands in its place): the hand-off
        # fails and the client is told to try again, never "250".
        shutil.rmtree(rx.queue)
        rx.queue.write_text("not a folder")
        for _ in range(3):
            assert send(rx.port, "a@remote.test", ["taro@example.test"]) == local_error
        assert rx.temp_files() == []
        assert rx.agent.count == 0
        # The temp folder is gone: MAIL cannot create the envelope.
        temp = inst.spool / "temp"
        shutil.rmtree(temp)
        temp.write_text("not a folder")
        for _ in range(2):
            assert send(rx.port, "a@remote.test", ["taro@example.test"]) == local_error
    finally:
        rx.close()
    assert rx.log_lines("inlog") == []
    # The operator is warned, once for the interval, not once per message.
    events = (inst.root / "log" / "eventlog").read_text(errors="replace")
    assert events.count("Mail is refused: ") == 1, events
    assert "it cannot be written into the queue" in events


@pytest.mark.parametrize("point", ["handoff-after-message", "handoff-before-envelope",
                                   "handoff-after-envelope"])
def test_receiver_killed_during_the_hand_off(inst, point):
    # Two list pieces and an ordinary recipient make three queue entries.
    rx = Receiver(inst, env={"ORVEL_CRASH_POINT": point})
    text = b"Subject: crash\r\n\r\n" + b"line of the message\r\n" * 500
    try:
        with pytest.raises((smtplib.SMTPServerDisconnected, ConnectionError)):
            send(rx.port, "a@remote.test", ["taro@example.test", "hanako@example.test"], text)
        deadline = time.monotonic() + 10
        while rx.svc.running() and time.monotonic() < deadline:
            time.sleep(0.05)
        assert not rx.svc.running()
    finally:
        rx.close()
    names = rx.queued()
    # No envelope without its whole message; never a "250" for it.
    for name in names:
        if name.endswith(".RCP"):
            msg = (rx.queue / (name[:-4] + ".MSG")).read_bytes()
            assert msg.endswith(b"line of the message\r\n.\r\n")
    envelopes = [n for n in names if n.endswith(".RCP")]
    messages = [n for n in names if n.endswith(".MSG")]
    assert len(messages) == 1
    assert len(envelopes) == (1 if point == "handoff-after-envelope" else 0)
    assert rx.agent.count == 0

    # The next start takes back what the dead run half queued: the client
    # never got "250" for it and sends it again.
    with inst.start("orvlrs", ports=[rx.port]) as svc:
        assert rx.queued() == sorted(envelopes + [n[:-4] + ".MSG" for n in envelopes])
        assert rx.temp_files() == []
        assert not (rx.queue / "$LockFile").exists()
        assert send(rx.port, "a@remote.test", ["taro@example.test"], text)[0] == 250
        assert len([n for n in rx.queued() if n.endswith(".RCP")]) == len(envelopes) + 1
