"""The settings pages, logs and services of the web manager behind lighttpd,
with the receiver installed and started through the service manager as the
quick start does:
- every settings page shown and saved unchanged leaves the settings store
  byte-identical, and no page source holds a stored password;
- the receiver's page sets a new port, and the service page stops orvlrs
  (the port closes) and starts it (swaks gets the greeting on the new
  port), each row showing the state reached;
- the TLS page names a certificate that openssl s_client then gets from
  orvlrs;
- the logging page, driven by headless Chromium, turns the inlog off: after
  a restart a message adds no inlog line;
- the log list lists the real logs, a download is byte-identical, and a
  deletion posted by a domain administrator or without the form token
  deletes nothing.
"""
import base64
import html
import html.parser
import pathlib
import shutil
import smtplib
import socket
import subprocess
import sys
import urllib.error
import urllib.parse
import urllib.request

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from web_fixture import BUILD, LOGINS, SYS_PASSWORD, FormTokenReader, WebInstallation, start_lighttpd  # noqa: E402
from orvel_fixture import free_port, make_self_signed_certificate, wait_until  # noqa: E402
# The headless Chromium harness of the browser test.
from test_web_browser import browser, click_and_load, sign_in_as  # noqa: E402,F401
from selenium.webdriver.common.by import By  # noqa: E402

ORVLRS = BUILD / "receiver" / "orvlrs"
PAGES = "0123456789ABCDE"
SECRETS = {"LDAPAdminPW": "Ldap-Secret-7", "SMTPAUTHPass": "Auth-Secret-8",
           "SmtpPassword": "Notice-Secret-9"}


def account_line(account, password="pw"):
    text = base64.b64encode("\t".join([account, password, "", "", ""]).encode())
    return text.ljust(254, b" ") + b"\r\n"


class FormReader(html.parser.HTMLParser):
    """The fields the first form of a page posts as a browser would: text
    and hidden inputs, checked boxes and radios, selected options, text
    areas."""

    def __init__(self):
        super().__init__()
        self.fields, self.forms = [], 0
        self._select = self._area = None
        self._area_text = ""

    def handle_starttag(self, tag, attrs):
        a = {k: (v if v is not None else "") for k, v in attrs}
        if tag == "form":
            self.forms += 1
        if self.forms != 1:
            return
        kind = a.get("type", "text").lower()
        if tag == "input" and "name" in a:
            if kind in ("checkbox", "radio"):
                if "checked" in a:
                    self.fields.append((a["name"], a.get("value", "on")))
            elif kind != "submit":
                self.fields.append((a["name"], a.get("value", "")))
        elif tag == "select":
            self._select = a.get("name")
        elif tag == "option" and self._select and "selected" in a:
            self.fields.append((self._select, a.get("value", "")))
        elif tag == "textarea":
            self._area, self._area_text = a.get("name"), ""

    def handle_data(self, data):
        if self._area:
            self._area_text += data

    def handle_endtag(self, tag):
        if tag == "select":
            self._select = None
        elif tag == "textarea" and self._area:
            text = self._area_text[1:] if self._area_text.startswith("\n") else self._area_text
            self.fields.append((self._area, text))
            self._area = None


class Site:
    def __init__(self, inst, server):
        self.inst, self.server = inst, server

    def request(self, query, body=None, login="boss", set_="admman"):
        url = self.server.url("/orvlusercgi/%s/" % set_) + ("?" + query if query else "")
        request = urllib.request.Request(url, data=body, headers={"Referer": self.server.url("/")})
        if body is not None:
            request.add_header("Content-Type", "application/x-www-form-urlencoded")
        token = base64.b64encode(("%s:%s" % (login, LOGINS[login])).encode()).decode()
        request.add_header("Authorization", "Basic " + token)
        try:
            with urllib.request.urlopen(request, timeout=60) as r:
                return r.status, r.read()
        except urllib.error.HTTPError as e:
            return e.code, e.read()

    def page(self, mode, **fields):
        status, body = self.request(urllib.parse.urlencode(dict(mode=mode, **fields)))
        assert status == 200, body
        return body.decode("cp932")

    def post(self, fields, login="boss", set_="admman"):
        return self.request(None, urllib.parse.urlencode(fields, encoding="cp932").encode(), login, set_)

    def form_of(self, text):
        reader = FormReader()
        reader.feed(text)
        return reader.fields


