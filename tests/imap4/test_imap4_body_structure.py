"""BODY and BODYSTRUCTURE over python's imaplib: every response passes a
grammar check of the structure (strings quoted with escapes or sent as
literals, balanced parentheses, the fields each kind of part has), and
every leaf part the structure numbers is, fetched as BODY[n], the part
python's email package finds at that place."""
import email
import imaplib
import re

import pytest

from imap4_fixture import imap4_installation
from test_imap4_fetch import CORPUS, INNER, PASSWORD, USER, files, put_corpus, stored

# Messages beyond the common corpus, each showing one way a structure
# goes wrong.
PARAMS = (b"Subject: params\r\n"
          b"Content-Type: text/plain; charset=\"iso-8859-1\"; format=flowed;\r\n"
          b" name=\"a \\\"q\\\" \\\\ b\"\r\n"
          b"Content-Disposition: attachment; filename*0=\"long\";\r\n filename*1=\"name.txt\"\r\n"
          b"Content-ID: <id@example.test>\r\n"
          b"Content-Transfer-Encoding: quoted-printable\r\n"
          b"\r\n"
          b"caf=E9\r\n")
EIGHT_BIT = (b"Subject: eight bit\r\nContent-Type: multipart/mixed; boundary=\"e\"\r\n\r\n"
             b"--e\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nbody\r\n"
             b"--e\r\nContent-Type: application/pdf; name=\"r\xc3\xa9sum\xc3\xa9.pdf\"\r\n"
             b"Content-Description: a \"quoted\" word\r\n"
             b"Content-Disposition: attachment; filename=\"r\xc3\xa9sum\xc3\xa9.pdf\"\r\n"
             b"Content-Transfer-Encoding: base64\r\n\r\nJVBERi0=\r\n"
             b"--e--\r\n")
MANY = (b"Subject: many\r\nContent-Type: multipart/mixed; boundary=m\r\n\r\n"
        + b"".join(b"--m\r\nContent-Type: text/plain\r\n\r\npart %d\r\n" % i for i in range(200))
        + b"--m\r\nContent-Type: multipart/alternative; boundary=n\r\n\r\n"
          b"--n\r\n\r\nlast a\r\n--n\r\n\r\nlast b\r\n--n--\r\n"
        + b"--m--\r\n")
CARRIED = (b"Subject: carried multipart\r\nFrom: out@example.test\r\n"
           b"Content-Type: multipart/mixed; boundary=o\r\n\r\n"
           b"--o\r\n\r\nouter text\r\n"
           b"--o\r\nContent-Type: message/rfc822\r\n\r\n"
           b"Subject: inside\r\nFrom: \"In, Side\" <in@example.test>\r\n"
           b"Content-Type: multipart/alternative; boundary=i\r\n\r\n"
           b"--i\r\nContent-Type: text/plain\r\n\r\ninner plain\r\n"
           b"--i\r\nContent-Type: text/html\r\n\r\n<b>inner</b>\r\n--i--\r\n"
           b"\r\n--o--\r\n")
# Parts without a transfer encoding, and dispositions written as RFC 2183
# and RFC 2231 allow.
DISPOSITIONS = (b"Subject: dispositions\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                b"--b\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nno encoding\r\n"
                b"--b\r\nContent-Type: application/octet-stream\r\n"
                b"Content-Disposition: Attachment; size=3; filename*=UTF-8''%E2%82%AC%20a.txt\r\n\r\nabc\r\n"
                b"--b\r\nContent-Type: application/octet-stream\r\n"
                b"Content-Disposition: attachment;\r\n filename*0=\"long \";\r\n filename*1=\"name.txt\"\r\n\r\nabc\r\n"
                b"--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment;"
                b" filename*0*=iso-2022-jp'ja'%1B%24B%25F; filename*1*=%259%25H%1B%28B; filename*2=\".txt\"\r\n"
                b"\r\nabc\r\n--b--\r\n")
