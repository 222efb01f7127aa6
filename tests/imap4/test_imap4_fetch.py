"""FETCH, STORE and the UID prefix over real connections: python's imaplib
and curl against orvlimap4s, on a corpus of stored messages (plain, nested
multipart, message/rfc822, long lines, lines that begin with ".", no final
line end, scrambled); what the session trace keeps of FETCH; INTERNALDATE
in two zones; two sessions on one folder; and SIGKILL in the middle of a
STORE."""
import calendar
import imaplib
import os
import re
import subprocess
import time

import pytest

from imap4_fixture import DOMAIN, Raw, imap4_installation
from orvel_fixture import wait_until

USER = "taro@" + DOMAIN
PASSWORD = "secret"

PLAIN = (b"From: \"Doe, John\" <john@example.test>\r\n"
         b"To: a@example.test, \"B, (x)\" <b@example.test>, c@example.test\r\n"
         b"Subject: a folded\r\n subject\r\n"
         b"Date: Thu, 02 Jul 2026 10:00:00 +0200\r\n"
         b"Message-ID: <1@example.test>\r\n"
         b"\r\n"
         b"Hello\r\n")
PART1 = b"Content-Type: text/plain\r\n\r\n"
ALT = (b"Content-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n")
ALT_BODY = (b"--alt\r\nContent-Type: text/plain\r\n\r\nplain text\r\n"
            b"--alt\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n--alt--")
NESTED = (b"Subject: nested\r\nContent-Type: multipart/mixed; boundary=\"mix\"\r\n\r\n"
          b"--mix\r\n" + PART1 + b"first part\r\n"
          b"--mix\r\n" + ALT + ALT_BODY + b"\r\n"
          b"--mix--\r\n")
INNER = b"Subject: inner\r\nFrom: in@example.test\r\n\r\ninner body\r\n"
RFC822 = (b"Subject: carrier\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
          b"--b\r\n\r\nsee attached\r\n"
          b"--b\r\nContent-Type: message/rfc822\r\n\r\n" + INNER + b"\r\n--b--\r\n")
LONG = b"Subject: long\r\n\r\n" + b"x" * 1100 + b"\r\n" + b"y" * 300000 + b"\r\nend\r\n"
DOTS = b"Subject: dots\r\n.X-Dot: header\r\n\r\n.\r\n..two\r\n.one\r\nlast\r\n"
NO_END = b"Subject: no end\r\n\r\nline\r\nno line end"
SCRAMBLED = b"Subject: scrambled\r\n\r\nsecret body\r\n"

# The delivered texts, in UID order.
CORPUS = [PLAIN, NESTED, RFC822, LONG, DOTS, NO_END, SCRAMBLED]


def stored(text, end_line=True):
    """The stored form: dot-stuffed lines, the end line."""
    lines = text.split(b"\r\n")
    out = b"\r\n".join(b"." + l if l.startswith(b".") else l for l in lines)
    return out + (b".\r\n" if end_line and text.endswith(b"\r\n") else b"")


def scrambled(text, key=0xA7):
    return b"\xff" + bytes([key]) + bytes((b ^ key) for b in text).hex().encode()


def put_corpus(p):
    inbox = p.mailbox("taro") / "INBOX"
    inbox.mkdir()
    for uid, text in enumerate(CORPUS, 1):
        data = stored(text)
        if text is SCRAMBLED:
            data = scrambled(data)
        (inbox / ("%010d-100000.MSG" % uid)).write_bytes(data)
    return inbox


def files(inbox):
    return sorted(f.name for f in inbox.iterdir() if re.fullmatch(r"\d{10}-\d{6}\.MSG", f.name))


def login(p):
    c = imaplib.IMAP4("127.0.0.1", p.port, timeout=30)
    c.login(USER, PASSWORD)
    return c


def literals(data):
    """The literal octets of a fetch response, in order."""
    return [part[1] for part in data if isinstance(part, tuple)]


def fetch_one(c, number, item, uid=False):
    typ, data = (c.uid("FETCH", str(number), item) if uid else c.fetch(str(number), item))
    assert typ == "OK", (item, data)
    return data


def section(c, number, spec):
    data = fetch_one(c, number, "(BODY.PEEK[%s])" % spec)
    got = literals(data)
    if got:
        return got[0]
    assert re.search(rb'BODY\[[^\]]*\](<\d+>)? ""\)$', data[0]), data
    return b""


