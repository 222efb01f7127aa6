"""SEARCH and UID SEARCH over real connections: python's imaplib on a
folder of Japanese mail (ISO-2022-JP, Shift-JIS, EUC-JP, quoted-printable
UTF-8, B- and Q-encoded subjects), every string given in each charset;
UID SEARCH against SEARCH; curl's custom UID SEARCH; and fetchmail, which
searches for the unseen messages that are not deleted and takes only
those."""
import base64
import imaplib
import os
import re
import subprocess
import threading

import pytest

from imap4_fixture import DOMAIN, Raw, imap4_installation

USER = "taro@" + DOMAIN
PASSWORD = "secret"


def b_word(text, charset, codec):
    return b"=?" + charset + b"?B?" + base64.b64encode(text.encode(codec)) + b"?="


def q_word(text, charset, codec):
    return b"=?" + charset + b"?Q?" + b"".join(b"=%02X" % b for b in text.encode(codec)) + b"?="


def qp(text):
    return b"".join(b"=%02X" % b if b > 0x7E or b == 0x3D else bytes([b]) for b in text.encode("utf-8"))


# UID, flag characters, message text. UIDs leave gaps, so that numbers and
# UIDs differ.
FOLDER = [
    (3, "100000", b"From: " + b_word("山田", b"ISO-2022-JP", "iso2022_jp") + b" <yamada@example.test>\r\n"
                  b"Subject: " + b_word("日本語の件名", b"ISO-2022-JP", "iso2022_jp") + b"\r\n"
                  b"Date: Thu, 02 Jul 2026 10:00:00 +0900\r\n"
                  b"Content-Type: text/plain; charset=ISO-2022-JP\r\n\r\n"
                  + "こんにちは、世界。\r\n".encode("iso2022_jp") + b"..\r\n"),
    (5, "000010", b"Subject: " + b_word("会議の案内", b"Shift_JIS", "shift_jis") + b"\r\n"
                  b"Content-Type: text/plain; charset=Shift_JIS\r\n\r\n"
                  + "会議は明日です。ソフト表示\r\n".encode("shift_jis")),
    (8, "000000", b"Subject: " + q_word("日本語テスト", b"EUC-JP", "euc_jp") + b"\r\n"
                  b"Content-Type: text/plain; charset=EUC-JP\r\n\r\n"
                  + "東京タワーへ行く\r\n".encode("euc_jp")),
    (13, "000110", b"Subject: " + b_word("日本の天気", b"UTF-8", "utf-8") + b"\r\n"
                   b"Content-Type: text/plain; charset=UTF-8\r\n"
                   b"Content-Transfer-Encoding: quoted-printable\r\n\r\n"
                   + qp("今日の日本の天気は晴れ") + b"\r\n"),
    (15, "001010", b"Subject: Hello World\r\nTo: team@example.test\r\n\r\nThe Quick Brown Fox\r\n"),
    (21, "100000", b"Subject: plain ascii\r\nCC: boss@example.test\r\n\r\nnothing japanese\r\n"),
]
UIDS = [uid for uid, _, _ in FOLDER]


def stored(text):
    lines = text.split(b"\r\n")
    return b"\r\n".join(b"." + l if l.startswith(b".") else l for l in lines) + b".\r\n"


def put_folder(p):
    inbox = p.mailbox("taro") / "INBOX"
    inbox.mkdir()
    for uid, flags, text in FOLDER:
        (inbox / ("%010d-%s.MSG" % (uid, flags))).write_bytes(stored(text))
    return inbox


def login(p):
    c = imaplib.IMAP4("127.0.0.1", p.port, timeout=30)
    c.login(USER, PASSWORD)
    return c


def numbers(data):
    assert len(data) == 1, data
    return [int(n) for n in data[0].split()]


def search(c, charset, criteria, string=None, uid=False):
    """The numbers SEARCH (or UID SEARCH) answers; `string`, when given,
    goes as a literal after the criteria."""
    c.literal = string
    args = (["CHARSET", charset] if charset else []) + criteria.split()
    if uid:
        typ, data = c.uid("SEARCH", *args)
    else:
        typ, data = c._simple_command("SEARCH", *args)
        if typ == "OK":
            typ, data = c._untagged_response(typ, data, "SEARCH")
    assert typ == "OK", (criteria, data)
    return numbers(data)