EXTRA = [PARAMS, EIGHT_BIT, MANY, CARRIED, DISPOSITIONS]
ALL = CORPUS + EXTRA


class Reader:
    """A reader of IMAP response data: the raw bytes of one FETCH
    response, the literals put back in place."""

    def __init__(self, raw):
        self.raw = raw
        self.pos = 0

    def fail(self, why):
        raise AssertionError("%s at %d: %r" % (why, self.pos, self.raw[self.pos:self.pos + 60]))

    def peek(self):
        return self.raw[self.pos:self.pos + 1]

    def eat(self, text):
        if not self.raw.startswith(text, self.pos):
            self.fail("expected %r" % text)
        self.pos += len(text)

    def value(self):
        """A string, NIL, a number, an atom or a list."""
        c = self.peek()
        if c == b"(":
            self.pos += 1
            items = []
            while self.peek() != b")":
                # Items are parted by a blank; lists that follow each other
                # (the parts of a multipart, addresses) by nothing.
                if items and not (isinstance(items[-1], list) and self.peek() == b"("):
                    self.eat(b" ")
                items.append(self.value())
            self.pos += 1
            return items
        if c == b'"':
            self.pos += 1
            out = b""
            while True:
                c = self.peek()
                if c == b"":
                    self.fail("unterminated string")
                self.pos += 1
                if c == b'"':
                    return out
                if c == b"\\":
                    c = self.peek()
                    if c not in (b'"', b"\\"):
                        self.fail("bad escape")
                    self.pos += 1
                elif c in (b"\r", b"\n") or c[0] > 0x7F or c[0] == 0:
                    self.fail("octet not allowed in a quoted string")
                out += c
        if c == b"{":
            m = re.compile(rb"\{(\d+)\}\r\n").match(self.raw, self.pos)
            if not m:
                self.fail("bad literal")
            self.pos = m.end() + int(m.group(1))
            if self.pos > len(self.raw):
                self.fail("short literal")
            return self.raw[m.end():self.pos]
        m = re.compile(rb"[^ ()\"{\[\]\r\n]+").match(self.raw, self.pos)
        if not m:
            self.fail("no value")
        self.pos = m.end()
        word = m.group(0)
        if word == b"NIL":
            return None
        return int(word) if word.isdigit() else Atom(word)


class Atom(bytes):
    pass


def is_string(v):
    return isinstance(v, bytes) and not isinstance(v, Atom)


def is_nstring(v):
    return v is None or is_string(v)


def check_params(v):
    assert v is None or (isinstance(v, list) and v and len(v) % 2 == 0 and all(map(is_string, v))), v


def check_extension(v):
    """Disposition, language and location."""
    dsp, lang, loc = v
    assert dsp is None or (isinstance(dsp, list) and len(dsp) == 2 and is_string(dsp[0])), dsp
    if dsp:
        check_params(dsp[1])
    assert is_nstring(lang) or (isinstance(lang, list) and lang and all(map(is_string, lang))), lang
    assert is_nstring(loc), loc


def check_envelope(v):
    assert isinstance(v, list) and len(v) == 10, v
    assert all(map(is_nstring, v[0:2] + v[8:10])), v
    for addresses in v[2:8]:
        assert addresses is None or (isinstance(addresses, list) and addresses), addresses
        for a in addresses or []:
            assert isinstance(a, list) and len(a) == 4 and all(map(is_nstring, a)), a


