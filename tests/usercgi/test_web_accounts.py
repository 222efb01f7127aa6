"""Accounts through the web manager behind lighttpd (urllib and headless
Chromium), with the demo installation's real services: the administrator
adds an account, mail sent
to it with swaks is read with poplib, the user changes her password on the
users' pages (the old one then fails on the POP3 server), and the
administrator's switch refuses her POP3 logins. The user logs gain one line
per change; a forwarding value with a line end is refused and leaves
zeb.ctl as it was. A new domain's alias, added by its domain administrator,
carries swaks' mail into an account's mailbox; its list's address is taken
by the receiver and its members are exported by the backup tool."""
import base64
import email.header
import os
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
from web_fixture import (CGI, LOGINS, TEMPLATES, FormTokenReader, change, form_token, request,  # noqa: E402
                         start_lighttpd)
from test_web_browser import browser, click_and_load, shot, sign_in_as  # noqa: E402,F401
from selenium.webdriver.common.by import By  # noqa: E402

pytestmark = pytest.mark.skipif(
    bool(missing_programs("ORVLRS", "ORVLDS", "ORVLPOP3S")) or not CGI.exists(),
    reason="service programs or the web manager not built")

LOCAL_DOMAINS = r"""
REGEDIT4

[HKEY_LOCAL_MACHINE\SOFTWARE\TRALM\ZEB]
"DomainNamesAreLocal"=hex(7):64,65,6d,6f,2e,74,65,73,74,00,65,6d,70,74,79,2e,74,65,73,74,00,00
"""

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


def upload(server, group, data):
    """An administrator's import of a user file."""
    boundary = "----orv" + uuid.uuid4().hex
    parts = []
    for name, value in (("mode", "UFIMPRT"), ("group", group),
                        ("formtoken", form_token(server, "admman", "boss"))):
        parts.append(('--%s\r\nContent-Disposition: form-data; name="%s"\r\n\r\n%s\r\n'
                      % (boundary, name, value)).encode())
    parts.append(('--%s\r\nContent-Disposition: form-data; name="userfile"; filename="users.txt"\r\n'
                  "Content-Type: text/plain\r\n\r\n" % boundary).encode() + data + b"\r\n")
    body = b"".join(parts) + ("--%s--\r\n" % boundary).encode()
    token = base64.b64encode(("boss:%s" % LOGINS["boss"]).encode()).decode()
    req = urllib.request.Request(server.url("/orvlusercgi/admman/"), data=body, headers={
        "Referer": server.url("/"), "Authorization": "Basic " + token,
        "Content-Type": "multipart/form-data; boundary=" + boundary})
    with urllib.request.urlopen(req, timeout=30) as r:
        return r.read()


def fetch_get(server, path):
    token = base64.b64encode(("boss:%s" % LOGINS["boss"]).encode()).decode()
    req = urllib.request.Request(server.url(path), headers={"Referer": server.url("/"),
                                                            "Authorization": "Basic " + token})
    try:
        with urllib.request.urlopen(req, timeout=30) as r:
            return r.read()
    except urllib.error.HTTPError as e:
        return e.read()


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
    assert before.startswith(b"[autoforward]\r\nForwardTo=x@outside.test\r\n")
    with pytest.raises(urllib.error.HTTPError) as refused:
        change(server, "users", dict(who, mode="F", forward="x@outside.test\r\n[autoprocess]"))
    assert refused.value.code == 400
    assert control.read_bytes() == before


def test_reply_subject_is_one_iso_2022_jp_word(site):
    demo, server = site
    change(server, "admman", {"mode": "A", "group": DOMAIN, "id": "may", "newpass": "May-pw-1"},
           "boss")
    subject = "自動応答のお知らせ"
    page = change(server, "users", {"mode": "Y", "group": DOMAIN, "id": "may", "oldpass": "May-pw-1",
                                    "autoreply": "on", "replysubject": subject})
    assert "保存しました。" in page
    lines = (demo.mailbox("may") / "zeb.ctl").read_bytes().decode("ascii").split("\r\n")
    assert lines[0] == "[autoreply]"
    stored = lines[1][len("Subject="):]
    assert re.fullmatch(r"=\?ISO-2022-JP\?B\?[A-Za-z0-9+/=]+\?=", stored)
    ((text, charset),) = email.header.decode_header(stored)
    assert charset == "iso-2022-jp" and text.decode(charset) == subject
    assert text.endswith(b"\x1b(B")


