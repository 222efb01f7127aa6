"""Domains, aliases and mailing lists set up in headless Chromium on the web
manager behind lighttpd, with the demo installation's real services: the
administrator adds a domain and gives it an operation password; its domain
administrator adds an alias and a list with two members; hostile names get
a visible refusal and leave the settings as they were; swaks' mail to the
alias and to the list lands in the accounts' mailboxes (poplib). Then the
installation moves its shared settings into the registry mirror
(Clustering): an alias and a list saved on the same pages live there and
carry mail; a member another program wrote into the list's ext.dat gets the
list's mail until the pages remove her."""
import hashlib
import subprocess
import sys
import uuid

import pytest

HERE = __import__("pathlib").Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parents[0] / "integration"))
from road import DOMAIN  # noqa: E402
from orvel_fixture import wait_until  # noqa: E402
from test_web_accounts import pop3_login, pytestmark, site  # noqa: E402,F401
from web_fixture import SYS_PASSWORD, scrambled  # noqa: E402
from test_web_browser import FORBIDDEN, browser, click_and_load, shot, sign_in_as  # noqa: E402,F401
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import Select  # noqa: E402

NEW_DOMAIN = "example.test"
ACCOUNTS = {"kim": "Kim-pw-1", "lee": "Lee-pw-1", "may": "May-pw-1"}
MIRROR_ZEB = ("spool", "reg", "SOFTWARE", "TRALM", "ZEB")


@pytest.fixture(scope="module")
def demo_site(site):  # noqa: F811
    demo, server = site
    ini = demo.root / "work" / "orvl-manager.ini"
    ini.write_text(ini.read_text() + "domadmin=dom %s\n" % NEW_DOMAIN)
    for user, password in ACCOUNTS.items():
        demo.add_account(user, password)
    demo.import_settings("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB\\Secur]\n"
                         "\"SysPassword\"=hex:%s\n" % ",".join("%02x" % b for b in scrambled(SYS_PASSWORD)))
    return demo, server


def settings_files(demo):
    """Every file of the settings store and of the registry mirror with a
    digest of its bytes, and every other path of the installation but the
    services' spool and the logs."""
    files = {}
    for path in sorted(demo.root.rglob("*")):
        rel = path.relative_to(demo.root)
        if rel.parts[0] == "registry" or rel.parts[:2] == ("spool", "reg"):
            if path.is_file():
                files[str(rel)] = hashlib.sha256(path.read_bytes()).hexdigest()
        elif rel.parts[0] != "spool" and path.suffix != ".log":
            files[str(rel)] = ""
    return files


def open_page(driver, set_, query):
    """A page of the web manager reached from the server's start page, as
    a bookmark would."""
    link = driver.find_element(By.ID, set_)
    driver.execute_script("arguments[0].href = arguments[1]", link,
                          "/orvlusercgi/%s/?%s" % (set_, query))
    click_and_load(driver, link)


def start(driver, server, login, set_, query):
    sign_in_as(driver, login)
    driver.get(server.url("/"))
    open_page(driver, set_, query)


def fill(driver, **fields):
    for name, value in fields.items():
        element = driver.find_element(By.NAME, name)
        element.clear()
        element.send_keys(value)


def submit(driver, label):
    """Clicks the first submit button `label` of the page's forms."""
    click_and_load(driver, driver.find_element(By.CSS_SELECTOR, "input[type=submit][value='%s']" % label))


def body(driver):
    return driver.find_element(By.TAG_NAME, "body").text


def domain_page(driver, server, part, which):
    """The domain administrator's entry page: the domain, a part of its
    operation password, users / aliases / lists."""
    start(driver, server, "dom", "domman", "mode=OS")
    assert driver.title == "ドメイン管理"
    fill(driver, domname=NEW_DOMAIN, dompass=part)
    driver.find_element(By.CSS_SELECTOR, "input[name=mode][value=%s]" % which).click()
    submit(driver, "次へ")


def add_alias(driver, server, alias, target):
    """The domain administrator adds the alias."""
    domain_page(driver, server, "a-pw", "MI")
    assert driver.title == "エイリアス"
    submit(driver, "追加・設定")
    fill(driver, aliases=alias, mappedto=target)
    submit(driver, "追加")
    assert driver.title == "エイリアスの追加"
    options = Select(driver.find_element(By.CSS_SELECTOR, "select[name=aliases]")).options
    assert alias in [o.get_attribute("value") for o in options]