def token_of(text):
    reader = FormTokenReader()
    reader.feed(text)
    return reader.token


@pytest.fixture(scope="module")
def site():
    with WebInstallation() as inst:
        prog = inst.program_folder
        shutil.copy2(ORVLRS, prog / "orvlrs")
        inst.set_settings("MailSpoolDir", str(inst.spool))
        inst.set_settings("UserManager", 0)
        inst.set_settings("HostName", "localhost")
        inst.set_settings("MailInBoxDir", str(inst.spool / "boxes" / "%USERNAME%"))
        inst.set_settings("LDAPAdminPW", SECRETS["LDAPAdminPW"])
        inst.set_service("ORVLDS", "SMTPAUTHPass", SECRETS["SMTPAUTHPass"])
        inst.set_value("SOFTWARE\\ORVEL\\ZIRC", "SmtpPassword", SECRETS["SmtpPassword"])
        inst.set_service("ORVLRS", "MailInlogEnabled", 1, parameters=True)
        inst.write_settings(services=())
        r = subprocess.run([str(prog / "orvlrs"), "-install"], env=inst.env(), capture_output=True,
                           timeout=60)
        assert r.returncode == 0, r.stdout + r.stderr
        inst.program_file("dom.example.idx", account_line("taro"))
        with start_lighttpd(inst) as server:
            yield Site(inst, server)
            # Whatever a test left running is stopped.
            subprocess.run([str(BUILD / "tools" / "orvlsc"), "stop", "ORVLRS"], env=inst.env(),
                           capture_output=True, timeout=120)


def registry(inst):
    return {k: v for k, v in inst.snapshot().items() if k.startswith("registry")}


def test_each_page_saved_unchanged_keeps_the_store_and_shows_no_secret(site):
    for page in PAGES:
        # The first save writes what the page shows for values not stored yet.
        for round_ in (1, 2):
            text = site.page("U" + page)
            for secret in SECRETS.values():
                assert secret not in text, (page, secret)
            assert SYS_PASSWORD not in text
            fields = site.form_of(text)
            assert ("setup" + page, "on") in fields and ("mode", "US" + page) in fields, page
            before = registry(site.inst)
            status, body = site.post(fields)
            assert status == 200, body
            assert "データを設定しました。" in body.decode("cp932")
            if round_ == 2:
                assert registry(site.inst) == before, page


def service_row_state(site, text):
    return text.split('ID="state-ORVLRS">')[1].split("</TD>")[0]


def test_receiver_page_sets_a_port_and_the_service_page_stops_and_starts_it(site):
    address = "127.0.0.1"
    port = free_port(address)
    fields = dict(site.form_of(site.page("U6")))
    fields.update(porttavrs=str(port), listentavrs="1", listeniptavrs=address)
    status, _ = site.post(list(fields.items()))
    assert status == 200

    def b(status_value):
        text = site.page("U5")  # any page of the set gives a form token
        status, body = site.post([("mode", "BR"), ("tavrsstatus", status_value),
                                  ("formtoken", token_of(text))])
        assert status == 200
        return body.decode("cp932")

    text = b("1")
    assert "起動中" in service_row_state(site, text)
    # The receiver reports "running" before its listener is open.
    assert wait_until(lambda: _listening(port), timeout=20)
    r = subprocess.run(["swaks", "--server", "%s:%d" % (address, port), "--quit-after", "CONNECT",
                        "--timeout", "20"], capture_output=True, timeout=60)
    assert b"<-  220 " in r.stdout, r.stdout
    text = b("0")
    assert "停止中" in service_row_state(site, text)
    with pytest.raises(OSError):
        socket.create_connection((address, port), timeout=2).close()
    text = b("1")
    assert "起動中" in service_row_state(site, text)
    # A row of a service that is not installed posts nothing that acts.
    assert 'NAME="zircstatus" VALUE="-1"' in text


