"""Folder names as standard clients send them: nested names whose parents do
not exist yet, names in modified UTF-7 (a Japanese one among them) through
every folder command, subscriptions as LSUB shows them, the delimiter line,
a trailing delimiter, and names no folder may bear. imaplib where a client
library is the point, raw sockets where the exact bytes are."""
import os
import re

import pytest

from imap4_fixture import DOMAIN, Raw, imap4_installation
from test_imap4_folders import Recording, drop, login, tree_hash

USER = "taro@" + DOMAIN
PASSWORD = "secret"
JAPANESE = "&ZeVnLIqe-"  # 日本語
UMLAUTS = "p&AOQA5A-"  # pää


def listed(c, pattern, command="list"):
    """The names a LIST or LSUB reply shows, with their attributes."""
    typ, data = getattr(c, command)('""', pattern)
    assert typ == "OK", data
    out = []
    for line in data:
        if line is None:
            continue
        m = re.fullmatch(rb'\(([^)]*)\) "/" "?(.*?)"?', line)
        assert m, line
        out.append((m.group(2).decode(), m.group(1).decode()))
    return sorted(out)


def raw_login(p):
    r = Raw(p.port)
    r.line()
    assert r.command(b"l LOGIN %s %s\r\n" % (USER.encode(), PASSWORD.encode())).startswith(b"l OK")
    return r


def test_nested_utf7_names_through_every_folder_command():
    with imap4_installation(settings={"POP3IsNotUsed": 1}) as p:
        drop(p, 1, 2)
        with p.start():
            c = login(p)
            # The superior folders are made with the name (RFC 3501 6.3.3).
            assert c.create("imaptest/" + UMLAUTS)[0] == "OK"
            assert c.create("Archive/2026/" + JAPANESE)[0] == "OK"
            assert listed(c, "*") == [
                ("Archive", ""), ("Archive/2026", ""), ("Archive/2026/" + JAPANESE, ""),
                ("INBOX", ""), ("imaptest", ""), ("imaptest/" + UMLAUTS, "")]
            assert listed(c, "%/%") == [("Archive/2026", ""), ("imaptest/" + UMLAUTS, "")]
            # The root names no folder.
            heard = c.transcript("list", '""', '""')
            assert heard.startswith(b'* LIST (\\Noselect) "/" ""\r\n'), heard
            mailbox = p.mailbox("taro")
            assert (mailbox / "Archive" / "2026" / JAPANESE).is_dir()

            target = "Archive/2026/" + JAPANESE
            heard = c.transcript("status", target, "(MESSAGES UIDNEXT)")
            assert b"(MESSAGES 0 UIDNEXT 1)" in heard, heard
            typ, data = c.append(target, "(\\Seen)", None, b"Subject: kept\r\n\r\nbody\r\n")
            assert typ == "OK" and re.match(rb"\[APPENDUID \d+ 1\]", data[0]), data
            c.select("INBOX")
            heard = c.transcript("copy", "1:2", target)
            assert re.search(rb"OK \[COPYUID \d+ 1:2 2:3\] COPY completed", heard), heard
            heard = c.transcript("select", target)
            assert b"* 3 EXISTS\r\n" in heard and b"[UIDNEXT 4]" in heard, heard

            # RENAME into a parent that does not exist yet takes its messages
            # along; the old name is gone.
            moved = "Moved/" + JAPANESE + "/" + UMLAUTS
            assert c.rename(target, moved)[0] == "OK"
            typ, data = c.status(moved, "(MESSAGES)")
            assert typ == "OK" and data[0].endswith(moved.encode() + b" (MESSAGES 3)"), data
            assert c.select(target)[0] == "NO"
            assert c.select(moved)[0] == "OK"
            # Made folders are not subscribed until SUBSCRIBE says so.
            assert listed(c, "*", "lsub") == [("INBOX", "")]
            assert c.subscribe(moved)[0] == "OK"
            assert listed(c, "Moved/%", "lsub") == [("Moved/" + JAPANESE, "\\Noselect")]
            assert listed(c, "*", "lsub") == [("INBOX", ""), (moved, "")]
            # DELETE with the delimiter behind the name, as clients send it.
            c.select("INBOX")
            assert c.delete(moved + "/")[0] == "OK"
            assert not (mailbox / "Moved" / JAPANESE / UMLAUTS).exists()
            c.logout()


