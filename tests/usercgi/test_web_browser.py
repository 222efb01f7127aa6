"""The web manager behind lighttpd (the shipped configuration), driven by
headless Chromium: the administrator signs in and reaches the menu through
the entry page; /admman/ without a login gets 401; a login that
orvl-manager.ini does not list gets 403 and changes nothing; a post from
another site's page carries no form token and changes nothing; a script in
a field shows as text and never runs.

Screenshots are kept in <build>/tests/usercgi/screenshots/.
"""
import base64
import http.server
import os
import pathlib
import shutil
import sys
import tempfile
import threading
import urllib.error
import urllib.parse
import urllib.request

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from web_fixture import BUILD, LOGINS, SYS_PASSWORD, WebInstallation, start_lighttpd  # noqa: E402

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service as ChromeService  # noqa: E402
from selenium.common.exceptions import StaleElementReferenceException  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.common.exceptions import WebDriverException  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

SHOTS = BUILD / "tests" / "usercgi" / "screenshots"
FORBIDDEN = "この操作は許可されていません。"


@pytest.fixture(scope="module")
def site():
    with WebInstallation() as inst, start_lighttpd(inst) as server:
        yield inst, server


@pytest.fixture(scope="module")
def browser():
    profile = tempfile.mkdtemp(prefix="orvweb-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", "--window-size=1000,800", "--user-data-dir=" + profile):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=ChromeService(executable_path="/usr/bin/chromedriver"),
                              options=options)
    driver.set_page_load_timeout(30)
    driver.execute_cdp_cmd("Network.enable", {})
    try:
        yield driver
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


def sign_in_as(driver, login):
    """Every request of the browser carries this HTTP login (None: none)."""
    headers = {}
    if login:
        token = base64.b64encode(("%s:%s" % (login, LOGINS[login])).encode()).decode()
        headers["Authorization"] = "Basic " + token
    driver.execute_cdp_cmd("Network.setExtraHTTPHeaders", {"headers": headers})


def _gone(element):
    """True once the element's page has been replaced. Chromium reports a
    node of an unloaded page either as stale or, while the next page is still
    coming in, as one that "does not belong to the document"."""
    try:
        element.is_enabled()
        return False
    except WebDriverException:
        return True


def click_and_load(driver, element):
    """Clicks a link or a submit button and waits until the page it leads
    to has replaced this one and is loaded: a click returns before that."""
    old = driver.find_element(By.TAG_NAME, "html")
    element.click()
    WebDriverWait(driver, 20).until(lambda d: _gone(old))
    WebDriverWait(driver, 20).until(
        lambda d: d.execute_script("return document.readyState") == "complete")


def shot(driver, name):
    SHOTS.mkdir(parents=True, exist_ok=True)
    driver.save_screenshot(str(SHOTS / (name + ".png")))


def status_of(url, login=None):
    """The status of a GET that comes from the server's own start page."""
    request = urllib.request.Request(url, headers={"Referer": url.split("/orvlusercgi")[0] + "/"})
    if login:
        token = base64.b64encode(("%s:%s" % (login, LOGINS[login])).encode()).decode()
        request.add_header("Authorization", "Basic " + token)
    try:
        with urllib.request.urlopen(request, timeout=20) as r:
            return r.status
    except urllib.error.HTTPError as e:
        return e.code


def test_administrator_signs_in_and_reaches_the_menu(site, browser):
    inst, server = site
    sign_in_as(browser, "boss")
    browser.get(server.url("/"))
    click_and_load(browser, browser.find_element(By.ID, "admman"))
    assert browser.title == "メールサーバー管理"
    assert "パスワードが違います" not in browser.page_source
    shot(browser, "01-entry")

    # A wrong password: the entry page again, with its message in Japanese
    # (the page is Shift_JIS and says so).
    browser.find_element(By.NAME, "syspassword").send_keys("wrong")
    click_and_load(browser, browser.find_element(By.NAME, "signin"))
    assert browser.title == "メールサーバー管理"
    assert "パスワードが違います。" in browser.find_element(By.TAG_NAME, "body").text
    shot(browser, "02-wrong-password")

    browser.find_element(By.NAME, "syspassword").send_keys(SYS_PASSWORD)
    click_and_load(browser, browser.find_element(By.NAME, "signin"))
    assert browser.title == "メールサーバー管理メニュー"
    assert browser.find_element(By.ID, "menu").text == "メールサーバー管理メニュー"
    # Every form of the menu carries the form token.
    forms = browser.find_elements(By.TAG_NAME, "form")
    assert forms
    for form in forms:
        assert form.find_element(By.NAME, "formtoken").get_attribute("value")
    shot(browser, "03-menu")