def check_body(v, extensible):
    """The body grammar of RFC 3501; gives the leaf part numbers with their
    types, as BODY[section] addresses them."""
    assert isinstance(v, list) and v, v
    if isinstance(v[0], list):
        n = 0
        while n < len(v) and isinstance(v[n], list):
            n += 1
        rest = v[n:]
        assert rest and is_string(rest[0]), v
        if extensible:
            assert len(rest) == 5, rest
            check_params(rest[1])
            check_extension(rest[2:5])
        else:
            assert len(rest) == 1, rest
        leaves = []
        for i, child in enumerate(v[:n], 1):
            leaves += [([i] + number, kind) for number, kind in check_body(child, extensible)]
        return leaves
    assert is_string(v[0]) and is_string(v[1]), v
    kind = (v[0].upper(), v[1].upper())
    check_params(v[2])
    assert is_nstring(v[3]) and is_nstring(v[4]) and is_string(v[5]), v
    assert isinstance(v[6], int), v
    rest = v[7:]
    leaves = [([], kind)]
    if kind == (b"MESSAGE", b"RFC822"):
        check_envelope(rest[0])
        inner = check_body(rest[1], extensible)
        assert isinstance(rest[2], int), v
        rest = rest[3:]
        # A message's single part is its part 1.
        leaves = [(number or [1], k) for number, k in inner]
    elif kind[0] == b"TEXT":
        assert isinstance(rest[0], int), v
        rest = rest[1:]
    if extensible:
        assert len(rest) == 4 and is_nstring(rest[0]), rest
        check_extension(rest[1:4])
    else:
        assert rest == [], rest
    return leaves


def raw_response(data):
    """The untagged response as it came: literal heads, octets and tails."""
    raw = b""
    for part in data:
        raw += part[0] + b"\r\n" + part[1] if isinstance(part, tuple) else part
    return raw


def fetch_items(c, number, items):
    typ, data = c.fetch(str(number), items)
    assert typ == "OK", data
    r = Reader(raw_response(data))
    r.eat(b"%d " % number)
    values = r.value()
    assert r.pos == len(r.raw), r.raw[r.pos:]
    return dict(zip(values[0::2], values[1::2]))


def python_leaves(message, number=()):
    """The leaf parts python's email package finds, by IMAP part number."""
    if message.get_content_type() == "message/rfc822" and message.is_multipart():
        inner = message.get_payload(0)
        if not inner.is_multipart():
            return [(number + (1,), inner)]
        message = inner
    if message.is_multipart():
        leaves = []
        for i, part in enumerate(message.get_payload(), 1):
            leaves += python_leaves(part, number + (i,))
        return leaves
    return [(number or (1,), message)]


def payload(part):
    return part.get_payload(decode=False).encode("ascii", "surrogateescape")