def test_subscriptions_as_lsub_shows_them():
    with imap4_installation() as p:
        (p.mailbox("taro") / "INBOX").mkdir()
        with p.start():
            c = login(p)
            for name in ("imaptest/", "imaptest/test", "imaptest/test2/", "imaptest/test3/",
                         "imaptest/test2/test", "imaptest/test3/test3"):
                assert c.create(name)[0] == "OK", name
            for name in ("imaptest/test", "imaptest/test2/test", "imaptest/test3/test3"):
                assert c.subscribe(name)[0] == "OK", name
            # A "%" that stops above a subscribed folder shows the parent as
            # \Noselect; the subscribed folders below it are not shown.
            assert listed(c, "imaptest/%", "lsub") == [
                ("imaptest/test", ""), ("imaptest/test2", "\\Noselect"),
                ("imaptest/test3", "\\Noselect")]
            assert listed(c, "*test", "lsub") == [("imaptest/test", ""), ("imaptest/test2/test", "")]
            assert c.unsubscribe("imaptest/test")[0] == "OK"
            assert ("imaptest/test", "") not in listed(c, "imaptest/%", "lsub")
            assert c.unsubscribe("imaptest/test2/test")[0] == "OK"
            assert listed(c, "imaptest/*", "lsub") == [("imaptest/test3/test3", "")]
            assert c.unsubscribe("imaptest/test3/test3")[0] == "OK"
            assert listed(c, "imaptest/%", "lsub") == []
            # LIST still shows every folder.
            assert len(listed(c, "imaptest/*")) == 5
            c.logout()


# Names no folder may bear: the server's own files (a folder "$offimap4"
# would lock its owner out), forms that are no modified UTF-7, wildcards,
# raw 8-bit bytes and folder links.
REFUSED = [b"$offimap4", b"$OFFPOP3", b"$sharepop3", b"$Shared", b"uid", b"rid", b"imap.idx",
           b"imap.$dx", b"zeb.ctl", b"apop.dat", b"usetime.dat", b"INBOX/$LockFile", b"x.lnk",
           b"&", b"&Jjo", b"a&ZeVnLIqe", b"&2DQ-", b"&AGE-", b"&ZeV-", b"a*b", b"a%b",
           b"Work/\xe6\x97\xa5\xe6\x9c\xac", b"\xe6\x97\xa5"]


def test_refused_names_change_nothing_and_lock_nobody_out():
    with imap4_installation() as p:
        (p.mailbox("taro") / "INBOX").mkdir()
        (p.mailbox("taro") / "Work").mkdir()
        with p.start():
            r = raw_login(p)
            before = tree_hash(p.mail_root)
            for i, name in enumerate(REFUSED):
                literal = b"{%d}\r\n" % len(name)
                for command in (b"CREATE", b"RENAME Work"):
                    tag = b"n%d" % i
                    r.sock.sendall(tag + b" " + command + b" " + literal)
                    assert r.line() == b"+ Ready for additional command text\r\n"
                    reply = r.command(name + b"\r\n", tag)
                    assert re.match(rb"n\d+ NO ", reply), (command, name, reply)
            assert tree_hash(p.mail_root) == before
            r.close()
            # The owner's next login is not refused.
            c = login(p)
            assert c.select("INBOX")[0] == "OK"
            c.logout()


def test_a_trailing_delimiter_names_the_same_folder():
    with imap4_installation() as p:
        (p.mailbox("taro") / "INBOX").mkdir()
        with p.start():
            r = raw_login(p)
            assert r.command(b"a CREATE trail/\r\n") == b"a OK CREATE completed\r\n"
            assert r.command(b'b LIST "" tr*\r\n') == (b'* LIST () "/" "trail"\r\n'
                                                      b"b OK LIST completed\r\n")
            assert r.command(b"c STATUS trail/ (MESSAGES)\r\n") == (
                b"* STATUS trail/ (MESSAGES 0)\r\nc OK STATUS completed\r\n")
            assert r.command(b"d SELECT trail/\r\n").endswith(b"d OK [READ-WRITE] SELECT completed\r\n")
            assert r.command(b"e SUBSCRIBE trail/\r\n") == b"e OK SUBSCRIBE completed\r\n"
            assert r.command(b"f CREATE trail\r\n").startswith(b"f NO ")
            assert r.command(b"g DELETE trail/\r\n") == b"g OK DELETE successful\r\n"
            assert not (p.mailbox("taro") / "trail").exists()
            r.close()
