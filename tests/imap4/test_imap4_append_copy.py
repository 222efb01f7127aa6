"""APPEND and COPY over real connections: python's imaplib and curl against
orvlimap4s, a client that goes away in the middle of its message, and
SIGKILL at named steps of both commands."""
import imaplib
import re
import socket
import subprocess
import threading

import pytest

from imap4_fixture import DOMAIN, imap4_installation, tls_context
from orvel_fixture import wait_until

USER = "taro@" + DOMAIN
PASSWORD = "secret"
MESSAGE_NAME = re.compile(r"\d{10}-\d{6}\.MSG")


def message(n, size=0):
    text = "Subject: message %d\r\n\r\nbody %d\r\n" % (n, n)
    return (text + "x" * size + "\r\n" if size else text).encode()


def messages(folder):
    """{name: bytes} of the message files of a folder."""
    return {f.name: f.read_bytes() for f in folder.iterdir() if MESSAGE_NAME.fullmatch(f.name)}


def temporaries(folder):
    return [f.name for f in folder.iterdir() if f.name.startswith(".~tmp-")]


def uids(folder):
    return sorted(int(name[:10]) for name in messages(folder))


def login(p):
    c = imaplib.IMAP4("127.0.0.1", p.port, timeout=30)
    c.login(USER, PASSWORD)
    return c


def mailbox(p):
    root = p.mailbox("taro")
    for name in ("INBOX", "Sent"):
        (root / name).mkdir(exist_ok=True)
    return root


def test_imaplib_and_curl_append_and_copy():
    with imap4_installation() as p:
        root = mailbox(p)
        (root / "Sent" / "uid").write_bytes(b"20")
        p.set_password_file("taro", PASSWORD)  # what curl's AUTHENTICATE checks
        with p.start():
            c = login(p)
            date = imaplib.Time2Internaldate(1000000000)
            text = b"Subject: dots\r\n\r\n.one\r\n..two\r\n.\r\nend\r\n"
            typ, data = c.append("Sent", "(\\Seen \\Flagged)", date, text)
            # The new message's UID comes with the answer.
            assert typ == "OK" and re.fullmatch(rb"\[APPENDUID \d+ 20\] APPEND completed", data[0]), data
            typ, data = c.append("Nothere", None, None, b"x\r\n")
            assert typ == "NO" and data[0].startswith(b"[TRYCREATE]")
            assert c.create("Nothere")[0] == "OK"
            assert c.append("Nothere", None, None, b"x\r\n")[0] == "OK"

            # COPY from the selected folder; into it, EXISTS comes first.
            for n in (1, 2, 3):
                assert c.append("INBOX", "(\\Answered)" if n == 2 else None, None,
                                message(n))[0] == "OK"
            assert c.select("INBOX") == ("OK", [b"3"])
            # With the new UIDs beside the sources' (UIDPLUS).
            typ, data = c.copy("1:2", "Sent")
            assert typ == "OK" and re.fullmatch(rb"\[COPYUID \d+ 1:2 21:22\] COPY completed", data[0]), data
            typ, data = c.copy("3", "INBOX")
            assert typ == "OK" and re.fullmatch(rb"\[COPYUID \d+ 3 4\] COPY completed", data[0]), data
            assert c.response("EXISTS")[1][-1] == b"4"
            typ, data = c.copy("1", "Missing")
            assert typ == "NO" and data[0].startswith(b"[TRYCREATE]")
            with pytest.raises(imaplib.IMAP4.error, match="COPY illegal argument"):
                c.copy("9", "Sent")
            # UID COPY names messages by UID; UIDs that are not there name
            # nothing.
            assert c.uid("COPY", "2,4", "Sent")[0] == "OK"
            assert c.uid("COPY", "99", "Sent")[0] == "OK"
            c.logout()

            # curl sends the file as one literal and waits for the request.
            upload = p.root / "upload.eml"
            upload.write_bytes(message(9, 200000))
            r = subprocess.run(["curl", "-s", "-S", "--max-time", "30", "--user",
                                "%s:%s" % (USER, PASSWORD), "--login-options", "AUTH=PLAIN",
                                "-T", str(upload), "imap://127.0.0.1:%d/Sent" % p.port],
                               capture_output=True, timeout=60)
            assert r.returncode == 0, r.stderr

        sent = messages(root / "Sent")
        first = root / "Sent" / "0000000020-101010.MSG"
        assert sent[first.name] == b"Subject: dots\r\n\r\n..one\r\n...two\r\n..\r\nend\r\n"
        assert int(first.stat().st_mtime) == 1000000000
        assert sent["0000000021-100000.MSG"] == message(1)
        assert sent["0000000022-110000.MSG"] == message(2)
        assert sent["0000000023-110000.MSG"] == message(2)
        assert sent["0000000024-100000.MSG"] == message(3)
        # curl marks what it appends as seen.
        assert sent["0000000025-100010.MSG"] == message(9, 200000)
        assert (root / "Sent" / "uid").read_bytes() == b"26"
        assert uids(root / "INBOX") == [1, 2, 3, 4]
        assert messages(root / "Nothere") == {"0000000001-100000.MSG": b"x\r\n"}