@pytest.mark.parametrize("bulk", [0, 1])
def test_corpus_texts_sections_and_envelope(bulk):
    # Held whole or read again for each item: the same octets.
    with imap4_installation(service={"BulkFetch": bulk}) as p:
        put_corpus(p)
        with p.start():
            c = login(p)
            c.select("INBOX")
            # Every message whole: the delivered text, its size the octets sent.
            typ, data = c.uid("FETCH", "1:*", "(RFC822.SIZE BODY.PEEK[])")
            assert typ == "OK"
            heads = [part[0] for part in data if isinstance(part, tuple)]
            assert literals(data) == CORPUS
            for head, text in zip(heads, CORPUS):
                assert int(re.search(rb"RFC822.SIZE (\d+)", head).group(1)) == len(text), head
                assert re.match(rb"\d+ \(UID \d+ RFC822.SIZE", head), head
            cases = [
                (1, "HEADER", PLAIN.split(b"\r\n\r\n")[0] + b"\r\n\r\n"),
                (1, "TEXT", b"Hello\r\n"),
                (1, "1", b"Hello\r\n"),
                (1, "2", b""),
                (1, "1.MIME", b""),
                (1, "HEADER.FIELDS (SUBJECT)", b"Subject: a folded\r\n subject\r\n\r\n"),
                (1, "HEADER.FIELDS (X-None)", b"\r\n"),
                (1, "HEADER.FIELDS (To)", b"To: a@example.test, \"B, (x)\" <b@example.test>, "
                                          b"c@example.test\r\n\r\n"),
                (1, "HEADER.FIELDS.NOT (From To Subject Date)", b"Message-ID: <1@example.test>\r\n\r\n"),
                (2, "1", b"first part"),
                (2, "1.MIME", PART1),
                (2, "2", ALT_BODY),
                (2, "2.MIME", ALT),
                (2, "2.1", b"plain text"),
                (2, "2.2", b"<p>html</p>"),
                (2, "2.2.MIME", b"Content-Type: text/html\r\n\r\n"),
                (2, "3", b""),
                (3, "2", INNER),
                (3, "2.HEADER", b"Subject: inner\r\nFrom: in@example.test\r\n\r\n"),
                (3, "2.TEXT", b"inner body\r\n"),
                (3, "2.1", b"inner body\r\n"),
                (3, "2.HEADER.FIELDS (FROM)", b"From: in@example.test\r\n\r\n"),
                (3, "1.HEADER", b""),
                (4, "1", LONG.split(b"\r\n\r\n", 1)[1]),
                (5, "TEXT", b".\r\n..two\r\n.one\r\nlast\r\n"),
                (5, "HEADER", b"Subject: dots\r\n.X-Dot: header\r\n\r\n"),
                (6, "TEXT", b"line\r\nno line end"),
                (7, "TEXT", b"secret body\r\n"),
            ]
            for number, spec, wanted in cases:
                assert section(c, number, spec) == wanted, (number, spec)
            # Partials: the octets from the origin, at most the count.
            for spec, wanted in [("]<0.10>", PLAIN[:10]), ("]<10.5>", PLAIN[10:15]),
                                 ("TEXT]<2.100>", b"llo\r\n"), ("]<5000000.10>", b"")]:
                data = fetch_one(c, 1, "(BODY.PEEK[%s)" % spec)
                origin = spec.split("<")[1].split(".")[0].encode()
                if wanted:
                    assert literals(data) == [wanted], (spec, data)
                    assert b"]<" + origin + b"> {" in data[0][0], data
                else:
                    assert data[0].endswith(b"]<" + origin + b'> "")'), data
            # ENVELOPE: a comma inside a quoted name does not split it.
            data = fetch_one(c, 1, "(ENVELOPE)")
            assert data[0] == (
                b'1 (ENVELOPE ("02 Jul 2026 10:00:00 +0200" "a folded subject" '
                b'(("Doe, John" NIL "john" "example.test")) (("Doe, John" NIL "john" "example.test")) '
                b'(("Doe, John" NIL "john" "example.test")) '
                b'((NIL NIL "a" "example.test")("B, (x)" NIL "b" "example.test")(NIL NIL "c" "example.test")) '
                b'NIL NIL NIL "<1@example.test>"))'), data
            # The macros, and words that are no item here.
            data = fetch_one(c, 2, "FAST")
            assert re.fullmatch(rb'2 \(FLAGS \(\\Recent\) INTERNALDATE "[^"]+" RFC822.SIZE \d+\)', data[0]), data
            data = fetch_one(c, 2, "ALL")
            assert re.match(rb'2 \(FLAGS \(\\Recent\) INTERNALDATE "[^"]+" RFC822.SIZE \d+ ENVELOPE \(', data[0])
            for bad in ["(BODY.PEEK)", "(BODYSTRUCTURE[1])", "(FLAGS XYZZY)", "(BODY[1.)", "(BODY[]<0.0>)", "(FLAGS"]:
                with pytest.raises(imaplib.IMAP4.error):
                    c.fetch("1", bad)
            with pytest.raises(imaplib.IMAP4.error):
                c.fetch("99", "(FLAGS)")
            # Nothing was marked: every fetch peeked.
            assert all(name.endswith("-100000.MSG") for name in files(p.mailbox("taro") / "INBOX"))
            c.logout()