@pytest.mark.parametrize("bulk", [0, 1])
def test_structures_are_well_formed_and_number_the_parts_python_finds(bulk):
    # Held whole or read again for each item: the same structure.
    with imap4_installation(service={"BulkFetch": bulk}) as p:
        inbox = put_corpus(p)
        for uid, text in enumerate(EXTRA, len(CORPUS) + 1):
            (inbox / ("%010d-100000.MSG" % uid)).write_bytes(stored(text))
        with p.start():
            c = imaplib.IMAP4("127.0.0.1", p.port, timeout=30)
            c.login(USER, PASSWORD)
            c.select("INBOX")
            for number, text in enumerate(ALL, 1):
                items = fetch_items(c, number, "(BODY BODYSTRUCTURE)")
                leaves = check_body(items[b"BODYSTRUCTURE"], True)
                assert [n for n, _ in check_body(items[b"BODY"], False)] == [n for n, _ in leaves]
                found = dict(python_leaves(email.message_from_bytes(text)))
                for part_number, kind in leaves:
                    part_number = part_number or [1]  # a message's single part
                    section = ".".join(map(str, part_number))
                    part = found[tuple(part_number)]
                    assert kind == tuple(s.upper().encode() for s in part.get_content_type().split("/")) \
                        or part.get_content_maintype() == "multipart", (number, section, kind)
                    typ, data = c.fetch(str(number), "(BODY.PEEK[%s])" % section)
                    got = [x[1] for x in data if isinstance(x, tuple)] or [b""]
                    assert got[0] == payload(part), (number, section)
                if text is not MANY:
                    assert len(leaves) == len(found), number

            # The common cases, whole.
            assert fetch_items(c, 1, "BODY")[b"BODY"] == [
                b"TEXT", b"PLAIN", None, None, None, b"7bit", 7, 1]
            nested = fetch_items(c, 2, "BODYSTRUCTURE")[b"BODYSTRUCTURE"]
            assert nested == [
                [b"TEXT", b"PLAIN", None, None, None, b"7bit", 10, 1, None, None, None, None],
                [[b"TEXT", b"PLAIN", None, None, None, b"7bit", 10, 1, None, None, None, None],
                 [b"TEXT", b"HTML", None, None, None, b"7bit", 11, 1, None, None, None, None],
                 b"ALTERNATIVE", [b"boundary", b"alt"], None, None, None],
                b"MIXED", [b"boundary", b"mix"], None, None, None]
            # A message/rfc822 part: its envelope, its body, its lines.
            carrier = fetch_items(c, 3, "BODYSTRUCTURE")[b"BODYSTRUCTURE"][1]
            assert carrier[:7] == [b"MESSAGE", b"RFC822", None, None, None, b"7bit", len(INNER)]
            assert carrier[7][1] == b"inner" and carrier[7][2] == [[None, None, b"in", b"example.test"]]
            assert carrier[8][:2] == [b"TEXT", b"PLAIN"] and carrier[9] == 4
            # No final line end: the last line counts.
            assert fetch_items(c, 6, "BODY")[b"BODY"][7] == 2

            # Every top-level parameter, escapes and the split filename.
            params = fetch_items(c, 8, "BODYSTRUCTURE")[b"BODYSTRUCTURE"]
            assert params[2] == [b"charset", b"iso-8859-1", b"format", b"flowed", b"name", b'a "q" \\ b']
            assert params[3] == b"<id@example.test>" and params[5] == b"quoted-printable"
            assert params[9] == [b"attachment", [b"filename", b"longname.txt"]]
            # 8-bit names and descriptions arrive intact, as literals.
            eight = fetch_items(c, 9, "BODYSTRUCTURE")[b"BODYSTRUCTURE"][1]
            assert eight[2] == [b"name", "résumé.pdf".encode()] and eight[4] == b'a "quoted" word'
            assert eight[8] == [b"attachment", [b"filename", "résumé.pdf".encode()]]
            # Past the record limit the lists still close.
            many = fetch_items(c, 10, "BODYSTRUCTURE")[b"BODYSTRUCTURE"]
            assert 100 <= sum(isinstance(x, list) for x in many) < 201 and many[-5] == b"MIXED"
            # A multipart message inside a message/rfc822 part.
            carried = fetch_items(c, 11, "BODYSTRUCTURE")[b"BODYSTRUCTURE"][1]
            assert carried[7][1] == b"inside" and carried[7][2] == [[b"In, Side", None, b"in", b"example.test"]]
            assert carried[8][2] == b"ALTERNATIVE" and carried[9] == 13

            # The default encoding and the disposition types as written; an
            # encoded filename in its extended form, plain pieces joined.
            parts = fetch_items(c, 12, "BODYSTRUCTURE")[b"BODYSTRUCTURE"]
            assert [p[5] for p in parts[:4]] == [b"7bit"] * 4
            assert [p[8] for p in parts[1:4]] == [
                [b"Attachment", [b"filename*", b"UTF-8''%E2%82%AC%20a.txt"]],
                [b"attachment", [b"filename", b"long name.txt"]],
                [b"attachment", [b"filename*", b"iso-2022-jp'ja'%1B%24B%25F%259%25H%1B%28B.txt"]]]

            # FULL holds BODY; the items peek.
            typ, data = c.fetch("1:2", "FULL")
            assert typ == "OK" and all(b" BODY (" in d for d in data), data
            assert all(name.endswith("-100000.MSG") for name in files(inbox))
            c.logout()
