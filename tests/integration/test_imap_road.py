"""IMAP4 on the mail road: mail sent with swaks and smtplib through orvlrs
and orvlds shows in the IMAP4 INBOX of orvlimap4s at SELECT, STATUS and
NOOP with ascending UIDs, in copy mode and in POP3's shared mode; 200
messages arriving while poplib and imaplib work on the mailbox each land
in INBOX once; a message that poplib deletes is reported by EXPUNGE at the
next NOOP; a restart keeps UIDVALIDITY and the UIDs; a client idling on
INBOX is told of mail that arrives."""
import imaplib
import poplib
import re
import subprocess
import threading

import pytest

from road import DOMAIN, DemoInstallation, missing_programs

REQUIRED = ("ORVLRS", "ORVLDS", "ORVLPOP3S", "ORVLIMAP4S")
pytestmark = pytest.mark.skipif(bool(missing_programs(*REQUIRED)),
                                reason="service programs not built: %s"
                                % missing_programs(*REQUIRED))

USERS = {"carol": "carol-pw-5T1", "dave": "dave-pw-3K8", "erin": "erin-pw-8Q2"}


@pytest.fixture(scope="module")
def demo():
    with DemoInstallation() as inst:
        inst.quickstart()
        for user, password in USERS.items():
            inst.add_account(user, password)
        # dave's POP3 server works in the IMAP4 INBOX.
        (inst.mailbox("dave") / "$sharepop3").write_bytes(b"")
        yield inst


def message(n):
    return ("From: sender@outside.test\r\nTo: someone@%s\r\nSubject: road %d\r\n"
            "Message-ID: <road-%d@outside.test>\r\n\r\nbody %d\r\n" % (DOMAIN, n, n, n)).encode()


def swaks(demo, user, data):
    r = subprocess.run(["swaks", "--server", "127.0.0.1:%d" % demo.smtp_port,
                        "--from", "sender@outside.test", "--to", "%s@%s" % (user, DOMAIN),
                        "--data", "-"], input=data, capture_output=True, timeout=60)
    assert r.returncode == 0, r.stdout.decode() + r.stderr.decode()


def imap(demo, user):
    c = imaplib.IMAP4("127.0.0.1", demo.imap_port, timeout=60)
    c.login("%s@%s" % (user, DOMAIN), USERS[user])
    return c


def pop3(demo, user):
    c = poplib.POP3("127.0.0.1", demo.pop3_port, timeout=60)
    c.user("%s@%s" % (user, DOMAIN))
    c.pass_(USERS[user])
    return c


def inbox_uids(demo, user):
    inbox = demo.mailbox(user) / "INBOX"
    return [int(f.name[:10]) for f in sorted(inbox.iterdir())
            if re.fullmatch(r"\d{10}-\d{6}\.MSG", f.name)]


def drop_count(demo, user):
    return len(demo.mailbox_files(user))


def test_copy_mode_mail_shows_at_select_status_and_noop(demo):
    swaks(demo, "carol", message(1))
    assert demo.wait_mailbox("carol", 1)
    c = imap(demo, "carol")
    typ, data = c.select("INBOX")
    assert (typ, data) == ("OK", [b"1"])
    validity = c.untagged_responses["UIDVALIDITY"][-1]
    swaks(demo, "carol", message(2))
    assert demo.wait_mailbox("carol", 2)
    typ, data = c.status("INBOX", "(MESSAGES UIDNEXT)")
    assert data == [b"INBOX (MESSAGES 2 UIDNEXT 3)"], data
    swaks(demo, "carol", message(3))
    assert demo.wait_mailbox("carol", 3)
    c.noop()
    assert c.untagged_responses["EXISTS"][-1] == b"3"
    # Copy mode: POP3 still sees all three in the drop.
    assert drop_count(demo, "carol") == 3
    assert inbox_uids(demo, "carol") == [1, 2, 3]
    c.logout()

    # A restart keeps the folder's UIDVALIDITY and UIDs.
    demo.restart()
    c = imap(demo, "carol")
    typ, data = c.select("INBOX")
    assert data == [b"3"]
    assert c.untagged_responses["UIDVALIDITY"][-1] == validity
    assert c.untagged_responses["UIDNEXT"][-1] == b"4"
    c.logout()
    assert inbox_uids(demo, "carol") == [1, 2, 3]


def test_shared_mode_under_load_each_message_lands_once(demo):
    total = 200
    errors = []

    def sender():
        try:
            client = demo.smtp()
            for n in range(1000, 1000 + total):
                client.sendmail("sender@outside.test", ["dave@" + DOMAIN], message(n))
            client.quit()
        except Exception as e:  # noqa: BLE001 - reported below
            errors.append(e)

    thread = threading.Thread(target=sender)
    thread.start()
    c = imap(demo, "dave")
    c.select("INBOX")
    seen = 0
    while thread.is_alive():
        # POP3 sessions (which move the drop into INBOX themselves) and
        # IMAP4 polls take turns with the arriving mail.
        p = pop3(demo, "dave")
        p.stat()
        p.quit()
        c.noop()
        exists = c.untagged_responses.pop("EXISTS", [])
        if exists:
            assert int(exists[-1]) >= seen
            seen = int(exists[-1])
    thread.join()
    assert not errors, errors
    assert demo.wait_queue_empty()
    c.noop()
    assert drop_count(demo, "dave") == 0
    typ, data = c.status("INBOX", "(MESSAGES)")
    assert data == [b"INBOX (MESSAGES %d)" % total], data
    uids = inbox_uids(demo, "dave")
    assert len(uids) == total and uids == sorted(set(uids))
    ids = set()
    inbox = demo.mailbox("dave") / "INBOX"
    for f in inbox.glob("*.MSG"):
        ids.add(re.search(rb"Message-ID: <road-(\d+)@", f.read_bytes()).group(1))
    assert len(ids) == total

    # A message poplib deletes leaves the IMAP4 view with EXPUNGE at the
    # next NOOP.
    c.select("INBOX")
    p = pop3(demo, "dave")
    p.dele(1)
    p.quit()
    c.noop()
    assert c.untagged_responses.get("EXPUNGE") == [b"1"]
    c.logout()


def test_idle_shows_mail_delivered_through_the_receiver(demo):
    c = imap(demo, "erin")
    c.select("INBOX")
    tag = c._new_tag()
    c.send(tag + b" IDLE\r\n")
    assert c.readline() == b"+ idling\r\n"
    swaks(demo, "erin", message(500))
    # The next look at INBOX (every IDLELoop seconds) merges it.
    assert c.readline() == b"* 1 EXISTS\r\n"
    assert c.readline() == b"* 1 RECENT\r\n"
    c.send(b"DONE\r\n")
    assert c.readline() == tag + b" OK IDLE terminated\r\n"
    c.logout()