def test_body_without_peek_marks_seen_except_read_only():
    with imap4_installation() as p:
        inbox = put_corpus(p)
        with p.start():
            c = login(p)
            c.select("INBOX", readonly=True)
            fetch_one(c, 1, "(BODY[])")
            fetch_one(c, 2, "(RFC822)")
            assert files(inbox)[0].endswith("-100000.MSG")
            typ, data = c.store("1", "+FLAGS", "(\\Seen)")
            assert typ == "NO", data
            c.select("INBOX")
            data = fetch_one(c, 1, "(BODY[1])")
            # The change is told with the data; the name holds it.
            assert data[-1] == b" FLAGS (\\Seen))", data
            data = fetch_one(c, 2, "(FLAGS RFC822.TEXT)")
            assert data[0][0].startswith(b"2 (FLAGS (\\Seen) RFC822.TEXT {"), data
            data = fetch_one(c, 3, "(RFC822.HEADER)")
            assert files(inbox)[:3] == ["0000000001-000010.MSG", "0000000002-000010.MSG",
                                        "0000000003-100000.MSG"]
            # The scrambled file was read in memory: no decoded copy beside it.
            fetch_one(c, 7, "(BODY[])")
            assert files(inbox)[6] == "0000000007-000010.MSG"
            assert sorted(f.name for f in inbox.iterdir() if "ENC" in f.name.upper()) == []
            c.logout()


def responses_without_octets(r, tag):
    """The lines up to the tagged reply of `tag` as the session trace should
    show them (each literal's announcement kept, its octets left out), and
    the literals' octets in order."""
    shown, octets, current = [], [], b""
    while True:
        line = r.line()
        assert line.endswith(b"\r\n"), (shown, line)
        current += line[:-2]
        m = re.search(rb"\{(\d+)\}\r\n$", line)
        if m:
            n = int(m.group(1))
            while len(r.buffer) < n:
                chunk = r.sock.recv(65536)
                assert chunk
                r.buffer += chunk
            octets.append(r.buffer[:n])
            r.buffer = r.buffer[n:]
            continue
        shown.append(current.decode("latin-1"))
        current = b""
        if line.startswith(tag + b" "):
            return shown, octets


def test_fetch_responses_are_traced_without_message_octets():
    with imap4_installation() as p:
        put_corpus(p)
        with p.start():
            r = Raw(p.port, timeout=30)
            r.line()
            assert r.command(b"a LOGIN %s %s\r\n" % (USER.encode(), PASSWORD.encode())) \
                .endswith(b"a OK LOGIN completed\r\n")
            r.command(b"b SELECT INBOX\r\n")
            # Whole messages (one of them larger than a queued block), a
            # header selection, a partial, a missing part, and a body
            # fetched without PEEK, whose new flags follow its literal.
            r.sock.sendall(b"c UID FETCH 1:* (FLAGS RFC822.SIZE BODY.PEEK[] "
                           b"BODY.PEEK[HEADER.FIELDS (Subject)] BODY.PEEK[1]<0.4> "
                           b"BODY.PEEK[9])\r\n")
            fetched, octets = responses_without_octets(r, b"c")
            assert octets[0::3] == CORPUS
            r.sock.sendall(b"d FETCH 2 (BODY[TEXT])\r\n")
            marked, _ = responses_without_octets(r, b"d")
            assert re.fullmatch(r"\* 2 FETCH \(BODY\[TEXT\] \{\d+\} FLAGS \(\\Seen\)\)",
                                marked[0]), marked
            r.close()
            # The tagged reply is traced once sent, so maybe after it arrived.
            assert wait_until(lambda: marked[-1] in p.trace_text())
            trace = p.trace_text()
        # A trace record's first line carries time and session; the lines
        # sent with it follow on lines of their own.
        lines = [re.sub(r"^\[[^\]]*\], [0-9a-f]{8}, ", "", l.rstrip("\r"))
                 for l in trace.split("\n")]
        # Every line sent is a trace line, literals announced but empty.
        for line in fetched + marked:
            assert line in lines, (line, lines[-30:])
        assert len(fetched) == len(CORPUS) + 1
        for octets_only in ("Hello", "plain text", "inner body", "secret body", "no line end",
                            "Subject: carrier", "x" * 40, "y" * 40):
            assert octets_only not in trace