def restart_receiver(site):
    for wish in ("0", "1"):
        text = site.page("U5")
        status, _ = site.post([("mode", "BR"), ("tavrsstatus", wish), ("formtoken", token_of(text))])
        assert status == 200


def test_tls_page_names_the_certificate_the_receiver_offers(site):
    cert, key = make_self_signed_certificate(site.inst.root, name="web-settings.test")
    fields = dict(site.form_of(site.page("UB")))
    fields.update(smtpcretkey=str(cert), smtpprivkey=str(key))
    assert site.post(list(fields.items()))[0] == 200
    restart_receiver(site)
    port = int(dict(site.form_of(site.page("U6")))["porttavrs"])
    assert wait_until(lambda: _listening(port), timeout=20)
    r = subprocess.run(["openssl", "s_client", "-connect", "127.0.0.1:%d" % port, "-starttls", "smtp"],
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    assert b"CN = web-settings.test" in r.stdout or b"CN=web-settings.test" in r.stdout, r.stdout


def day_lines(folder):
    files = sorted(folder.glob("*.log")) if folder.is_dir() else []
    return sum(len(f.read_bytes().splitlines()) for f in files)


def send(port):
    with smtplib.SMTP("127.0.0.1", port, timeout=20) as smtp:
        smtp.sendmail("someone@remote.test", ["taro@dom.example"], b"Subject: t\r\n\r\nbody\r\n")


def test_logging_page_turns_the_inlog_off_and_logs_are_listed_sent_and_kept(site, browser):
    inlog = site.inst.spool / "inlog"
    port = dict(site.form_of(site.page("U6")))["porttavrs"]
    port = int(port)
    site_text = site.page("U5")
    site.post([("mode", "BR"), ("tavrsstatus", "1"), ("formtoken", token_of(site_text))])
    assert wait_until(lambda: _listening(port), timeout=20)
    before = day_lines(inlog)
    send(port)
    assert wait_until(lambda: day_lines(inlog) > before, timeout=10)

    # The log list shows the real log, its download is the file byte for byte.
    logs = sorted(p.name for p in inlog.glob("*.log"))
    text = site.page("UG", viewlogdir="inlog/")
    for name in logs:
        assert 'NAME="dellog-%s"' % name in text
        # The file's link, as the page gives it.
        href = html.unescape(text.split('"dellog-%s"><A HREF="' % name)[1].split('"')[0])
        assert href.startswith("/orvlusercgi/admman/?")
        status, body = site.request(href.split("?", 1)[1])
        assert status == 200 and body == (inlog / name).read_bytes()

    # A deletion by a domain administrator, or without the token, deletes nothing.
    fields = [("mode", "UGDEL"), ("viewlogdir", "inlog/")] + [("dellog-" + n, "on") for n in logs]
    assert site.post(fields, login="dom", set_="domman")[0] == 403
    assert site.post(fields)[0] == 403
    assert sorted(p.name for p in inlog.glob("*.log")) == logs

    # Chromium turns the inlog off on the logging page.
    sign_in_as(browser, "boss")
    browser.get(site.server.url("/"))
    browser.execute_script("location.href = arguments[0]",
                           site.server.url("/orvlusercgi/admman/?mode=U3"))
    wait_until(lambda: browser.find_elements(By.ID, "tavrslog"), timeout=20)
    box = browser.find_element(By.ID, "tavrslog")
    assert box.is_selected()
    box.click()
    click_and_load(browser, browser.find_element(By.ID, "save"))
    assert "データを設定しました。" in browser.find_element(By.TAG_NAME, "body").text
    assert not browser.find_element(By.ID, "tavrslog").is_selected()

    # After a restart of the receiver a message adds no inlog line.
    restart_receiver(site)
    assert wait_until(lambda: _listening(port), timeout=20)
    before = day_lines(inlog)
    queued = site.inst.spool / "incoming"
    count = len(list(queued.iterdir()))
    send(port)
    assert wait_until(lambda: len(list(queued.iterdir())) > count, timeout=10)
    assert day_lines(inlog) == before


def _listening(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False
