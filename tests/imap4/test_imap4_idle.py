"""IDLE and the updates between connections over real connections:
python's imaplib (its bytes recorded as they arrive) and openssl s_client
over implicit TLS idling on INBOX while other connections store flags and
expunge and mail arrives in the POP3 drop as the delivery agent leaves it;
and the folder list as mbsync and imaplib see it, "#shared/" included."""
import os
import select
import subprocess
import time

from imap4_fixture import SERVICE, imap4_installation
from test_imap4_folders import PASSWORD, USER, Recording, drop, login

# One look at the folder a second while idling.
FAST_POLLS = {"IDLELoop": 1}


def start_idle(c):
    tag = c._new_tag()
    c.send(tag + b" IDLE\r\n")
    assert c.readline() == b"+ idling\r\n"
    return tag


def done(c, tag):
    c.heard = b""
    c.send(b"DONE\r\n")
    assert c.readline() == tag + b" OK IDLE terminated\r\n", c.heard


def test_idle_sees_other_connections_and_new_mail_at_once():
    with imap4_installation(service=FAST_POLLS) as p:
        drop(p, 1, 2, 3)
        (p.mailbox("taro") / "Work").mkdir(parents=True)
        with p.start():
            idler, other, elsewhere = login(p), login(p), login(p)
            idler.select("INBOX")
            other.select("INBOX")
            elsewhere.select("Work")
            tag = start_idle(idler)
            # Another connection's STORE and EXPUNGE reach the idling one at
            # once.
            other.store("2", "+FLAGS.SILENT", "(\\Deleted)")
            assert idler.readline() == b"* 2 FETCH (FLAGS (\\Recent \\Deleted))\r\n"
            assert other.transcript("expunge").startswith(b"* 2 EXPUNGE\r\n* 2 RECENT\r\n")
            assert idler.readline() == b"* 2 EXPUNGE\r\n"
            assert idler.readline() == b"* 2 RECENT\r\n"
            # Mail dropped by the delivery agent shows at the next poll.
            drop(p, 4)
            assert idler.readline() == b"* 3 EXISTS\r\n"
            assert idler.readline() == b"* 3 RECENT\r\n"
            # Another connection's APPEND at once; that connection's own
            # view takes in the merged mail too.
            heard = other.transcript("append", "INBOX", None, None, b"Subject: x\r\n\r\nbody\r\n")
            assert b"\r\n* 4 EXISTS\r\n* 4 RECENT\r\n" in heard, heard
            assert idler.readline() == b"* 4 EXISTS\r\n"
            assert idler.readline() == b"* 4 RECENT\r\n"
            done(idler, tag)
            # The one on another folder hears nothing.
            assert elsewhere.transcript("noop").endswith(b" OK NOOP completed\r\n")
            assert b"* " not in elsewhere.heard
            # Numbers stay each connection's own: a message removed while
            # the idler is not idling shows there at its next NOOP.
            other.store("1", "+FLAGS.SILENT", "(\\Deleted)")
            assert other.transcript("expunge").startswith(b"* 1 EXPUNGE\r\n")
            heard = idler.transcript("noop")
            assert heard.startswith(b"* 1 EXPUNGE\r\n"), heard
            for c in (idler, other, elsewhere):
                c.logout()


def test_idle_by_hand_over_implicit_tls():
    with imap4_installation() as p:
        drop(p, 1, 2)
        with p.start():
            client = subprocess.Popen(
                ["openssl", "s_client", "-quiet", "-crlf", "-connect",
                 "127.0.0.1:%d" % p.tls_port],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            heard = b""

            def until(text):
                nonlocal heard
                deadline = time.monotonic() + 30
                while text not in heard:
                    ready, _, _ = select.select([client.stdout], [], [], 1)
                    if ready:
                        chunk = os.read(client.stdout.fileno(), 4096)
                        assert chunk, heard
                        heard += chunk
                    assert time.monotonic() < deadline, heard

            def send(line):
                client.stdin.write(line + b"\n")
                client.stdin.flush()

            try:
                until(b"* OK ")
                send(b"a LOGIN %s %s" % (USER.encode(), PASSWORD.encode()))
                until(b"a OK")
                send(b"b SELECT INBOX")
                until(b"b OK [READ-WRITE] SELECT completed\r\n")
                send(b"c IDLE")
                until(b"+ idling\r\n")
                other = login(p)
                other.select("INBOX")
                other.store("1", "+FLAGS.SILENT", "(\\Deleted)")
                other.expunge()
                until(b"* 1 EXPUNGE\r\n")
                send(b"DONE")
                until(b"c OK IDLE terminated\r\n")
                send(b"d LOGOUT")
                until(b"d OK LOGOUT completed\r\n")
                other.logout()
            finally:
                client.stdin.close()
                client.wait(timeout=30)


def test_folder_list_by_mbsync_and_shared_by_imaplib(tmp_path):
    with imap4_installation() as p:
        mailbox = p.mailbox("taro")
        for folder in ("INBOX", "Work", "Work/2026", "Work/&ZeVnLIqe-"):
            (mailbox / folder).mkdir(parents=True)
        shared = p.root / "shared"
        (shared / "team" / "plans").mkdir(parents=True)
        p.inst.set_service(SERVICE, "SharedRoot", str(shared))
        p.inst.write_settings(services=(SERVICE,))
        (mailbox / "$Shared").write_bytes(str(shared).encode() + b"\r\n")
        (tmp_path / "near").mkdir()
        config = tmp_path / "mbsyncrc"
        config.write_text(
            "IMAPAccount orvel\nHost 127.0.0.1\nPort %d\nUser %s\nPass %s\n"
            "SSLType None\nAuthMechs LOGIN\n\n"
            "IMAPStore far\nAccount orvel\n\n"
            "MaildirStore near\nPath %s/\nInbox %s/INBOX\n\n"
            "Channel orvel\nFar :far:\nNear :near:\nPatterns *\n"
            % (p.port, USER, PASSWORD, tmp_path / "near", tmp_path / "near"))
        with p.start():
            r = subprocess.run(["mbsync", "-c", str(config), "--list", "orvel"],
                               capture_output=True, timeout=60)
            assert r.returncode == 0, r.stderr
            listed = r.stdout.decode()
            assert sorted(listed.split()) == ["INBOX", "Work", "Work/&ZeVnLIqe-", "Work/2026"], listed
            c = login(p)
            heard = c.transcript("list", '""', '"#shared/*"')
            assert heard == (b'* LIST () "/" "#shared/team"\r\n'
                             b'* LIST () "/" "#shared/team/plans"\r\n' +
                             heard.rsplit(b"\r\n", 2)[-2] + b"\r\n"), heard
            assert heard.endswith(b" OK LIST completed\r\n")
            c.logout()


def test_a_second_idle_waits_for_the_first_then_fails():
    with imap4_installation(service=FAST_POLLS) as p:
        drop(p, 1)
        with p.start():
            c = login(p)
            c.select("INBOX")
            tag = start_idle(c)
            start = time.monotonic()
            c.heard = b""
            c.send(b"second IDLE\r\n")
            # The first IDLE is still in force while the second waits: its
            # updates go on.
            drop(p, 2)
            assert c.readline() == b"* 2 EXISTS\r\n", c.heard
            while not c.heard.endswith(b"second NO IDLE failure\r\n"):
                c.readline()
            assert 9 < time.monotonic() - start < 20
            done(c, tag)
            assert c.noop()[0] == "OK"
            c.logout()