def test_a_long_fetch_is_traced_whole():
    # Far more response lines than one trace record takes.
    with imap4_installation() as p:
        inbox = p.mailbox("taro") / "INBOX"
        inbox.mkdir()
        for uid in range(1, 2001):
            (inbox / ("%010d-100000.MSG" % uid)).write_bytes(
                b"Subject: n%d\r\n\r\nbody %d\r\n" % (uid, uid))
        with p.start():
            r = Raw(p.port, timeout=30)
            r.line()
            r.command(b"a LOGIN %s %s\r\n" % (USER.encode(), PASSWORD.encode()))
            r.command(b"b SELECT INBOX\r\n")
            r.sock.sendall(b"c FETCH 1:* (UID FLAGS BODY.PEEK[TEXT])\r\n")
            fetched, octets = responses_without_octets(r, b"c")
            assert len(octets) == 2000
            r.close()
            assert wait_until(lambda: fetched[-1] in p.trace_text())
            trace = p.trace_text()
        lines = [re.sub(r"^\[[^\]]*\], [0-9a-f]{8}, ", "", l.rstrip("\r"))
                 for l in trace.split("\n")]
        responses = [l for l in lines if re.match(r"\* \d+ FETCH ", l)]
        assert responses == fetched[:-1]
        assert "body 7" not in trace


@pytest.mark.parametrize("zone,shown", [("UTC", "15-Jul-2026 12:00:00 +0000"),
                                        ("Europe/Berlin", "15-Jul-2026 14:00:00 +0200")])
def test_internaldate_in_the_zone_of_the_moment(zone, shown):
    with imap4_installation() as p:
        inbox = put_corpus(p)
        moment = calendar.timegm((2026, 7, 15, 12, 0, 0))
        os.utime(inbox / "0000000001-100000.MSG", (moment, moment))
        with p.start(TZ=zone):
            c = login(p)
            c.select("INBOX")
            data = fetch_one(c, 1, "(INTERNALDATE)")
            assert data[0] == b'1 (INTERNALDATE "' + shown.encode() + b'")', data
            assert time.mktime(imaplib.Internaldate2tuple(data[0])) == moment
            c.logout()