JAPANESE = [
    # key, string (UTF-8), sequence numbers found
    ("SUBJECT", "日本", [1, 3, 4]),
    ("SUBJECT", "件名", [1]),
    ("SUBJECT", "会議", [2]),
    ("SUBJECT", "テスト", [3]),
    ("FROM", "山田", [1]),
    ("BODY", "世界", [1]),
    ("BODY", "明日", [2]),
    ("BODY", "ソフト表示", [2]),
    ("BODY", "東京タワー", [3]),
    ("BODY", "天気は晴れ", [4]),
    ("TEXT", "会議", [2]),
    ("TEXT", "天気", [4]),
    ("TEXT", "大阪", []),
]
CODECS = [(None, "utf-8"), ("UTF-8", "utf-8"), ("SHIFT-JIS", "shift_jis"), ("Shift_JIS", "shift_jis"),
          ("EUC-JP", "euc_jp"), ("ISO-2022-JP", "iso2022_jp")]

PROGRAMS = [
    ("ALL", [1, 2, 3, 4, 5, 6]),
    ("UNSEEN NOT DELETED", [1, 3, 6]),
    ("NOT SEEN", [1, 3, 6]),
    ("RECENT", [1, 6]),
    ("OR SEEN FLAGGED DELETED", [4]),
    ("OR OR SEEN FLAGGED DELETED", [2, 4, 5]),
    ("(OR SEEN FLAGGED) (NOT 5)", [2, 4]),
    ("UID 5:13", [2, 3, 4]),
    ("2:4 NOT UID 8", [2, 4]),
    ("SUBJECT hello", [5]),
    ("TEXT QUICK", [5]),
    ("TO team", [5]),
    ("CC BOSS", [6]),
    ("HEADER content-transfer-encoding quoted", [4]),
    ("SENTON 2-Jul-2026", [1]),
    ("SENTSINCE 3-Jul-2026", []),
    ("BODY \"...\"", []),
    ("BODY \"..\"", [1]),
    ("SUBJECT nothing-like-this", []),
]


def test_japanese_folder_in_every_charset_and_uid_search_agrees():
    with imap4_installation() as p:
        put_folder(p)
        with p.start():
            c = login(p)
            c.select("INBOX")
            for key, text, found in JAPANESE:
                for charset, codec in CODECS:
                    got = search(c, charset, key, text.encode(codec))
                    assert got == found, (key, text, charset, got)
                    uids = search(c, charset, key, text.encode(codec), uid=True)
                    assert uids == [UIDS[n - 1] for n in found], (key, text, charset, uids)
            for program, found in PROGRAMS:
                assert search(c, None, program) == found, program
                assert search(c, None, program, uid=True) == [UIDS[n - 1] for n in found], program
            # UID SEARCH with a UID set; the search leaves flags as they were.
            assert search(c, None, "UID 1:8", uid=True) == [3, 5, 8]
            assert sorted(f.name for f in p.mailbox("taro").joinpath("INBOX").iterdir()
                          if f.name.endswith(".MSG")) == sorted("%010d-%s.MSG" % (u, f) for u, f, _ in FOLDER)
            c.logout()