def add_list(driver, server, name, members):
    """The domain administrator adds the list and saves its members."""
    domain_page(driver, server, "l-pw", "MM")
    assert driver.title == "メーリングリスト"
    submit(driver, "追加・設定")
    fill(driver, mlname=name)
    submit(driver, "追加")
    assert driver.title == "メーリングリストの追加"
    Select(driver.find_element(By.CSS_SELECTOR, "select[name=mlname]")).select_by_value(name)
    submit(driver, "設定")
    assert driver.title == "メーリングリストの設定"
    driver.find_element(By.NAME, "mlmember").send_keys("\n".join(members))
    submit(driver, "保存")
    return driver.find_element(By.ID, "members").text.split()


def send(demo, recipient):
    token = uuid.uuid4().hex
    subprocess.run(["swaks", "--server", "127.0.0.1", "--port", str(demo.smtp_port),
                    "--from", "sender@outside.test", "--to", recipient,
                    "--header", "Subject: to " + token, "--body", token],
                   check=True, capture_output=True, timeout=60)
    return token.encode()


def received(demo, user, token, before):
    """Waits for a new message in the user's mailbox; True when the
    mailbox then holds the token (read through the POP3 server)."""
    if not demo.wait_mailbox(user, before + 1):
        return False
    return any(token in m for m in pop3_login(demo, user, ACCOUNTS[user]))


def counts(demo):
    return {user: len(demo.mailbox_files(user)) for user in ACCOUNTS}


def test_administrator_and_domain_administrator_set_up_the_domain(demo_site, browser):  # noqa: F811
    demo, server = demo_site
    # The administrator: from the menu, a new local domain and its
    # operation password.
    start(browser, server, "boss", "admman", "mode=OS")
    browser.find_element(By.NAME, "syspassword").send_keys(SYS_PASSWORD)
    click_and_load(browser, browser.find_element(By.NAME, "signin"))
    click_and_load(browser, browser.find_element(By.LINK_TEXT, "ドメインの追加・設定"))
    assert browser.title == "ドメインの追加"
    fill(browser, domname=NEW_DOMAIN)
    submit(browser, "追加")
    options = Select(browser.find_element(By.CSS_SELECTOR, "select[name=domname]")).options
    assert NEW_DOMAIN in [o.get_attribute("value") for o in options]
    submit(browser, "設定")
    assert browser.title == "ドメインの設定"
    fill(browser, dompass="u-pw,a-pw,l-pw")
    submit(browser, "保存")
    assert browser.title == "ドメインの設定"
    assert "a-pw" not in browser.page_source
    shot(browser, "20-domain-password")

    # Its domain administrator: an alias with the aliases' part.
    add_alias(browser, server, "info@" + NEW_DOMAIN, "kim@" + DOMAIN)
    shot(browser, "21-alias-added")

    # A list with two members, with the lists' part.
    members = add_list(browser, server, "team@" + NEW_DOMAIN, ["kim@" + DOMAIN, "lee@" + DOMAIN])
    assert members == ["kim@" + DOMAIN, "lee@" + DOMAIN]
    shot(browser, "22-list-members")


def test_hostile_names_and_other_domains_are_refused_visibly(demo_site, browser):  # noqa: F811
    demo, server = demo_site
    before = settings_files(demo)

    start(browser, server, "boss", "admman", "mode=ML&next=XS")
    fill(browser, domname="x@../../etc")
    submit(browser, "追加")
    assert "このドメインは追加できません。" in body(browser)

    domain_page(browser, server, "a-pw", "MI")
    submit(browser, "追加・設定")
    refused = "このエイリアスは追加できません。"
    for alias, target, answer in (("a/b@" + NEW_DOMAIN, "kim@" + DOMAIN, refused),
                                  ("../x@" + NEW_DOMAIN, "kim", refused),
                                  ("x@../../etc", "kim", FORBIDDEN)):
        fill(browser, aliases=alias, mappedto=target)
        submit(browser, "追加")
        assert answer in body(browser), alias
        browser.back()

    domain_page(browser, server, "l-pw", "MM")
    submit(browser, "追加・設定")
    fill(browser, mlname="a/b@" + NEW_DOMAIN)
    submit(browser, "追加")
    assert "このメーリングリストは追加できません。" in body(browser)
    browser.back()
    # A member that is a path: the whole save is refused.
    Select(browser.find_element(By.CSS_SELECTOR, "select[name=mlname]")).select_by_value(
        "team@" + NEW_DOMAIN)
    submit(browser, "設定")
    browser.find_element(By.NAME, "mlmember").send_keys("may@%s\n../../etc/x" % DOMAIN)
    submit(browser, "保存")
    assert "このメーリングリストは追加できません。" in body(browser)
    shot(browser, "23-member-refused")

    # Another domain, and a wrong part of the password.
    start(browser, server, "dom", "domman", "mode=OS")
    fill(browser, domname="other.test", dompass="a-pw")
    browser.find_element(By.CSS_SELECTOR, "input[name=mode][value=MI]").click()
    submit(browser, "次へ")
    assert FORBIDDEN in body(browser)
    domain_page(browser, server, "u-pw", "MM")
    assert FORBIDDEN in body(browser)
    assert settings_files(demo) == before