def test_store_flags_uid_prefix_and_two_sessions():
    with imap4_installation() as p:
        inbox = put_corpus(p)
        (inbox / "0000000002-120000.MSG").write_bytes(b"x")  # not the corpus: flags only
        (inbox / "0000000002-100000.MSG").unlink()
        (inbox / "0000000003-130000.MSG").write_bytes(b"x")
        (inbox / "0000000003-100000.MSG").unlink()
        with p.start():
            c = login(p)
            c.select("INBOX")
            steps = [
                # (command, arguments, untagged reply, file name after)
                ("1", "FLAGS (\\Flagged)", b"1 (FLAGS (\\Recent \\Flagged) UID 1)", "0000000001-101000.MSG"),
                ("1", "FLAGS (\\Seen $Junk)", b"1 (FLAGS (\\Recent \\Seen) UID 1)", "0000000001-100010.MSG"),
                ("2", "+FLAGS (\\Answered)",
                 b"2 (FLAGS (\\Recent \\Answered $Forwarded) UID 2)", "0000000002-130000.MSG"),
                ("3", "-FLAGS (\\Answered)", b"3 (FLAGS (\\Recent $Forwarded) UID 3)", "0000000003-120000.MSG"),
                ("2", "-FLAGS ($Forwarded \\Recent)", b"2 (FLAGS (\\Answered) UID 2)", "0000000002-010000.MSG"),
                ("4", "+FLAGS \\Deleted \\Draft", b"4 (FLAGS (\\Recent \\Deleted \\Draft) UID 4)",
                 "0000000004-100101.MSG"),
            ]
            for number, args, untagged, name in steps:
                typ, data = c.store(number, *args.split(" ", 1))
                assert typ == "OK" and data == [untagged], (args, data)
                assert name in files(inbox), (args, files(inbox))
            typ, data = c.store("5:6", "+FLAGS.SILENT", "(\\Deleted)")
            assert typ == "OK" and data == [None], data
            assert "0000000005-100100.MSG" in files(inbox)
            typ, data = c.uid("STORE", "7", "+FLAGS", "(\\Seen)")
            assert data == [b"7 (FLAGS (\\Recent \\Seen) UID 7)"], data
            typ, data = c.uid("FETCH", "6:7", "(FLAGS)")
            assert data == [b"6 (UID 6 FLAGS (\\Recent \\Deleted))", b"7 (UID 7 FLAGS (\\Recent \\Seen))"], data
            for bad in [("STORE", "1 +FLAGS"), ("STORE", "1 BOGUS (\\Seen)"), ("UID", "XYZ 1"),
                        ("STORE", "99 +FLAGS (\\Seen)")]:
                with pytest.raises(imaplib.IMAP4.error, match="BAD"):
                    c._simple_command(*bad)
            # Another session removes message 1; this one's numbers stay
            # until it is told, and no EXPUNGE comes inside FETCH or STORE.
            d = login(p)
            d.select("INBOX")
            d.store("1", "+FLAGS", "(\\Deleted)")
            d.expunge()
            typ, data = c.store("3", "+FLAGS", "(\\Deleted)")
            assert data == [b"3 (FLAGS (\\Recent $Forwarded \\Deleted) UID 3)"], data
            assert c.response("EXPUNGE") == ("EXPUNGE", [None])
            typ, data = c.fetch("1:2", "(UID)")
            assert data == [b"2 (UID 2)"], data
            assert "0000000003-120100.MSG" in files(inbox)
            c.noop()
            assert c.response("EXPUNGE")[1][0] == b"1"
            d.logout()
            c.logout()


def test_sigkill_in_store_leaves_each_message_once():
    with imap4_installation() as p:
        inbox = p.mailbox("taro") / "INBOX"
        inbox.mkdir()
        for uid in range(1, 21):
            (inbox / ("%010d-100000.MSG" % uid)).write_bytes(b"Subject: %d\r\n\r\nx\r\n" % uid)
        with p.start(ORVEL_CRASH_POINT="store-after-rename@8") as svc:
            c = login(p)
            c.select("INBOX")
            with pytest.raises((imaplib.IMAP4.abort, OSError, EOFError)):
                c.store("1:*", "+FLAGS", "(\\Seen)")
            assert wait_until(lambda: not svc.running(), timeout=20)
        names = files(inbox)
        uids = [int(n[:10]) for n in names]
        assert sorted(uids) == list(range(1, 21)), names
        assert sum(n.endswith("-100010.MSG") for n in names) == 8
        assert [f.name for f in inbox.iterdir() if f.name.startswith("~") or f.name.endswith(".~SG")] == []


def test_curl_fetches_by_index_uid_section_and_partial():
    with imap4_installation() as p:
        put_corpus(p)
        p.set_password_file("taro", PASSWORD)
        with p.start():
            base = "imap://127.0.0.1:%d/INBOX" % p.port

            def curl(path):
                r = subprocess.run(["curl", "-s", "-S", "--max-time", "30", "--user",
                                    "%s:%s" % (USER, PASSWORD), "--login-options", "AUTH=PLAIN",
                                    base + path],
                                   capture_output=True, timeout=60)
                assert r.returncode == 0, r.stderr
                return r.stdout

            assert curl(";MAILINDEX=1") == PLAIN
            assert curl(";UID=3") == RFC822
            assert curl(";UID=2/;SECTION=2.2") == b"<p>html</p>"
            assert curl(";UID=5/;SECTION=TEXT") == b".\r\n..two\r\n.one\r\nlast\r\n"
            assert curl(";MAILINDEX=4/;PARTIAL=0.20") == LONG[:20]
            assert curl(";UID=7") == SCRAMBLED


