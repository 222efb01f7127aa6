"""The MIME structure FETCH shows, against what Python's email package reads
from the same bytes: messages appended with imaplib (a boundary folded
inside its quotes, a boundary with blanks, RFC 2231 pieces, a message
attached inside an attached message), then their parts, part headers,
attached headers and BODYSTRUCTURE fetched back."""
import email
import email.policy
import imaplib
import re

import pytest

from imap4_fixture import DOMAIN, imap4_installation

USER = "taro@" + DOMAIN

FOLDED = (b"From: a@example.test\r\nSubject: folded boundary\r\n"
          b"Content-Type: multipart/mixed; boundary=\"foo\r\n bar\"\r\n\r\n"
          b"--foo bar\r\nContent-Type: text/x-myown; charset=us-ascii\r\n\r\nhello\r\n"
          b"--foo bar\r\nContent-Type: message/rfc822\r\n\r\n"
          b"Subject: attached\r\nFrom: b@example.test\r\n\r\nattached body\r\n"
          b"--foo bar--\r\n")
BLANKS = (b"Subject: blanks\r\nContent-Type: multipart/alternative; boundary=\"a b  c\"\r\n\r\n"
          b"--a b  c\r\nContent-Type: text/plain\r\n\r\nplain\r\n"
          b"--a b  c\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n--a b  c--\r\n")
SPLIT = (b"Subject: split\r\nContent-Type: multipart/mixed;\r\n boundary*0=\"sp\";\r\n boundary*1=\"lit\"\r\n\r\n"
         b"--split\r\nContent-Type: text/plain (the text); charset=us-ascii (ascii)\r\n\r\none\r\n"
         b"--split--\r\n")
NESTED = (b"Subject: nested\r\nContent-Type: multipart/mixed; boundary=outer\r\n\r\n"
          b"--outer\r\nContent-Type: message/rfc822\r\n\r\n"
          b"Subject: level one\r\nContent-Type: multipart/mixed; boundary=\"in\r\n ner\"\r\n\r\n"
          b"--in ner\r\nContent-Type: message/rfc822\r\n\r\nSubject: level two\r\n\r\ndeepest\r\n"
          b"--in ner--\r\n--outer--\r\n")


def bodystructure_list(text):
    """The parenthesised list of a BODYSTRUCTURE, as nested Python lists of
    strings (NIL as None, numbers as strings)."""
    tokens = re.findall(rb'\(|\)|"(?:[^"\\]|\\.)*"|[^\s()"]+', text)
    stack = [[]]
    for t in tokens:
        if t == b"(":
            stack.append([])
        elif t == b")":
            done = stack.pop()
            if len(stack) == 1:
                return done  # the list is whole; the rest is other items
            stack[-1].append(done)
        elif t.startswith(b'"'):
            stack[-1].append(re.sub(rb"\\(.)", rb"\1", t[1:-1]).decode())
        else:
            stack[-1].append(None if t == b"NIL" else t.decode())
    raise ValueError("an unclosed list: %r" % text)


def imap_shape(body):
    """Each entity of a BODYSTRUCTURE in walk order: its type and its
    parameters (lower-case names)."""
    if isinstance(body[0], list):
        # The parts, then the subtype and the parameters.
        count = next(i for i, x in enumerate(body) if not isinstance(x, list))
        out = [("multipart/" + body[count].lower(), pairs(body[count + 1]))]
        for part in body[:count]:
            out += imap_shape(part)
        return out
    kind = "%s/%s" % (body[0].lower(), body[1].lower())
    out = [(kind, pairs(body[2]))]
    if kind == "message/rfc822":
        out += imap_shape(body[8])
    return out


def pairs(params):
    if not params:
        return {}
    return {params[i].lower(): params[i + 1] for i in range(0, len(params), 2)}


def python_shape(message):
    out = []
    for part in message.walk():
        header = part["content-type"]
        kind = header.content_type if header is not None else part.get_content_type()
        out.append((kind, dict(header.params) if header is not None else {}))
    return out


@pytest.fixture(scope="module")
def server():
    with imap4_installation() as p:
        p.mailbox("taro")
        with p.start():
            c = imaplib.IMAP4("127.0.0.1", p.port, timeout=30)
            c.login(USER, "secret")
            for text in (FOLDED, BLANKS, SPLIT, NESTED):
                typ, _ = c.append("INBOX", None, None, text)
                assert typ == "OK"
            typ, _ = c.select("INBOX")
            assert typ == "OK"
            yield c
            c.logout()


def fetched(c, number, items):
    """The items of one FETCH response: literal items by name, and the
    rest of the response line."""
    typ, data = c.fetch(str(number), items)
    assert typ == "OK", data
    found = {}
    line = b""
    for part in data:
        if isinstance(part, tuple):
            line += part[0]
            name = re.search(rb"(BODY\[[^\]]*\])(<\d+>)? \{\d+\}$", part[0]).group(1).decode()
            found[name] = part[1]
        else:
            line += part
    return found, line


def test_the_folded_boundary_gives_its_parts(server):
    sent = email.message_from_bytes(FOLDED, policy=email.policy.default)
    first, attached = sent.get_payload()
    found, line = fetched(server, 1, "(BODY.PEEK[1] BODY.PEEK[1.MIME] BODY.PEEK[2.HEADER] BODYSTRUCTURE)")
    assert found["BODY[1]"] == first.get_payload().encode() == b"hello"
    assert found["BODY[1.MIME]"] == b"Content-Type: text/x-myown; charset=us-ascii\r\n\r\n"
    assert email.message_from_bytes(found["BODY[1.MIME]"], policy=email.policy.default).items() == first.items()
    inner = attached.get_payload()[0]
    assert found["BODY[2.HEADER]"] == b"Subject: attached\r\nFrom: b@example.test\r\n\r\n"
    assert email.message_from_bytes(found["BODY[2.HEADER]"], policy=email.policy.default).items() == inner.items()
    structure = bodystructure_list(line[line.index(b"BODYSTRUCTURE ") + 14:])
    assert imap_shape(structure) == python_shape(sent)
    assert ["boundary", "foo bar"] == structure[structure.index("MIXED") + 1]


@pytest.mark.parametrize("number,text", [(2, BLANKS), (3, SPLIT), (4, NESTED)])
def test_structures_as_python_reads_them(server, number, text):
    sent = email.message_from_bytes(text, policy=email.policy.default)
    found, line = fetched(server, number, "(BODYSTRUCTURE BODY.PEEK[1])")
    structure = bodystructure_list(line[line.index(b"BODYSTRUCTURE ") + 14:])
    shape = imap_shape(structure)
    # RFC 2231 pieces stay as written in BODYSTRUCTURE; joined, they are
    # Python's value.
    for kind, params in shape:
        if "boundary*0" in params:
            params["boundary"] = params.pop("boundary*0") + params.pop("boundary*1")
    assert shape == python_shape(sent)
    first = sent.get_payload()[0]
    if first.get_content_type() == "message/rfc822":
        # The attached message, read again, is the one Python read.
        again = email.message_from_bytes(found["BODY[1]"], policy=email.policy.default)
        assert python_shape(again) == python_shape(first.get_payload()[0])
    else:
        assert found["BODY[1]"] == first.get_payload().encode()
