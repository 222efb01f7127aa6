"""Accounts through the web manager behind lighttpd, with the demo
installation's real services: the administrator adds an account, mail sent
to it with swaks is read with poplib, the user changes her password on the
users' pages (the old one then fails on the POP3 server), and the
administrator's switch refuses her POP3 logins. The user logs gain one line
per change; a forwarding value with a line end is refused and leaves
zeb.ctl as it was."""
import base64
import html.parser
import poplib
import re
import shutil
import subprocess
import sys
import urllib.error
import urllib.parse
import urllib.request
import uuid

import pytest

HERE = __import__("pathlib").Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parents[0] / "integration"))
from road import DOMAIN, DemoInstallation, missing_programs  # noqa: E402
from web_fixture import CGI, LOGINS, TEMPLATES, start_lighttpd  # noqa: E402

pytestmark = pytest.mark.skipif(
    bool(missing_programs("ORVLRS", "ORVLDS", "ORVLPOP3S")) or not CGI.exists(),
    reason="service programs or the web manager not built")

WEB_SETTINGS = r"""
REGEDIT4

[HKEY_LOCAL_MACHINE\SOFTWARE\ORVEL\CGI]
"workfolder"="{work}/"
"""


@pytest.fixture(scope="module")
def site():
    with DemoInstallation() as demo:
        demo.quickstart()
        work = demo.root / "work"
        work.mkdir()
        templates = demo.root / "templates"
        shutil.copytree(TEMPLATES, templates)
        (work / "orvl-manager.ini").write_text(
            "folder=%s\nurlpath=/orvlusercgi\nadmin=boss\n" % templates)
        demo.import_settings(WEB_SETTINGS.format(work=work))
        with start_lighttpd(demo) as server:
            yield demo, server


class _Forms(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.token = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "input" and a.get("name") == "formtoken":
            self.token = a.get("value")


def request(server, set_, fields, login=None, post=True):
    """One request from the server's own pages; the page as text."""
    url = server.url("/orvlusercgi/%s/" % set_)
    data = urllib.parse.urlencode(fields, encoding="cp932").encode()
    req = urllib.request.Request(url if post else url + "?" + data.decode(),
                                 data=data if post else None,
                                 headers={"Referer": server.url("/")})
    if login:
        token = base64.b64encode(("%s:%s" % (login, LOGINS[login])).encode()).decode()
        req.add_header("Authorization", "Basic " + token)
    with urllib.request.urlopen(req, timeout=30) as r:
        return r.read().decode("cp932")


def form_token(server, set_, login=None):
    """The form token of a page of the set, as a browser would take it."""
    forms = _Forms()
    forms.feed(request(server, set_, {"mode": "SA"}, login, post=False))
    assert forms.token
    return forms.token


def change(server, set_, fields, login=None):
    fields = dict(fields, formtoken=form_token(server, set_, login))
    return request(server, set_, fields, login)


def pop3_login(demo, user, password):
    client = poplib.POP3("127.0.0.1", demo.pop3_port, timeout=30)
    try:
        client.user("%s@%s" % (user, DOMAIN))
        client.pass_(password)
        count, _ = client.stat()
        return [b"\r\n".join(client.retr(i + 1)[1]) for i in range(count)]
    finally:
        try:
            client.quit()
        except poplib.error_proto:
            pass


def log_lines(demo, set_, name):
    path = demo.root / "templates" / set_ / name
    return path.read_text().splitlines() if path.exists() else []


def test_account_added_on_the_web_receives_mail_and_changes_its_password(site):
    demo, server = site
    page = change(server, "admman", {"mode": "A", "group": DOMAIN, "id": "kim",
                                      "newpass": "Kim-pw-1", "fullname": "Kim"}, "boss")
    assert "登録しました。" in page
    assert len(log_lines(demo, "admman", "useradd.log")) == 1

    token = uuid.uuid4().hex
    subprocess.run(["swaks", "--server", "127.0.0.1", "--port", str(demo.smtp_port),
                    "--from", "sender@outside.test", "--to", "kim@" + DOMAIN,
                    "--header", "Subject: web " + token, "--body", token],
                   check=True, capture_output=True, timeout=60)
    assert demo.wait_mailbox("kim", 1)
    assert any(token.encode() in m for m in pop3_login(demo, "kim", "Kim-pw-1"))

    # Kim on the users' pages: a wrong old password changes nothing.
    fields = {"mode": "P", "group": DOMAIN, "id": "kim", "newpass": "Kim-pw-2",
              "renewpass": "Kim-pw-2"}
    assert "変更できませんでした" in change(server, "users", dict(fields, oldpass="guess"))
    assert "パスワードを変更しました。" in change(server, "users", dict(fields, oldpass="Kim-pw-1"))
    assert len(log_lines(demo, "users", "userpsw.log")) == 1
    with pytest.raises(poplib.error_proto):
        pop3_login(demo, "kim", "Kim-pw-1")
    assert pop3_login(demo, "kim", "Kim-pw-2")

    # The administrator's switch on her account refuses POP3.
    page = change(server, "admman", {"mode": "AU", "group": DOMAIN, "id": "kim",
                                      "fullname": "Kim", "usedpop3": "on"}, "boss")
    assert "変更しました。" in page
    assert (demo.mailbox("kim") / "$offpop3").exists()
    with pytest.raises(poplib.error_proto):
        pop3_login(demo, "kim", "Kim-pw-2")


def test_forwarding_with_a_line_end_is_refused(site):
    demo, server = site
    change(server, "admman", {"mode": "A", "group": DOMAIN, "id": "lee", "newpass": "Lee-pw-1"},
           "boss")
    who = {"group": DOMAIN, "id": "lee", "oldpass": "Lee-pw-1"}
    assert "保存しました。" in change(server, "users", dict(who, mode="F", forward="x@outside.test"))
    control = demo.mailbox("lee") / "zeb.ctl"
    before = control.read_bytes()
    assert before.startswith(b"[AutoForward]\r\nForwardTo=x@outside.test\r\n")
    with pytest.raises(urllib.error.HTTPError) as refused:
        change(server, "users", dict(who, mode="F", forward="x@outside.test\r\n[autoprocess]"))
    assert refused.value.code == 400
    assert control.read_bytes() == before