def maildir_texts(folder):
    return sorted((f.read_bytes() for sub in ("cur", "new") for f in (folder / sub).iterdir()),
                  key=len)


def test_mbsync_pulls_pushes_flags_and_settles(tmp_path):
    with imap4_installation() as p:
        inbox = put_corpus(p)
        with p.start():
            near = tmp_path / "near"
            near.mkdir()
            rc = tmp_path / "mbsyncrc"
            rc.write_text(
                "IMAPAccount test\nHost 127.0.0.1\nPort %d\nUser %s\nPass %s\nSSLType None\n"
                "AuthMechs LOGIN\n\nIMAPStore far\nAccount test\n\n"
                "MaildirStore near\nPath %s/\nInbox %s/INBOX\n\n"
                "Channel box\nFar :far:\nNear :near:\nPatterns INBOX\nCreate Near\nSync All\n"
                "SyncState *\n" % (p.port, USER, PASSWORD, near, near))

            def mbsync():
                r = subprocess.run(["mbsync", "-c", str(rc), "-V", "box"], capture_output=True,
                                   timeout=120)
                assert r.returncode == 0, r.stdout + r.stderr
                return r.stdout + r.stderr

            mbsync()
            # The delivered texts, line ends and the puller's own tracking
            # field aside.
            got = [re.sub(rb"X-TUID: \S+\n", b"", t.replace(b"\r\n", b"\n"))
                   for t in maildir_texts(near / "INBOX")]
            assert sorted(got) == \
                sorted(t.replace(b"\r\n", b"\n") for t in CORPUS)
            # Seen and Flagged marked near reach the far side.
            for f in (near / "INBOX" / "new").iterdir():
                f.rename(near / "INBOX" / "cur" / f.name)
            marked = 0
            for f in sorted((near / "INBOX" / "cur").iterdir()):
                if b"Subject: nested" in f.read_bytes() or b"Subject: dots" in f.read_bytes():
                    base = f.name.split(":2,")[0]
                    f.rename(f.with_name(base + ":2,FS"))
                    marked += 1
            assert marked == 2
            mbsync()
            names = files(inbox)
            assert names[1].endswith("-101010.MSG") and names[4].endswith("-101010.MSG"), names
            # A second run finds nothing to do.
            before = (names, sorted(f.name for f in (near / "INBOX" / "cur").iterdir()))
            mbsync()
            assert (files(inbox), sorted(f.name for f in (near / "INBOX" / "cur").iterdir())) == before


def test_mbsync_pushes_into_an_existing_folder_and_pulls_back(tmp_path):
    """Into a folder with a Japanese name (modified UTF-7 on the wire and on
    disk): the pusher learns its messages' UIDs from APPENDUID, the puller
    takes them back with their flags."""
    flag_sets = ["", "S", "FS", "RS", "D", "DFRS", "PS"]
    with imap4_installation() as p:
        (p.mailbox("taro") / "INBOX").mkdir()
        folder = "&ZeVnLIqe-"  # 日本語
        archive = p.mailbox("taro") / folder
        archive.mkdir()
        source, copy = tmp_path / "source", tmp_path / "copy"
        copy.mkdir()
        wanted = {}
        for sub in ("cur", "new", "tmp"):
            (source / folder / sub).mkdir(parents=True)
        for i in range(200):
            text = (b"From: sender%d@example.test\nSubject: push %d\nMessage-ID: <%d@example.test>\n\n"
                    b"body %d\n.dot line\n" % (i, i, i, i))
            flags = flag_sets[i % len(flag_sets)]
            (source / folder / "cur" / ("1700000000.%d.host:2,%s" % (i, flags))).write_bytes(text)
            wanted[text] = flags
        with p.start():
            rc = tmp_path / "mbsyncrc"
            rc.write_text(
                "IMAPAccount test\nHost 127.0.0.1\nPort %d\nUser %s\nPass %s\nSSLType None\n"
                "AuthMechs LOGIN\n\nIMAPStore far\nAccount test\n\n"
                "MaildirStore source\nPath %s/\n\nMaildirStore copy\nPath %s/\n\n"
                "Channel up\nFar :far:%s\nNear :source:%s\nSync Push\nSyncState *\n\n"
                "Channel down\nFar :far:%s\nNear :copy:%s\nCreate Near\nSync Pull\n"
                "SyncState *\n" % (p.port, USER, PASSWORD, source, copy, folder, folder, folder, folder))
            for channel in ("up", "down"):
                r = subprocess.run(["mbsync", "-c", str(rc), channel], capture_output=True, timeout=120)
                assert r.returncode == 0, r.stdout + r.stderr
            assert len(files(archive)) == 200
            got = {}
            for sub in ("cur", "new"):
                for f in (copy / folder / sub).iterdir():
                    text = re.sub(rb"X-TUID: \S+\n", b"", f.read_bytes())
                    got[text] = f.name.split(":2,")[1] if ":2," in f.name else ""
            assert got == wanted


