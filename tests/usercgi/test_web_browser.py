"""The web manager behind lighttpd (the shipped configuration), driven by
headless Chromium: the administrator signs in and reaches the menu through
the entry page; /admman/ without a login gets 401; a login that
orvl-manager.ini does not list gets 403 and changes nothing; a post from
another site's page carries no form token and changes nothing; a script in
a field shows as text and never runs; every account form of the
administrators' and the domain administrators' pages is reached by clicking
from their menus.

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
from web_fixture import BUILD, LOGINS, SYS_PASSWORD, WebInstallation, scrambled, start_lighttpd  # noqa: E402

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service as ChromeService  # noqa: E402
from selenium.common.exceptions import StaleElementReferenceException  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.common.exceptions import WebDriverException  # noqa: E402
from selenium.webdriver.support.ui import Select, WebDriverWait  # noqa: E402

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


# The account forms of the user pages: the choice on the users' list of a
# domain, and the title of the form it opens.
ACCOUNT_FORMS = [("SA", "新規登録"), ("SU", "アカウントの変更"), ("SQ", "照会"), ("SD", "退会"),
                 ("SP", "パスワードの変更"), ("SF", "自動転送"), ("SY", "自動応答"), ("SE", "利用時間"),
                 ("ST", "ファイル")]


def submit_labelled(driver, label):
    click_and_load(driver, driver.find_element(By.CSS_SELECTOR, "input[type=submit][value='%s']" % label))


def administrator_user_list(driver, server):
    """The administrator's way from the start page to a domain's users."""
    driver.get(server.url("/"))
    click_and_load(driver, driver.find_element(By.ID, "admman"))
    driver.find_element(By.NAME, "syspassword").send_keys(SYS_PASSWORD)
    click_and_load(driver, driver.find_element(By.NAME, "signin"))
    assert driver.title == "メールサーバー管理メニュー"
    click_and_load(driver, driver.find_element(By.LINK_TEXT, "ユーザーの管理"))
    Select(driver.find_element(By.NAME, "domname")).select_by_value("dom.example")
    submit_labelled(driver, "次へ")


def domain_administrator_user_list(driver, server):
    """The domain administrator's way: the entry page asks for the domain
    and the users' part of its operation password."""
    driver.get(server.url("/"))
    click_and_load(driver, driver.find_element(By.ID, "domman"))
    assert driver.title == "ドメイン管理"
    driver.find_element(By.NAME, "domname").send_keys("dom.example")
    driver.find_element(By.NAME, "dompass").send_keys("u-pw")
    driver.find_element(By.CSS_SELECTOR, "input[name=mode][value=MU]").click()
    submit_labelled(driver, "次へ")


def open_account_form(driver, mode, account):
    assert driver.title == "ユーザーの一覧", driver.page_source
    field = driver.find_element(By.NAME, "id")
    field.clear()
    field.send_keys(account)
    driver.find_element(By.CSS_SELECTOR, "input[name=mode][value=%s]" % mode).click()
    submit_labelled(driver, "次へ")


def test_every_account_form_is_reached_from_the_menus(site, browser):
    inst, server = site
    inst.set_value("SOFTWARE\\TRALM\\ZEB\\Domain\\Operation", "dom.example", scrambled("u-pw,a-pw,l-pw"))
    inst.write_settings()

    # The administrator adds an account through the add form of the menu.
    sign_in_as(browser, "boss")
    administrator_user_list(browser, server)
    open_account_form(browser, "SA", "kai")
    assert browser.title == "新規登録"
    assert browser.find_element(By.NAME, "group").get_attribute("value") == "dom.example"
    browser.find_element(By.NAME, "newpass").send_keys("Kai-pw-1")
    submit_labelled(browser, "登録")
    assert browser.find_element(By.ID, "result").text == "登録しました。"

    for login, way in (("boss", administrator_user_list), ("dom", domain_administrator_user_list)):
        sign_in_as(browser, login)
        for mode, title in ACCOUNT_FORMS:
            way(browser, server)
            if mode == "SA":
                shot(browser, "07-%s-user-list" % login)
            open_account_form(browser, mode, "kai")
            assert browser.title == title, (login, mode, browser.page_source)
            assert FORBIDDEN not in browser.find_element(By.TAG_NAME, "body").text
            # The forms that show an account show this one.
            if mode in ("SU", "SP", "SF", "SY", "SE"):
                assert browser.find_element(By.NAME, "id").get_attribute("value") == "kai", (login, mode)
