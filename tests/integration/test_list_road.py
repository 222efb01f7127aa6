"""A mailing list end to end: smtplib into orvlrs, orvlds distributing the
list copy in two pieces to three local members (read back with poplib
through orvlpop3s) and two remote ones (an aiosmtpd peer reached through
gateway.dat), the list's archive, a command mail answered with its
journal, and a list without members bouncing to the sender."""
import poplib
import smtplib
import time
import uuid

import pytest

from road import DOMAIN, DemoInstallation, missing_programs
from orvel_fixture import free_port

REQUIRED = ("ORVLRS", "ORVLDS", "ORVLPOP3S")
pytestmark = pytest.mark.skipif(bool(missing_programs(*REQUIRED)),
                                reason="service programs not built: %s" % missing_programs(*REQUIRED))

USERS = {"alice": "alice-pw-3K1", "bob": "bob-pw-8L2", "carol": "carol-pw-5M3"}
REMOTE = ["x@far.test", "y@far.test"]

LISTS = r"""
REGEDIT4

[HKEY_LOCAL_MACHINE\SOFTWARE\TRALM\ZEB\Lists\news@demo.test]
"WhoCanSend"=dword:00000002
"MaxDivide"=dword:00000002
"ListSave"=dword:00000001
"ListSaveFolder"="%(archive)s/"

[HKEY_LOCAL_MACHINE\SOFTWARE\TRALM\ZEB\Lists\news@demo.test\Members\alice@demo.test]

[HKEY_LOCAL_MACHINE\SOFTWARE\TRALM\ZEB\Lists\news@demo.test\Members\bob@demo.test]

[HKEY_LOCAL_MACHINE\SOFTWARE\TRALM\ZEB\Lists\news@demo.test\Members\carol@demo.test]

[HKEY_LOCAL_MACHINE\SOFTWARE\TRALM\ZEB\Lists\news@demo.test\Members\x@far.test]

[HKEY_LOCAL_MACHINE\SOFTWARE\TRALM\ZEB\Lists\news@demo.test\Members\y@far.test]

[HKEY_LOCAL_MACHINE\SOFTWARE\TRALM\ZEB\Lists\quiet@demo.test]
"WhoCanSend"=dword:00000002

[HKEY_LOCAL_MACHINE\SOFTWARE\TRALM\ZEB\Lists\quiet@demo.test\Members]

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\ORVLDS\Parameters]
"Timeout"=dword:00000001
"""

LIST_LINES = [b"Sender: news-request@demo.test\r\n",
              b"Resent-From: news@demo.test\r\n",
              b"X-Unsub: To leave, send text 'LEAVE' to <news-request@demo.test>\r\n"]


@pytest.fixture(scope="module")
def road():
    pytest.importorskip("aiosmtpd")
    from smtp_peer import SmtpPeer
    port = free_port("127.0.0.2")
    with DemoInstallation() as demo, SmtpPeer("127.0.0.2", port) as peer:
        demo.quickstart()
        for user, password in USERS.items():
            demo.add_account(user, password)
        (demo.root / "archive").mkdir()
        demo.import_settings(LISTS % {"archive": demo.root / "archive"})
        (demo.bin / "gateway.dat").write_bytes(b"far.test,127.0.0.2:%d\r\n" % port)
        demo.restart()
        yield demo, peer


def pop3(demo, user):
    client = poplib.POP3("127.0.0.1", demo.pop3_port, timeout=30)
    try:
        client.user("%s@%s" % (user, DOMAIN))
        client.pass_(USERS[user])
        count, _ = client.stat()
        return [b"\r\n".join(client.retr(i + 1)[1]) + b"\r\n" for i in range(count)]
    finally:
        client.quit()


def send(demo, sender, recipient, data):
    client = smtplib.SMTP("127.0.0.1", demo.smtp_port, timeout=30)
    try:
        client.ehlo("client.test")
        assert client.sendmail(sender, [recipient], data) == {}
    finally:
        client.quit()


def wait_for(predicate, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.2)
    return predicate()


def with_token(messages, token):
    return [m for m in messages if token.encode() in m]


def test_every_member_gets_one_copy_and_the_archive_the_article(road):
    demo, peer = road
    token = uuid.uuid4().hex
    data = ("From: friend@outside.test\r\nTo: news@demo.test\r\nSubject: news %s\r\n"
            "Sender: forged@outside.test\r\n\r\nfirst\r\n.a dot line\r\nlast\r\n" % token).encode()
    send(demo, "friend@outside.test", "news@demo.test", data)

    for user in USERS:
        assert wait_for(lambda: with_token(pop3(demo, user), token)), "no copy for " + user
    assert wait_for(lambda: sum(len(m.recipients) for m in peer.messages if token.encode() in m.text) == 2)
    time.sleep(2)  # later passes bring no second copy

    for user in USERS:
        [copy] = with_token(pop3(demo, user), token)
        for line in LIST_LINES:
            assert line in copy, (user, copy)
        assert b"forged@outside.test" not in copy
        assert copy.endswith(b"\r\nfirst\r\n.a dot line\r\nlast\r\n")
    remote = [m for m in peer.messages if token.encode() in m.text]
    assert sorted(r.lower() for m in remote for r in m.recipients) == REMOTE
    for m in remote:
        assert all(line in m.text for line in LIST_LINES)

    index = (demo.root / "archive" / "index.tbl").read_text()
    [line] = [l for l in index.splitlines() if token in l]
    article = demo.root / "archive" / line.split(":")[0]
    assert token.encode() in article.read_bytes()


def test_a_command_mail_is_answered_with_its_journal(road):
    demo, _ = road
    data = ("From: carol@demo.test\r\nTo: news-request@demo.test\r\nSubject: commands\r\n\r\n"
            "help\r\nARTICLE index\r\nLEAVE\r\n").encode()
    before = len(pop3(demo, "carol"))
    send(demo, "carol@demo.test", "news-request@demo.test", data)
    assert wait_for(lambda: len(pop3(demo, "carol")) > before)
    [journal] = [m for m in pop3(demo, "carol") if b"Subject: Journal\r\n" in m]
    text = journal.decode()
    assert "From: news-request@demo.test\r\n" in text
    assert "Auto-Submitted: auto-replied\r\n" in text
    assert "Welcome to the ORVEL Mailing List Server at demo.test.\r\n" in text
    assert "> help\r\n\r\nThis mailing list processor understands the following commands:" in text
    assert "\r\n> ARTICLE index\r\n\r\nArticle index.\r\n no.1: news " in text
    assert "'carol@demo.test' has been a removed from the 'news@demo.test' mailing list.\r\n" in text


def test_a_list_without_members_bounces_to_the_sender(road):
    demo, _ = road
    before = len(pop3(demo, "alice"))
    send(demo, "alice@demo.test", "quiet@demo.test", b"Subject: to nobody\r\n\r\nhello\r\n")
    assert wait_for(lambda: len(pop3(demo, "alice")) > before)
    reports = [m for m in pop3(demo, "alice")
               if b"It wasn't possible to deliver to the list user" in m]
    assert len(reports) == 1, pop3(demo, "alice")[before:]