@pytest.mark.parametrize("keep", [True, False])
def test_fetchmail_retrieves_every_message(tmp_path, keep):
    with imap4_installation() as p:
        inbox = put_corpus(p)
        with p.start():
            out = tmp_path / "out"
            out.mkdir()
            mda = tmp_path / "mda.sh"
            mda.write_text("#!/bin/sh\ncat > %s/$(date +%%s%%N)-$$\n" % out)
            mda.chmod(0o755)
            rc = tmp_path / "fetchmailrc"
            rc.write_text('set no syslog\npoll 127.0.0.1 protocol IMAP port %d auth password\n'
                          '  user "%s" password "%s" is root here\n  mda "%s"\n  sslproto ""\n  fetchall %s\n'
                          % (p.port, USER, PASSWORD, mda, "keep" if keep else "nokeep"))
            rc.chmod(0o600)
            r = subprocess.run(["fetchmail", "-f", str(rc), "-N", "--pidfile", str(tmp_path / "pid")],
                               capture_output=True, timeout=120, cwd=tmp_path,
                               env=dict(os.environ, HOME=str(tmp_path)))
            assert r.returncode == 0, r.stdout + r.stderr
            # Line ends aside: the retriever cuts lines longer than its
            # buffer itself, marking each cut with a NUL that may be followed
            # by a stray byte of its buffer up to the line end it adds.
            got = [re.sub(rb"[\r\n]", b"", re.sub(rb"\0[^\r\n]*", b"", f.read_bytes()))
                   for f in out.iterdir()]
            assert len(got) == len(CORPUS)
            for text in CORPUS:
                body = re.sub(rb"[\r\n]", b"", text.split(b"\r\n\r\n", 1)[1])
                assert any(g.endswith(body) for g in got), text[:40]
            assert len(files(inbox)) == (len(CORPUS) if keep else 0)


def test_fetchmail_idle_fetches_new_mail(tmp_path):
    """fetchmail in IDLE mode takes the folder's mail, waits, and fetches a
    message appended by another client as soon as it is told of it."""
    with imap4_installation() as p:
        inbox = put_corpus(p)
        with p.start():
            out = tmp_path / "out"
            out.mkdir()
            mda = tmp_path / "mda.sh"
            mda.write_text("#!/bin/sh\ncat > %s/$(date +%%s%%N)-$$\n" % out)
            mda.chmod(0o755)
            rc = tmp_path / "fetchmailrc"
            rc.write_text('set no syslog\npoll 127.0.0.1 protocol IMAP port %d auth password\n'
                          '  user "%s" password "%s" is root here\n  mda "%s"\n  sslproto ""\n'
                          '  fetchall nokeep idle\n' % (p.port, USER, PASSWORD, mda))
            rc.chmod(0o600)
            idler = subprocess.Popen(["fetchmail", "-f", str(rc), "-N", "--pidfile",
                                      str(tmp_path / "pid")], cwd=tmp_path,
                                     env=dict(os.environ, HOME=str(tmp_path)),
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            try:
                assert wait_until(lambda: len(list(out.iterdir())) == len(CORPUS), 60)
                assert wait_until(lambda: files(inbox) == [], 30)
                token = b"idle-%d" % time.time_ns()
                c = login(p)
                typ, _ = c.append("INBOX", None, None,
                                  b"From: a@x.test\r\nSubject: new\r\n\r\n" + token + b"\r\n")
                assert typ == "OK"
                c.logout()
                assert wait_until(lambda: any(token in f.read_bytes() for f in out.iterdir()), 60)
            finally:
                idler.terminate()
                output = idler.communicate(timeout=30)[0]
            assert len(list(out.iterdir())) == len(CORPUS) + 1, output
