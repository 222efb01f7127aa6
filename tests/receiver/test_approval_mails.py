"""The golden request mails (written by approval_mail_test from the
receiver's own code) read by independent parsers: python's email package,
html.parser and urllib.parse. A sender and a held message full of quotes,
angle brackets and ampersands must leave the HTML mail with exactly its two
links, each composing the command it names."""
import email
import email.policy
import html.parser
import pathlib
import urllib.parse

GOLDEN = pathlib.Path(__file__).resolve().parent / "golden"
IDENTIFIER = "B0000000007@Ym9zc0BleGFtcGxlLnRlc3QsdmljZUBleGFtcGxlLnRlc3Qg"


def parse(name):
    data = (GOLDEN / name).read_bytes()
    assert data.endswith(b"\r\n.\r\n")
    # The spool form ends with its "." line, which no mail program sees.
    return email.message_from_bytes(data[:-3], policy=email.policy.default)


def compose(url):
    """What a mail program makes of a mailto: link: address, subject, body."""
    parts = urllib.parse.urlsplit(url)
    assert parts.scheme == "mailto"
    # The values as bytes: the body is in the mail's code page.
    query = urllib.parse.parse_qs(parts.query, strict_parsing=True, encoding="latin-1")
    assert sorted(query) == ["body", "subject"]
    return (urllib.parse.unquote(parts.path), query["subject"][0],
            query["body"][0].encode("latin-1"))


class Tags(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.tags = []
        self.anchors = []
        self._text = None

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        if tag == "a":
            self.anchors.append([dict(attrs), ""])
            self._text = self.anchors[-1]

    def handle_endtag(self, tag):
        if tag == "a":
            self._text = None

    def handle_data(self, data):
        if self._text is not None:
            self._text[1] += data


def test_plain_request_mail():
    mail = parse("approval_request_plain.eml")
    assert mail["Subject"].startswith("承認依頼(taro@example.test)")
    assert [a.addr_spec for a in mail["To"].addresses] == ["boss@example.test", "vice@example.test"]
    parts = list(mail.iter_parts())
    assert [p.get_content_type() for p in parts] == ["text/plain", "message/rfc822"]
    assert parts[0].get_content_charset() == "iso-2022-jp"
    text = parts[0].get_content()
    assert "送信承認の可否" in text
    urls = [line.split(" ", 1)[1] for line in text.splitlines() if "mailto:" in line]
    assert [line.split(" ")[0] for line in text.splitlines() if "mailto:" in line] == \
        ["[承認]", "[却下]"]
    (address, subject, body), (_, reject, _) = [compose(u) for u in urls]
    assert address == "taro@example.test"
    assert subject == "approval_" + IDENTIFIER and reject == "reject_" + IDENTIFIER
    # The held message's fields in code page 932.
    assert body.decode("cp932") == ("Date: Thu, 17 Dec 2026 09:00:00 +0900\n"
                                    "From: Taro <taro@example.test>\nSubject: 大切plan")
    held = parts[1].get_content()
    assert held["Message-ID"] == "<m1@remote.test>"


def test_html_request_mail_has_only_its_two_links():
    mail = parse("approval_request_html.eml")
    part = next(mail.iter_parts())
    assert part.get_content_type() == "text/html" and part.get_content_charset() == "utf-8"
    parser = Tags()
    parser.feed(part.get_content())
    assert set(parser.tags) == {"html", "body", "br", "a"}
    assert len(parser.anchors) == 2
    composed = []
    for attrs, text in parser.anchors:
        assert list(attrs) == ["href"]
        assert text == attrs["href"]  # the link shows what it does
        composed.append(compose(attrs["href"]))
    (address, subject, body), (address2, reject, _) = composed
    assert address == address2 == '"<i>x"@remote.test'
    assert subject == "approval_" + IDENTIFIER and reject == "reject_" + IDENTIFIER
    assert body.decode("utf-8") == (
        'Date: Thu, 17 Dec 2026 09:00:00 +0900\nFrom: "Q <q>" & co <x@remote.test>\n'
        'Subject: <a href="http://evil.test/">win</a> & more')
    # Received mail from outside: the reject link refuses.
    assert "[拒否]" in part.get_content() and "受信承認の可否" in part.get_content()
