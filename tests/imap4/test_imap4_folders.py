"""The folder commands over real connections: python's imaplib (its bytes
recorded as they arrive) against orvlimap4s, with mail put into the POP3
drop of the mailbox root as the delivery agent leaves it, in copy and in
move mode; hostile folder names; a restart; and SIGKILL at named steps of
the merge, the uid file and EXPUNGE."""
import hashlib
import imaplib
import os
import re
import subprocess

import pytest

from imap4_fixture import DOMAIN, imap4_installation
from orvel_fixture import wait_until

USER = "taro@" + DOMAIN
PASSWORD = "secret"
FLAGS = (b"* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft $Forwarded)\r\n"
         b"* OK [PERMANENTFLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft $Forwarded)] "
         b"Limited\r\n")


class Recording(imaplib.IMAP4):
    """imaplib with every line it reads kept, byte for byte."""

    def __init__(self, port):
        self.heard = b""
        super().__init__("127.0.0.1", port, timeout=30)

    def readline(self):
        line = super().readline()
        self.heard += line
        return line

    def transcript(self, call, *args):
        """The bytes the server sent for one imaplib call."""
        self.heard = b""
        getattr(self, call)(*args)
        return self.heard


def message(n):
    return ("Subject: message %d\r\n\r\nbody %d\r\n" % (n, n)).encode()


def drop(p, *numbers):
    """Puts messages into the POP3 drop as the delivery agent does: written
    under a temporary name, then renamed into place."""
    root = p.mailbox("taro")
    for n in numbers:
        tmp = root / (".~tmp-test%d" % n)
        tmp.write_bytes(message(n))
        os.rename(tmp, root / ("B%010d.MSG" % n))


def inbox_files(p):
    return sorted(f.name for f in (p.mailbox("taro") / "INBOX").iterdir()
                  if re.fullmatch(r"\d{10}-\d{6}\.MSG", f.name))


def tree_hash(root):
    digest = hashlib.sha256()
    for folder, dirs, files in sorted(os.walk(root)):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            digest.update(path.encode() + b"\0")
            with open(path, "rb") as f:
                digest.update(f.read())
    return digest.hexdigest()


def login(p):
    c = Recording(p.port)
    c.login(USER, PASSWORD)
    return c


def test_select_status_expunge_transcripts_and_copy_mode():
    with imap4_installation() as p:
        drop(p, 1, 2, 3)
        with p.start():
            c = login(p)
            heard = c.transcript("select", "INBOX")
            validity = re.search(rb"\[UIDVALIDITY (\d+)\]", heard).group(1)
            tag = heard.rsplit(b"\r\n", 2)[-2].split(b" ")[0]
            assert heard == (b"* 3 EXISTS\r\n* 3 RECENT\r\n"
                             b"* OK [UNSEEN 1] Message 1 is first unseen\r\n"
                             b"* OK [UIDVALIDITY " + validity + b"] UIDs valid\r\n"
                             b"* OK [UIDNEXT 4] Predicted next UID\r\n" + FLAGS +
                             tag + b" OK [READ-WRITE] SELECT completed\r\n"), heard
            # Copy mode: the drop stays for POP3 and is not copied again.
            assert inbox_files(p) == ["0000000001-100000.MSG", "0000000002-100000.MSG",
                                      "0000000003-100000.MSG"]
            assert len(list(p.mailbox("taro").glob("B*.MSG"))) == 3
            heard = c.transcript("noop")
            assert re.fullmatch(rb"\w+ OK NOOP completed\r\n", heard), heard
            # New mail shows at NOOP and at STATUS with ascending UIDs.
            drop(p, 4)
            heard = c.transcript("noop")
            assert re.fullmatch(rb"\* 4 EXISTS\r\n\* 4 RECENT\r\n\w+ OK NOOP completed\r\n",
                                heard), heard
            drop(p, 5)
            heard = c.transcript("status", "INBOX", "(UIDNEXT MESSAGES)")
            assert re.fullmatch(rb"\* STATUS INBOX \(MESSAGES 5 UIDNEXT 6\)\r\n"
                                rb"\w+ OK STATUS completed\r\n", heard), heard
            # EXAMINE: read-only, EXPUNGE refused.
            heard = c.transcript("select", "INBOX", True)
            assert heard.endswith(b" OK [READ-ONLY] EXAMINE completed\r\n"), heard
            assert c.expunge() == ("NO", [b"EXPUNGE refused: the folder is read-only"])
            # Messages marked Deleted (by renaming, as STORE does) leave at
            # EXPUNGE, numbered as the folder shrinks.
            c.select("INBOX")
            inbox = p.mailbox("taro") / "INBOX"
            for uid in (2, 4):
                os.rename(inbox / ("%010d-100000.MSG" % uid), inbox / ("%010d-100100.MSG" % uid))
            heard = c.transcript("expunge")
            assert re.fullmatch(rb"\* 2 EXPUNGE\r\n\* 3 EXPUNGE\r\n\* 3 RECENT\r\n"
                                rb"\w+ OK EXPUNGE completed\r\n", heard), heard
            assert inbox_files(p) == ["0000000001-100000.MSG", "0000000003-100000.MSG",
                                      "0000000005-100000.MSG"]
            heard = c.transcript("close")
            assert re.fullmatch(rb"\w+ OK CLOSE completed\r\n", heard), heard
            c.logout()