def test_mail_to_the_alias_and_to_the_list_reaches_the_accounts(demo_site):
    demo, _ = demo_site
    # The receiver learns of a new local domain when it starts.
    demo.restart()
    before = counts(demo)
    token = send(demo, "info@" + NEW_DOMAIN)
    assert received(demo, "kim", token, before["kim"])

    before = counts(demo)
    token = send(demo, "team@" + NEW_DOMAIN)
    for user in ("kim", "lee"):
        assert received(demo, user, token, before[user]), user
    assert counts(demo)["may"] == before["may"]


def test_list_members_in_the_registry_mirror_get_the_mail(demo_site, browser, tmp_path):  # noqa: F811
    demo, server = demo_site
    # The shared settings move into the mirror: the export is imported
    # again once Clustering is on.
    env = demo.env()
    subprocess.run([str(demo.bin / "orvlbackup"), "-o", "-v=1"], cwd=tmp_path, env=env, check=True,
                   capture_output=True, timeout=60)
    exported = (tmp_path / "backup" / "orvl-ms.reg").read_bytes()
    demo.import_settings("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB]\n"
                         "\"Clustering\"=dword:00000001\n")
    demo.import_settings(exported.decode("cp932"))
    demo.restart()
    zeb = demo.root.joinpath(*MIRROR_ZEB)
    assert (zeb / "Lists" / ("team@" + NEW_DOMAIN)).is_dir()

    # An alias and a list added on the pages now live in the mirror.
    add_alias(browser, server, "help@" + NEW_DOMAIN, "may@" + DOMAIN)
    assert any(b"help@" in f.read_bytes() for f in (zeb / "Aliases").rglob("*") if f.is_file())
    before = counts(demo)
    token = send(demo, "help@" + NEW_DOMAIN)
    assert received(demo, "may", token, before["may"])

    members_key = zeb / "Lists" / ("crew@" + NEW_DOMAIN) / "Members"
    assert add_list(browser, server, "crew@" + NEW_DOMAIN, ["kim@" + DOMAIN, "lee@" + DOMAIN]) \
        == ["kim@" + DOMAIN, "lee@" + DOMAIN]
    assert sorted(p.name for p in members_key.iterdir() if p.is_dir()) == \
        ["kim@" + DOMAIN, "lee@" + DOMAIN]
    assert not demo.root.joinpath("registry", *MIRROR_ZEB[2:], "Lists", "crew@" + NEW_DOMAIN).exists()
    # A member another program keeps in the list's member file.
    (members_key / "ext.dat").write_bytes(("may@%s\r\n" % DOMAIN).encode())
    domain_page(browser, server, "l-pw", "MM")
    submit(browser, "追加・設定")
    Select(browser.find_element(By.CSS_SELECTOR, "select[name=mlname]")).select_by_value(
        "crew@" + NEW_DOMAIN)
    submit(browser, "設定")
    assert browser.find_element(By.ID, "members").text.split() == \
        ["kim@" + DOMAIN, "lee@" + DOMAIN, "may@" + DOMAIN]
    shot(browser, "24-mirror-members")

    before = counts(demo)
    token = send(demo, "crew@" + NEW_DOMAIN)
    for user in ACCOUNTS:
        assert received(demo, user, token, before[user]), user

    # Removed on the page, the file's member gets no more of the list's
    # mail: once the others have their copies and no envelope is left,
    # hers would have come too.
    browser.find_element(By.NAME, "mlmember").send_keys("may@" + DOMAIN)
    browser.find_element(By.NAME, "mlmembdel").click()
    submit(browser, "保存")
    assert browser.find_element(By.ID, "members").text.split() == ["kim@" + DOMAIN, "lee@" + DOMAIN]
    assert b"may@" not in (members_key / "ext.dat").read_bytes()
    before = counts(demo)
    token = send(demo, "crew@" + NEW_DOMAIN)
    for user in ("kim", "lee"):
        assert received(demo, user, token, before[user]), user
    assert wait_until(lambda: not any(p.suffix.lower() == ".rcp" for p in demo.spool.rglob("*")),
                      timeout=30, interval=0.1)
    assert counts(demo)["may"] == before["may"]