def test_refusals_and_raw_forms():
    with imap4_installation() as p:
        put_folder(p)
        with p.start():
            r = Raw(p.port)
            r.line()
            assert b"a OK" in r.command(b"a LOGIN " + USER.encode() + b" " + PASSWORD.encode() + b"\r\n")
            # Only with a folder selected.
            assert r.command(b"b SEARCH ALL\r\n").endswith(b"b NO Command unrecognized: SEARCH\r\n")
            r.command(b"c SELECT INBOX\r\n")
            cases = [
                (b"d SEARCH CHARSET X-NONE TEXT x\r\n", rb"d NO \[BADCHARSET \([^)]*UTF-8[^)]*\)\] "),
                (b"e SEARCH FOO\r\n", rb"e BAD SEARCH illegal argument"),
                (b"f SEARCH (SEEN\r\n", rb"f BAD "),
                (b"g SEARCH SUBJECT\r\n", rb"g BAD "),
                (b"h SEARCH " + b"SEEN " * 100 + b"\r\n", rb"h NO Excessively complex SEARCH"),
                (b"i UID SEARCH\r\n", rb"i BAD illegal argument.\(SEARCH\)"),
                # No match: the line is there all the same.
                (b"j SEARCH SUBJECT zzz\r\n", rb"^\* SEARCH\r\nj OK SEARCH completed\r\n$"),
                # A UTF-8 string written into the command line as a quoted string.
                (b'k SEARCH SUBJECT "' + "日本の".encode() + b'"\r\n', rb"^\* SEARCH 4\r\nk OK SEARCH completed"),
                # An ISO-2022-JP string as a literal, escape sequences and all.
                (b"l SEARCH CHARSET ISO-2022-JP BODY {%d}\r\n" % len("世界".encode("iso2022_jp"))
                 + "世界".encode("iso2022_jp") + b"\r\n", rb"\* SEARCH 1\r\nl OK SEARCH completed"),
                (b"m UID SEARCH 1:* SUBJECT Hello\r\n", rb"^\* SEARCH 15\r\nm OK SEARCH completed"),
            ]
            for command, reply in cases:
                got = r.command(command, command.split(b" ", 1)[0])
                got = got.replace(b"+ Ready for additional command text\r\n", b"")
                assert re.search(reply, got), (command, got)
            r.command(b"z LOGOUT\r\n")


def test_curl_uid_search():
    with imap4_installation() as p:
        put_folder(p)
        p.set_password_file("taro", PASSWORD)
        with p.start():
            r = subprocess.run(["curl", "-s", "-S", "--max-time", "30", "--user", "%s:%s" % (USER, PASSWORD),
                                "imap://127.0.0.1:%d/INBOX" % p.port, "-X", "UID SEARCH OR SUBJECT hello UNSEEN"],
                               capture_output=True, timeout=60)
            assert r.returncode == 0, r.stderr
            assert r.stdout == b"* SEARCH 3 8 15 21\r\n", r.stdout


def test_fetchmail_takes_only_unseen_messages(tmp_path):
    with imap4_installation() as p:
        inbox = put_folder(p)
        p.set_password_file("taro", PASSWORD)
        rc = tmp_path / "fetchmailrc"
        rc.write_text("set no syslog\npoll 127.0.0.1 protocol IMAP port %d\n"
                      "  user \"%s\" password \"%s\" is root here\n  mda \"/bin/cat >> %s\"\n  keep\n"
                      % (p.port, USER, PASSWORD, tmp_path / "delivered"))
        rc.chmod(0o600)
        with p.start():
            env = dict(os.environ, HOME=str(tmp_path), FETCHMAILHOME=str(tmp_path))
            r = subprocess.run(["fetchmail", "-f", str(rc), "--nosslcertck", "-v"], env=env,
                               capture_output=True, timeout=120)
            assert r.returncode == 0, r.stdout + r.stderr
            # Its search for what is new (the words differ between versions).
            assert re.search(rb"IMAP> \w+ SEARCH UNSEEN (NOT DELETED|UNDELETED)\n", r.stdout), r.stdout
            delivered = (tmp_path / "delivered").read_bytes()
            subjects = re.findall(rb"^Subject: ([^\r\n]*)", delivered, re.M)
            wanted = [re.search(rb"^Subject: ([^\r\n]*)", t, re.M).group(1) for _, f, t in FOLDER
                      if f[4] == "0" and f[3] == "0"]
            assert subjects == wanted, delivered
            # The messages it took are seen now; nothing is left to take.
            names = sorted(f.name for f in inbox.iterdir() if f.name.endswith(".MSG"))
            assert all(n[15] == "1" for n in names if n[14] == "0"), names
            r = subprocess.run(["fetchmail", "-f", str(rc), "--nosslcertck", "-v"], env=env,
                               capture_output=True, timeout=120)
            assert r.returncode == 1, r.stdout + r.stderr