def test_hostile_names_change_nothing():
    with imap4_installation() as p:
        (p.mailbox("taro") / "apop.dat").write_bytes(b"pw\r\n")
        (p.mailbox("taro") / "INBOX").mkdir()
        (p.mailbox("hanako") / "INBOX").mkdir()
        with p.start():
            c = login(p)
            before = tree_hash(p.mail_root)
            for name in ["../x", "a/../..", "#shared/../", "uid", "$LockFile", "apop.dat",
                         "../hanako/INBOX", "INBOX/../../hanako/INBOX", '"INBOX/.."']:
                for call, args in (("select", (name,)), ("select", (name, True)),
                                   ("status", (name, "(MESSAGES)"))):
                    typ, data = getattr(c, call)(*args)
                    assert typ == "NO" and data == [b"No such mailbox"], (call, name, typ, data)
            assert tree_hash(p.mail_root) == before
            c.logout()


def test_move_mode_restart_keeps_uids_and_validity():
    with imap4_installation(settings={"POP3IsNotUsed": 1}) as p:
        drop(p, 1, 2)
        with p.start():
            c = login(p)
            c.select("INBOX")
            heard = c.transcript("status", "INBOX", "(UIDVALIDITY UIDNEXT)")
            first = re.search(rb"UIDVALIDITY (\d+)", heard).group(1)
            assert b"UIDNEXT 3" in heard
            c.logout()
        assert list(p.mailbox("taro").glob("B*.MSG")) == []
        drop(p, 3)
        with p.start():
            c = login(p)
            heard = c.transcript("select", "inbox")
            assert b"* 3 EXISTS\r\n" in heard
            assert b"[UIDVALIDITY " + first + b"]" in heard
            assert b"[UIDNEXT 4]" in heard
            c.logout()
        assert inbox_files(p) == ["0000000001-100000.MSG", "0000000002-100000.MSG",
                                  "0000000003-100000.MSG"]