def export_lines(data):
    # Split on line ends only: a scrambled password's key byte may be one of
    # the separators str.splitlines() also honours (0x1c-0x1e, 0x85).
    return [line.decode("latin-1") for line in data.splitlines()]


def test_export_then_import_into_an_empty_domain(site):
    demo, server = site
    change(server, "admman", {"mode": "A", "group": DOMAIN, "id": "ned", "newpass": "Ned-pw-1",
                              "fullname": "Ned", "boxsize": "7000", "usedimap4": "on"}, "boss")
    fields = {"mode": "UFEXPRT", "domname": DOMAIN}
    url = server.url("/orvlusercgi/admman/")
    token = base64.b64encode(("boss:%s" % LOGINS["boss"]).encode()).decode()
    req = urllib.request.Request(url, data=urllib.parse.urlencode(fields).encode(),
                                 headers={"Referer": server.url("/"),
                                          "Authorization": "Basic " + token})
    with urllib.request.urlopen(req, timeout=30) as r:
        assert r.headers["Content-Disposition"] == 'attachment; filename="%s-user.txt"' % DOMAIN
        exported = r.read()
    # The user file is a download: its lines end in LF alone.
    assert exported.endswith(b"\n") and b"\r\n" not in exported
    lines = export_lines(exported)
    ned = [l for l in lines if l.startswith("ned\t")]
    assert len(ned) == 1 and ned[0].endswith("\tNed\t%s\t\t0\t0\t7000\t0\t1" % DOMAIN)
    assert "Ned-pw-1" not in exported.decode("latin-1")
    # A GET exports nothing.
    assert b"ned" not in fetch_get(server, "/orvlusercgi/admman/?mode=UFEXPRT&domname=" + DOMAIN)

    # Into an empty local domain: the same users come back out.
    demo.import_settings(LOCAL_DOMAINS)
    upload(server, "empty.test", exported)
    req = urllib.request.Request(url, data=urllib.parse.urlencode(
        {"mode": "UFEXPRT", "domname": "empty.test"}).encode(), headers={
        "Referer": server.url("/"), "Authorization": "Basic " + token})
    with urllib.request.urlopen(req, timeout=30) as r:
        again = export_lines(r.read())

    def fields(line):
        f = line.split("\t")
        return f[0], f[2], f[4:]  # the password is scrambled anew, the group differs
    assert [fields(l) for l in again] == [fields(l) for l in lines]
    assert len(again) == len(lines) >= 1

    # A hostile line changes nothing.
    before = sorted(p.relative_to(demo.root) for p in demo.root.rglob("*") if "log" not in p.parts)
    upload(server, "empty.test", b"../x\tpw\tX\n" + b"long\t" + b"p" * 1100 + b"\n")
    upload(server, "../x", b"eve\tpw\n")
    assert sorted(p.relative_to(demo.root) for p in demo.root.rglob("*") if "log" not in p.parts) == before


def test_user_changes_her_password_in_the_browser(site, browser):  # noqa: F811
    demo, server = site
    change(server, "admman", {"mode": "A", "group": DOMAIN, "id": "ann", "newpass": "Ann-pw-1"},
           "boss")
    sign_in_as(browser, None)
    browser.get(server.url("/"))
    click_and_load(browser, browser.find_element(By.ID, "users"))
    browser.find_element(By.NAME, "group").send_keys(DOMAIN)
    browser.find_element(By.NAME, "id").send_keys("ann")
    browser.find_element(By.NAME, "oldpass").send_keys("Ann-pw-1")
    click_and_load(browser, browser.find_element(By.CSS_SELECTOR, "input[type=submit]"))
    assert browser.title == "パスワードの変更"
    browser.find_element(By.NAME, "newpass").send_keys("Ann-pw-2")
    browser.find_element(By.NAME, "renewpass").send_keys("Ann-pw-2")
    shot(browser, "10-password-form")
    click_and_load(browser, browser.find_element(By.NAME, "submit"))
    assert "パスワードを変更しました。" in browser.find_element(By.TAG_NAME, "body").text
    shot(browser, "11-password-changed")
    with pytest.raises(poplib.error_proto):
        pop3_login(demo, "ann", "Ann-pw-1")
    assert pop3_login(demo, "ann", "Ann-pw-2") == []