def test_messages_renamed_by_another_session_are_found_once():
    # Another session changes flags (renames files) all the time; each
    # search still sees every message exactly once.
    count = 200
    with imap4_installation() as p:
        inbox = p.mailbox("taro") / "INBOX"
        inbox.mkdir()
        for uid in range(1, count + 1):
            (inbox / ("%010d-000000.MSG" % uid)).write_bytes(stored(b"Subject: m%d\r\n\r\nbody\r\n" % uid))
        with p.start():
            searcher, storer = login(p), login(p)
            searcher.select("INBOX")
            storer.select("INBOX")
            stop = threading.Event()

            def toggle():
                while not stop.is_set():
                    storer.store("1:*", "+FLAGS.SILENT", "(\\Seen)")
                    storer.store("1:*", "-FLAGS.SILENT", "(\\Seen)")

            worker = threading.Thread(target=toggle)
            worker.start()
            try:
                for _ in range(15):
                    for program in ("ALL", "OR SEEN UNSEEN", "BODY body"):
                        typ, data = searcher.search(None, program)
                        assert typ == "OK" and numbers(data) == list(range(1, count + 1)), program
            finally:
                stop.set()
                worker.join()


# Address fields as RFC 5322 writes them: comments inside an address,
# quoted local parts, names, groups.
ADDRESSED = [
    b"From: <user-from (comment)@ (comment) domain.org>\r\nTo: \"john.q\"@example.org\r\n"
    b"Cc: \"Doe, John\" <j.doe@example.org>, k@example.org (Kay Kent)\r\nSubject: addresses\r\n\r\nbody\r\n",
    b"From: \"quoted name\" <\"a b\"@example.org>\r\nTo: undisclosed-recipients:;\r\n"
    b"Cc: team: m1@example.org, \"M 2\" <m2 (second) @example.org>;\r\nSubject: groups\r\n\r\nbody\r\n",
    b"From: plain@example.org\r\nBcc: hidden@example.org (Hidden)\r\nSubject: single\r\n\r\nbody\r\n",
]


@pytest.mark.parametrize("key,found", [
    # The address, whatever comments and needless quotes stand in it.
    ("FROM user-from@domain.org", [1]),
    ("FROM <user-from@domain.org>", [1]),
    ("TO john.q@example.org", [1]),
    ("CC m2@example.org", [2]),
    ("CC <m2@", [2]),
    ("FROM <plain@example.org>", [3]),
    ("BCC hidden@example.org", [3]),
    # The field as written still holds what it holds.
    ("TO \"\\\"john.q\\\"@example.org\"", [1]),
    ("FROM comment", [1]),
    ("CC \"Doe, John\"", [1]),
    ("CC \"Kay Kent\"", [1]),
    ("FROM \"\\\"a b\\\"@example.org\"", [2]),
    ("FROM \"quoted name\"", [2]),
    ("CC team", [2]),
    ("TO undisclosed", [2]),
    # A needed quote is no needless one; the other fields are not searched.
    ("FROM \"a b@example.org\"", []),
    ("TO user-from@domain.org", []),
    ("SUBJECT user-from@domain.org", []),
    ("HEADER FROM user-from@domain.org", []),
])
def test_addresses_match_in_their_plain_form(addressed, key, found):
    assert search(addressed, None, key) == found, key


@pytest.fixture(scope="module")
def addressed():
    with imap4_installation() as p:
        p.mailbox("taro")
        with p.start():
            c = login(p)
            for text in ADDRESSED:
                typ, _ = c.append("INBOX", None, None, text)
                assert typ == "OK"
            c.select("INBOX")
            yield c
            c.logout()


def test_envelope_addresses_lose_comments_and_quotes(addressed):
    typ, data = addressed.fetch("1:2", "(ENVELOPE)")
    assert typ == "OK", data
    assert b'((NIL NIL "user-from" "domain.org"))' in data[0]
    assert b'((NIL NIL "john.q" "example.org"))' in data[0]
    assert b'(("Doe, John" NIL "j.doe" "example.org")("Kay Kent" NIL "k" "example.org"))' in data[0]
    assert b'(("quoted name" NIL "a b" "example.org"))' in data[1]
    assert b'((NIL NIL "team" NIL)(NIL NIL "m1" "example.org")("M 2" NIL "m2" "example.org")(NIL NIL NIL NIL))' \
        in data[1]
