"""UIDs as clients rely on them: the UIDPLUS codes (APPENDUID, COPYUID) and
UID EXPUNGE, and a folder whose UIDs run out, which must refuse new
messages rather than give a UID twice."""
import imaplib
import re

import pytest

from imap4_fixture import imap4_installation
from test_imap4_folders import drop, inbox_files, login, message

LAST_UID = 4294967295


def test_uidplus_codes_and_uid_expunge():
    with imap4_installation(settings={"POP3IsNotUsed": 1}) as p:
        drop(p, 1, 2, 3)
        with p.start():
            c = login(p)
            assert "UIDPLUS" in c.capabilities
            c.create("Kept")
            typ, data = c.append("Kept", None, None, message(9))
            assert typ == "OK", data
            validity = re.fullmatch(rb"\[APPENDUID (\d+) 1\] APPEND completed", data[0]).group(1)
            assert c.status("Kept", "(UIDVALIDITY)")[1][0].endswith(b"(UIDVALIDITY %s)" % validity)
            c.select("INBOX")
            heard = c.transcript("uid", "copy", "1,3", "Kept")
            assert heard.endswith(b" OK [COPYUID %s 1,3 2:3] COPY completed\r\n" % validity), heard
            # UID EXPUNGE removes only the deleted messages it names.
            c.store("1:3", "+FLAGS", "(\\Deleted)")
            typ, data = c.uid("expunge", "2")
            assert typ == "OK", data
            assert c.untagged_responses.get("EXPUNGE") == [b"2"]
            assert inbox_files(p) == ["0000000001-100100.MSG", "0000000003-100100.MSG"]
            c.heard = b""
            with pytest.raises(imaplib.IMAP4.error):
                c.uid("expunge", "x")
            assert c.heard.endswith(b" BAD EXPUNGE illegal argument\r\n"), c.heard
            c.logout()


def test_a_folder_that_used_its_last_uid_takes_no_more():
    with imap4_installation(settings={"POP3IsNotUsed": 1}) as p:
        inbox = p.mailbox("taro") / "INBOX"
        inbox.mkdir()
        (inbox / "0000000001-000010.MSG").write_bytes(message(1))
        (inbox / "uid").write_bytes(b"%d" % (LAST_UID - 1))
        with p.start():
            c = login(p)
            c.create("Other")
            for uid in (LAST_UID - 1, LAST_UID):
                typ, data = c.append("INBOX", None, None, message(uid))
                assert typ == "OK" and data[0].startswith(b"[APPENDUID") and b" %d]" % uid in data[0], data
            typ, data = c.append("INBOX", None, None, message(0))
            assert typ == "NO" and data[0].startswith(b"[LIMIT] APPEND failed"), data
            c.append("Other", None, None, message(7))
            c.select("Other")
            typ, data = c.copy("1", "INBOX")
            assert typ == "NO" and data[0].startswith(b"[LIMIT] COPY failed"), data
            # The drop waits for the merge rather than take a UID given before.
            drop(p, 5)
            typ, data = c.select("INBOX")
            assert data == [b"3"], data
            assert c.untagged_responses.get("UIDNEXT") == [b"%d" % LAST_UID]
            assert list(p.mailbox("taro").glob("B*.MSG")), "the dropped message left the drop"
            c.logout()
        names = inbox_files(p)
        uids = [int(n[:10]) for n in names]
        assert sorted(uids) == [1, LAST_UID - 1, LAST_UID], names


def test_duplicate_uids_are_renumbered_at_select():
    with imap4_installation() as p:
        inbox = p.mailbox("taro") / "INBOX"
        inbox.mkdir()
        (inbox / "0000000005-000010.MSG").write_bytes(message(1))
        (inbox / "0000000005-100000.MSG").write_bytes(message(2))
        (inbox / "uid").write_bytes(b"6")
        with p.start():
            c = login(p)
            typ, data = c.select("INBOX")
            assert data == [b"2"], data
            typ, data = c.fetch("1:*", "(UID BODY.PEEK[TEXT])")
            uids = sorted(int(re.search(rb"UID (\d+)", d[0]).group(1)) for d in data if isinstance(d, tuple))
            assert uids == [5, 6], data
            c.logout()
        assert inbox_files(p) == ["0000000005-000010.MSG", "0000000006-100000.MSG"]
        assert (inbox / "uid").read_bytes() == b"7"