def test_concurrent_appends_over_tls_get_distinct_uids():
    with imap4_installation() as p:
        root = mailbox(p)
        with p.start():
            errors = []

            def client(k):
                try:
                    c = imaplib.IMAP4_SSL("127.0.0.1", p.tls_port, ssl_context=tls_context(),
                                          timeout=60)
                    c.login(USER, PASSWORD)
                    for n in range(10):
                        body = message(100 * k + n, 30000 if n == 0 else 0)
                        assert c.append("INBOX", None, None, body)[0] == "OK"
                    c.logout()
                except Exception as e:  # reported by the main thread
                    errors.append(e)

            threads = [threading.Thread(target=client, args=(k,)) for k in range(4)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            assert not errors, errors
        inbox = messages(root / "INBOX")
        assert uids(root / "INBOX") == list(range(1, 41))
        assert sorted(inbox.values()) == sorted(message(100 * k + n, 30000 if n == 0 else 0)
                                                for k in range(4) for n in range(10))
        assert (root / "INBOX" / "uid").read_bytes() == b"41"


def test_client_gone_mid_literal_leaves_nothing():
    with imap4_installation() as p:
        root = mailbox(p)
        (root / "Sent" / "uid").write_bytes(b"5")
        with p.start():
            s = socket.create_connection(("127.0.0.1", p.port), timeout=20)
            f = s.makefile("rb")
            f.readline()
            s.sendall(b"a LOGIN %s %s\r\n" % (USER.encode(), PASSWORD.encode()))
            assert f.readline().startswith(b"a OK")
            s.sendall(b"b APPEND Sent {1000000}\r\n")
            assert f.readline() == b"+ Ready for literal data\r\n"
            s.sendall(b"y" * 300000)
            # Written while the client still sends: the data goes to disk,
            # not into memory.
            assert wait_until(lambda: temporaries(root / "Sent"), timeout=20)
            f.close()
            s.close()
            assert wait_until(lambda: not temporaries(root / "Sent"), timeout=20)
            c = login(p)
            assert c.append("Sent", None, None, message(1))[0] == "OK"
            c.logout()
        assert messages(root / "Sent") == {"0000000005-100000.MSG": message(1)}


@pytest.mark.parametrize("point", ["append-after-data", "append-after-reserve",
                                   "append-after-publish", "copy-after-reserve",
                                   "copy-after-message@2"])
def test_sigkill_leaves_no_partial_message_and_reuses_no_uid(point):
    with imap4_installation() as p:
        root = mailbox(p)
        sent = root / "Sent"
        for n in (1, 2, 3):
            (root / "INBOX" / ("%010d-000010.MSG" % n)).write_bytes(message(n, 50000))
        (root / "INBOX" / "uid").write_bytes(b"4")
        (sent / "uid").write_bytes(b"10")
        big = message(7, 300000)
        with p.start(ORVEL_CRASH_POINT=point) as svc:
            c = login(p)
            try:
                if point.startswith("append"):
                    c.append("Sent", None, None, big)
                else:
                    c.select("INBOX")
                    c.copy("1:3", "Sent")
            except (imaplib.IMAP4.abort, OSError, EOFError):
                pass
            assert wait_until(lambda: not svc.running(), timeout=20), "no crash at " + point
        given = int((sent / "uid").read_bytes())
        before = messages(sent)
        # Nothing partial was published: every message is whole.
        for body in before.values():
            assert body in (big, message(1, 50000), message(2, 50000), message(3, 50000))
        with p.start():
            c = login(p)
            c.select("Sent")  # the folder's recovery after the start
            c.select("INBOX")
            assert c.copy("1", "Sent")[0] == "OK"
            assert c.append("Sent", None, None, message(8))[0] == "OK"
            c.logout()
        after = messages(sent)
        assert not temporaries(sent)
        new = sorted(set(after) - set(before))
        assert len(new) == 2
        # The new messages take UIDs from where the uid file stood: none
        # given before the crash (or reserved for it) is given again.
        assert all(int(name[:10]) >= given for name in new), (new, given)
        assert len(set(uids(sent))) == len(after)


# What a power cut may leave of a uid file that APPEND and COPY no longer
# flush by itself (its name reaches the disk with the message's folder
# flush, its text may not): none, an empty one, one behind the messages.
@pytest.mark.parametrize("uid_file", [None, b"", b"3"])
def test_a_uid_file_behind_the_messages_gives_no_uid_again(uid_file):
    with imap4_installation() as p:
        root = mailbox(p)
        sent = root / "Sent"
        for n in range(1, 10):
            (sent / ("%010d-000010.MSG" % n)).write_bytes(message(n))
        (root / "INBOX" / "0000000001-000010.MSG").write_bytes(message(100))
        if uid_file is not None:
            (sent / "uid").write_bytes(uid_file)
        with p.start():
            c = login(p)
            typ, data = c.append("Sent", None, None, message(10))
            assert typ == "OK" and b"[APPENDUID " in data[0] and data[0].split()[2] == b"10]", data
            c.select("INBOX")
            assert c.copy("1", "Sent")[0] == "OK"
            c.logout()
        assert uids(sent) == list(range(1, 12))
        assert (sent / "uid").read_bytes() == b"12"