def test_administrator_adds_an_account_in_the_browser(site, browser):  # noqa: F811
    demo, server = site
    sign_in_as(browser, "boss")
    browser.get(server.url("/"))
    browser.execute_script("document.getElementById('admman').href = arguments[0]",
                           "/orvlusercgi/admman/?mode=SA")
    click_and_load(browser, browser.find_element(By.ID, "admman"))
    assert browser.title == "新規登録"
    for name, value in (("group", DOMAIN), ("id", "roy"), ("newpass", "Roy-pw-1"),
                        ("fullname", "Roy"), ("boxsize", "9000")):
        browser.find_element(By.NAME, name).send_keys(value)
    browser.find_element(By.NAME, "usedimap4").click()
    click_and_load(browser, browser.find_element(By.NAME, "submit"))
    assert "登録しました。" in browser.find_element(By.TAG_NAME, "body").text
    shot(browser, "12-account-added")
    assert (demo.mailbox("roy") / "size.ctl").read_text() == "9000"
    assert (demo.mailbox("roy") / "$offimap4").exists()
    assert pop3_login(demo, "roy", "Roy-pw-1") == []


def domain_change(server, fields):
    """A domain administrator's change; the form token comes from the
    domain choice page, which needs no domain yet."""
    forms = FormTokenReader()
    forms.feed(request(server, "domman", {"mode": "MU"}, "dom", post=False))
    assert forms.token
    return request(server, "domman", dict(fields, formtoken=forms.token), "dom")


def test_alias_and_list_of_a_new_domain_reach_the_services(site, tmp_path):
    demo, server = site
    ini = demo.root / "work" / "orvl-manager.ini"
    ini.write_text(ini.read_text() + "domadmin=dom example.test\n")
    assert "ドメインの追加" in change(server, "admman", {"mode": "MA", "domname": "example.test"}, "boss")
    change(server, "admman", {"mode": "MS", "next": "P", "domname": "example.test",
                              "dompass": "u-pw,a-pw,l-pw"}, "boss")
    change(server, "admman", {"mode": "A", "group": DOMAIN, "id": "joy", "newpass": "Joy-pw-1"}, "boss")

    # The domain administrator's alias carries mail to the account.
    page = domain_change(server, {"mode": "NA", "domname": "example.test", "dompass": "a-pw",
                                  "aliases": "info@example.test", "mappedto": "joy@" + DOMAIN})
    assert "エイリアスの追加" in page
    token = uuid.uuid4().hex
    subprocess.run(["swaks", "--server", "127.0.0.1", "--port", str(demo.smtp_port),
                    "--from", "sender@outside.test", "--to", "info@example.test",
                    "--header", "Subject: alias " + token, "--body", token],
                   check=True, capture_output=True, timeout=60)
    assert demo.wait_mailbox("joy", 1)
    assert any(token.encode() in m for m in pop3_login(demo, "joy", "Joy-pw-1"))

    # Its list: the receiver takes the address, the backup exports the
    # members.
    fields = {"domname": "example.test", "dompass": "l-pw", "mlname": "ml@example.test"}
    domain_change(server, dict(fields, mode="LA"))
    page = domain_change(server, dict(fields, mode="LS", next="P",
                                      mlmember="joy@%s\r\nann@outside.test\r\n" % DOMAIN))
    assert "ann@outside.test<BR>" in page
    # The receiver learns of the new local domain at its start.
    demo.restart()
    client = demo.smtp()
    try:
        client.mail("sender@outside.test")
        reply = client.rcpt("ml@example.test")
        assert reply[0] == 250, reply
    finally:
        client.quit()
    backup = CGI.parent.parent / "backup" / "orvlbackup"
    subprocess.run([str(backup), "-o", "-v=3"], cwd=tmp_path, env=dict(os.environ, ORVEL_ROOT=str(demo.root)),
                   check=True, capture_output=True, timeout=60)
    exported = (tmp_path / "backup" / "orvl-ms.reg").read_bytes().decode("cp932")
    for member in ("joy@" + DOMAIN, "ann@outside.test"):
        assert "[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB\\Lists\\ml@example.test\\Members\\%s]" % member \
            in exported