def test_administrator_pages_need_a_login(site, browser):
    inst, server = site
    for path in ("/orvlusercgi/admman/?mode=OS", "/orvlusercgi/domman/?mode=OS"):
        assert status_of(server.url(path)) == 401
    assert status_of(server.url("/orvlusercgi/admman/?mode=OS"), "boss") == 200
    assert status_of(server.url("/orvlusercgi/users/?mode=OS")) == 200
    sign_in_as(browser, None)
    browser.get(server.url("/"))
    click_and_load(browser, browser.find_element(By.ID, "admman"))
    assert "syspassword" not in browser.page_source


def test_a_login_that_is_not_listed_gets_403_and_changes_nothing(site, browser):
    inst, server = site
    before = inst.snapshot()
    sign_in_as(browser, "mallory")
    assert status_of(server.url("/orvlusercgi/admman/?mode=OS"), "mallory") == 403
    browser.get(server.url("/"))
    click_and_load(browser, browser.find_element(By.ID, "admman"))
    assert FORBIDDEN in browser.find_element(By.TAG_NAME, "body").text
    shot(browser, "04-forbidden")
    # The domain administrator: its own domain's pages, not another's.
    sign_in_as(browser, "dom")
    browser.get(server.url("/"))
    click_and_load(browser, browser.find_element(By.ID, "domman"))
    assert browser.title == "ドメイン管理"
    for domain, allowed in (("dom.example", True), ("other.example", False)):
        browser.get(server.url("/"))
        browser.execute_script("document.getElementById('domman').href += '&domname=%s'" % domain)
        click_and_load(browser, browser.find_element(By.ID, "domman"))
        body = browser.find_element(By.TAG_NAME, "body").text
        assert (FORBIDDEN not in body) == allowed, domain
    assert inst.snapshot() == before


class _AttackPage(http.server.BaseHTTPRequestHandler):
    """A page of another site that posts a settings change to the web
    manager as soon as it loads."""
    target = ""

    def do_GET(self):
        body = ("<html><body onload=\"document.forms[0].submit()\">"
                "<form method=\"POST\" action=\"%s\">"
                "<input name=\"mode\" value=\"US0\"><input name=\"syspassword\" value=\"owned\">"
                "<input name=\"membership\" value=\"/tmp/owned\"></form></body></html>" % self.target)
        data = body.encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


def test_a_cross_site_post_without_token_changes_nothing(site, browser):
    inst, server = site
    # The other site lies on the same host name, another port: its Referer
    # passes the host check, only the missing token stops the post.
    _AttackPage.target = server.url("/orvlusercgi/admman/")
    attacker = http.server.ThreadingHTTPServer((server.address, 0), _AttackPage)
    thread = threading.Thread(target=attacker.serve_forever, daemon=True)
    thread.start()
    try:
        before = inst.snapshot()
        sign_in_as(browser, "boss")
        browser.get("http://%s:%d/attack.html" % (server.address, attacker.server_address[1]))
        # The attack page posts from its onload: wait for the answer to
        # replace it rather than read the attack page itself.
        WebDriverWait(browser, 20, ignored_exceptions=(StaleElementReferenceException,)).until(
            lambda d: FORBIDDEN in d.find_element(By.TAG_NAME, "body").text)
        shot(browser, "05-cross-site-post")
        assert inst.snapshot() == before
    finally:
        attacker.shutdown()
        attacker.server_close()


def test_a_script_in_a_field_shows_as_text(site, browser):
    inst, server = site
    sign_in_as(browser, None)
    # The account field is cut to the account limit (20): a short one there.
    markup = "\"><b id=x>"
    script = "\"><script>window.x=1;document.title='owned'</script>"
    query = urllib.parse.urlencode({"mode": "OS", "id": markup, "group": script})
    browser.get(server.url("/"))
    browser.execute_script("document.getElementById('users').href = arguments[0]",
                           "/orvlusercgi/users/?" + query)
    click_and_load(browser, browser.find_element(By.ID, "users"))
    assert browser.title == "メールアカウント"
    assert browser.find_element(By.NAME, "id").get_attribute("value") == markup
    assert browser.find_element(By.NAME, "group").get_attribute("value") == script
    assert browser.find_elements(By.ID, "x") == []
    assert browser.execute_script("return window.x === undefined")
    shot(browser, "06-script-as-text")