@pytest.mark.parametrize("point,mode", [
    ("merge-after-reserve", {"POP3IsNotUsed": 1}),
    ("merge-file@2", {"POP3IsNotUsed": 1}),
    ("merge-after-copy@2", {}),
    ("uid-before-publish", {"POP3IsNotUsed": 1}),
    ("expunge-after-delete", {"POP3IsNotUsed": 1}),
])
def test_sigkill_loses_no_mail_and_reuses_no_uid(point, mode):
    with imap4_installation(settings=mode) as p:
        inbox = p.mailbox("taro") / "INBOX"
        inbox.mkdir()
        # Two messages already in INBOX, one of them marked Deleted, and
        # UIDs 3..4 given to messages since removed.
        (inbox / "0000000001-000010.MSG").write_bytes(message(101))
        (inbox / "0000000002-000110.MSG").write_bytes(message(102))
        (inbox / "uid").write_bytes(b"5")
        drop(p, 1, 2, 3)
        with p.start(ORVEL_CRASH_POINT=point) as svc:
            c = Recording(p.port)
            c.login(USER, PASSWORD)
            try:
                c.select("INBOX")
                c.expunge()
            except (imaplib.IMAP4.abort, OSError, EOFError):
                pass
            assert wait_until(lambda: not svc.running(), timeout=20), "no crash at " + point
        with p.start():
            c = login(p)
            c.select("INBOX")
            c.expunge()
            heard = c.transcript("status", "INBOX", "(MESSAGES UIDNEXT)")
            c.logout()
        bodies = sorted((inbox / f).read_bytes() for f in inbox_files(p))
        drop_left = sorted(f.read_bytes() for f in p.mailbox("taro").glob("B*.MSG"))
        wanted = [message(n) for n in (1, 2, 3)]
        # Every dropped message is in INBOX (copy mode: also still in the
        # drop); at worst twice, never lost. The one marked Deleted is gone.
        for body in wanted:
            assert body in bodies, (point, body)
        assert message(102) not in bodies
        assert message(101) in bodies
        if not mode:
            assert drop_left == wanted
        # No UID below the ones given before the crash was given again.
        uids = [int(f[:10]) for f in inbox_files(p)]
        assert len(set(uids)) == len(uids)
        assert all(u == 1 or u >= 5 for u in uids), uids
        next_uid = int(re.search(rb"UIDNEXT (\d+)", heard).group(1))
        assert next_uid > max(uids)


def test_folder_management_with_curl_and_imaplib():
    with imap4_installation() as p:
        (p.mailbox("taro") / "INBOX").mkdir()
        p.set_password_file("taro", PASSWORD)  # what curl's AUTHENTICATE checks
        with p.start():
            url = "imap://127.0.0.1:%d/" % p.port
            auth = ["--user", "%s:%s" % (USER, PASSWORD), "--login-options", "AUTH=PLAIN"]

            def curl(*args):
                r = subprocess.run(["curl", "-s", "-S", "--max-time", "30", *auth, *args],
                                   capture_output=True, timeout=60)
                assert r.returncode == 0, r.stderr
                return r.stdout

            assert curl("-X", "CREATE Work", url) == b""
            assert curl("-X", "CREATE Work/2026", url) == b""
            assert curl(url) == (b'* LIST () "/" "INBOX"\r\n* LIST () "/" "Work"\r\n'
                                 b'* LIST () "/" "Work/2026"\r\n')
            assert curl("-X", "RENAME Work/2026 Archive", url) == b""
            c = login(p)
            assert c.transcript("list", '""', "%") == (
                b'* LIST () "/" "Archive"\r\n* LIST () "/" "INBOX"\r\n* LIST () "/" "Work"\r\n' +
                c.heard.rsplit(b"\r\n", 2)[-2] + b"\r\n")
            # Made folders are subscribed by SUBSCRIBE only (RFC 3501).
            assert c.lsub('""', "*")[1] == [b'() "/" "INBOX"']
            assert c.subscribe("Archive")[0] == "OK"
            assert c.subscribe("Work")[0] == "OK"
            assert c.unsubscribe("Work")[0] == "OK"
            assert c.lsub('""', "*")[1] == [b'() "/" "Archive"', b'() "/" "INBOX"']
            assert c.delete("INBOX")[0] == "NO"
            assert c.delete("Work")[0] == "OK"
            c.logout()
        assert sorted(x.name for x in p.mailbox("taro").iterdir() if x.is_dir()) == [
            "Archive", "INBOX"]
