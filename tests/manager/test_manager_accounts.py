"""The account manager's user list under Xvfb, driven with xdotool on an
own account database, with the real services around it: a user added in
the Account dialog receives a message sent with swaks through orvlrs and
orvlds and reads it with poplib from orvlpop3s; a password update makes the
old password fail and the new one work; a delete makes orvlrs refuse the
recipient and removes the mailbox. Screenshots stay in the build folder's
test-output."""
import os
import pathlib
import poplib
import shutil
import socket
import subprocess
import sys
import uuid

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "pylib"))
from orvel_fixture import BUILD, Installation, free_port, wait_until  # noqa: E402
from gui_harness import OUTPUT, Display, GuiProgram  # noqa: E402

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "fixtures"))
from slapd import ADMIN_DN, ADMIN_PASSWORD, slapd_server  # noqa: E402,F401

MANAGER = BUILD / "manager" / "manager"
SHOTS = OUTPUT / "manager"
DOMAIN = "one.test"


@pytest.fixture(scope="module")
def display():
    with Display() as d:
        yield d


class Mail:
    """An installation with the receiver, the delivery agent and the POP3
    server configured on loopback ports, the own account database in the
    program folder and mailboxes below <root>/mail."""

    def __init__(self, inst, domain=DOMAIN, **settings):
        self.inst = inst
        self.domain = domain
        self.smtp_port = free_port()
        self.pop3_port = free_port()
        inst.set_settings("UserManager", 0)
        inst.set_settings("LDAP", 0)
        inst.set_settings("DomainNamesAreLocal", [domain])
        for name, value in settings.items():
            inst.set_settings(name, value)
        inst.set_settings("HostName", "localhost")
        inst.set_settings("MailInBoxDir", str(inst.root / "mail" / "%USERNAME%"))
        inst.set_settings("PostMaster", "postmaster")
        inst.set_service("ORVLRS", "ListenMode", 1)
        inst.set_service("ORVLRS", "ListenIP", ["127.0.0.1 %d" % self.smtp_port])
        inst.set_service("ORVLRS", "PortNo", self.smtp_port, parameters=True)
        inst.set_service("ORVLPOP3S", "ListenMode", 1)
        inst.set_service("ORVLPOP3S", "ListenIP", ["127.0.0.1 %d" % self.pop3_port])
        inst.set_service("ORVLPOP3S", "PortNo", self.pop3_port, parameters=True)
        inst.set_service("ORVLDS", "Timeout", 1, parameters=True)
        inst.write_settings(services=("ORVLRS", "ORVLDS", "ORVLPOP3S"))
        (inst.root / "mail").mkdir()
        manager = inst.program_folder / "manager"
        try:
            os.link(MANAGER, manager)
        except OSError:
            shutil.copy2(MANAGER, manager)

    def mailbox(self, user):
        return self.inst.root / "mail" / user

    def rcpt_replies(self, to):
        r = subprocess.run(["swaks", "--server", "127.0.0.1:%d" % self.smtp_port, "--ehlo",
                            "client.test", "--from", "sender@remote.test", "--to", to,
                            "--quit-after", "RCPT", "--timeout", "20"],
                           capture_output=True, timeout=60)
        return [line[4:] for line in r.stdout.decode(errors="replace").splitlines()
                if line[:3] in ("<- ", "<~ ", "<**")]

    def send(self, to, token):
        r = subprocess.run(["swaks", "--server", "127.0.0.1:%d" % self.smtp_port, "--ehlo",
                            "client.test", "--from", "sender@remote.test", "--to", to,
                            "--header", "Subject: manager " + token, "--body", token,
                            "--timeout", "20"], capture_output=True, timeout=60)
        assert r.returncode == 0, r.stdout.decode(errors="replace")

    def pop3(self, user, password):
        """The messages of the mailbox; a refused login raises
        poplib.error_proto."""
        client = poplib.POP3("127.0.0.1", self.pop3_port, timeout=30)
        try:
            client.user("%s@%s" % (user, self.domain))
            client.pass_(password)
            count, _ = client.stat()
            return [b"\r\n".join(client.retr(i + 1)[1]) for i in range(count)]
        finally:
            try:
                client.quit()
            except (poplib.error_proto, OSError):
                pass


@pytest.fixture
def mail():
    with Installation(prefix="ormu-") as inst:
        yield Mail(inst)


def start(display, mail):
    return GuiProgram(display, [mail.inst.program_folder / "manager"], mail.inst.env(),
                      name="manager")


def click_at(gui, rect):
    x, y, width, height = rect
    gui.display.xdotool("mousemove", x + width // 2, y + height // 2, "click", "1")
    gui._settle()


def key(gui, name):
    gui.display.xdotool("key", "--clearmodifiers", name)
    gui._settle()


def type_masked(gui, window, control, text):
    """Replaces a password field's text; the trace shows it masked. Under
    load the X server may lose a key of the typed text: the field is then
    cleared and typed again."""
    x, y = gui._center(window, control)
    for _ in range(3):
        gui.display.xdotool("mousemove", x, y, "click", "1")
        gui.display.xdotool("key", "--clearmodifiers", "ctrl+a", "BackSpace")
        gui.display.xdotool("type", "--delay", "5", text)
        gui._settle()
        if gui.window(window).control(control)["value"] == "*" * len(text):
            return
    assert gui.window(window).control(control)["value"] == "*" * len(text)


def open_users(gui, domain=DOMAIN):
    path = "/Domain Lists/%s/User" % domain
    w = gui.wait_window("ManagerFrame", condition=lambda w: any(
        i["path"] == path for i in w.control("tree")["items"]))
    item = next(i for i in w.control("tree")["items"] if i["path"] == path)
    click_at(gui, item["rect"])
    return gui.wait_window("ManagerFrame", condition=lambda w: w.control("list")["style"] == "details")


def rows(gui):
    return [r["texts"] for r in gui.window("ManagerFrame").control("list")["rows"]]


def wait_rows(gui, condition):
    return gui.wait_window("ManagerFrame", condition=lambda w: condition(
        [r["texts"] for r in w.control("list")["rows"]]))


def select_row(gui, name):
    w = gui.wait_window("ManagerFrame")
    row = next(r for r in w.control("list")["rows"] if r["texts"][0] == name)
    # The line is as wide as all columns; its first column is in sight.
    x, y, _, height = row["rect"]
    gui.display.xdotool("mousemove", x + 20, y + height // 2, "click", "1")
    gui._settle()
    gui.wait_window("ManagerFrame", condition=lambda w: any(
        r["selected"] for r in w.control("list")["rows"] if r["texts"][0] == name))


def test_added_user_gets_mail_changes_password_and_is_deleted(display, mail):
    password, new_password = "Hana-pw-1", "Hana-pw-2"
    with start(display, mail) as gui:
        w = open_users(gui)
        assert rows(gui) == []
        # Insert in the list opens the Account dialog (a click first: keys
        # go to the window under the pointer).
        click_at(gui, w.control("list")["rect"])
        key(gui, "Insert")
        d = gui.wait_window("Account")
        assert d.control("domain")["value"] == DOMAIN
        assert d.control("auth_files")["value"] is True
        gui.type_into("Account", "account", "Hanako")
        type_masked(gui, "Account", "password", password)
        gui.type_into("Account", "full_name", "Hanako Yamada")
        gui.click("Account", "ok")
        gui.wait_gone("Account")
        wait_rows(gui, lambda r: len(r) == 1)
        assert rows(gui)[0][:4] == ["Hanako", "Hanako Yamada", "", DOMAIN]
        assert rows(gui)[0][5:] == ["Yes", "Yes", "No", "enable", "enable"]
        gui.screenshot(SHOTS / "user-added.png", "ManagerFrame")
    box = mail.mailbox("hanako")
    assert (box / "apop.dat").stat().st_mode & 0o777 == 0o600

    token = uuid.uuid4().hex
    with mail.inst.start("orvlrs", ports=[mail.smtp_port]) as rx, \
            mail.inst.start("orvlds"), \
            mail.inst.start("orvlpop3s", ports=[mail.pop3_port]):
        mail.send("hanako@%s" % DOMAIN, token)
        assert wait_until(lambda: any(box.glob("*.[Mm][Ss][Gg]")), timeout=30), rx.output()
        messages = mail.pop3("hanako", password)
        assert any(token.encode() in m for m in messages)

    # The password update: Enter on the selected line.
    with start(display, mail) as gui:
        open_users(gui)
        wait_rows(gui, lambda r: len(r) == 1)
        select_row(gui, "Hanako")
        key(gui, "Return")
        d = gui.wait_window("Account")
        assert d.control("account")["value"] == "Hanako"
        type_masked(gui, "Account", "password", new_password)
        gui.click("Account", "ok")
        gui.wait_gone("Account")
    with mail.inst.start("orvlpop3s", ports=[mail.pop3_port]):
        with pytest.raises(poplib.error_proto):
            mail.pop3("hanako", password)
        assert any(token.encode() in m for m in mail.pop3("hanako", new_password))

    # The delete: the Delete key, then the confirmation.
    with start(display, mail) as gui:
        open_users(gui)
        wait_rows(gui, lambda r: len(r) == 1)
        select_row(gui, "Hanako")
        key(gui, "Delete")
        c = gui.wait_window("DeleteConfirm")
        assert c.control("text")["label"] == "Hanako Deletion OK?"
        gui.click("DeleteConfirm", "ok")
        wait_rows(gui, lambda r: r == [])
    assert not box.exists()
    with mail.inst.start("orvlrs", ports=[mail.smtp_port]):
        replies = mail.rcpt_replies("hanako@%s" % DOMAIN)
        assert any(line.startswith("550 ") for line in replies), replies


def test_sort_by_each_column_keeps_the_lists_order(display, mail):
    """10,000 accounts load; clicks on the headers sort them, and the lines
    shown first are those of the reference order."""
    import base64
    records = []
    for i in range(10000):
        name = "u%05d" % ((i * 7919) % 10000)
        text = "\t".join([name, "pw", "Name %d" % (i % 97), "", ""]).encode()
        records.append(base64.b64encode(text).ljust(254, b" ") + b"\r\n")
    mail.inst.program_file(DOMAIN + ".idx", b"".join(records))
    with start(display, mail) as gui:
        open_users(gui)
        # Loaded in full (the progress window has gone).
        w = gui.wait_window("ManagerFrame", timeout=120, condition=lambda w: (
            w.control("list")["count"] == 10000 and gui.top_name() == "ManagerFrame"))
        header_y = w.control("list")["rows"][0]["rect"][1] - 10
        x0 = w.control("list")["rect"][0]
        account = lambda i: "u%05d" % ((i * 7919) % 10000)
        name = lambda i: "name %d" % (i % 97)

        def click_header(x, want):
            gui.display.xdotool("mousemove", x0 + x, header_y, "click", "1")
            wait_rows(gui, lambda r: [line[0] for line in r[:len(want)]] == want)

        # Full name (column 1 at 100..250 px), ascending: equal names in the
        # file's order.
        order = sorted(range(10000), key=lambda i: (name(i), i))
        click_header(175, [account(i) for i in order[:4]])
        # Account (0..100 px), descending.
        click_header(50, ["u09999", "u09998", "u09997"])
        # Full name again, ascending: equal names keep the descending accounts.
        order = sorted(range(10000), key=lambda i: (name(i), -((i * 7919) % 10000)))
        click_header(175, [account(i) for i in order[:4]])
        gui.screenshot(SHOTS / "sorted-10000.png", "ManagerFrame")


@pytest.mark.skipif(os.geteuid() != 0, reason="makes system accounts (needs root)")
def test_system_account_joins_the_mail_group_and_stays_until_asked(display):
    """With the machine's accounts: the added user is in the mail group and
    logs in to orvlpop3s; a delete takes it out of the group and keeps the
    machine account when the second question is answered No."""
    tag = "%05d" % (os.getpid() % 100000)
    group, user, domain = "ormg" + tag, "ormu" + tag, "sys%s.test" % tag
    password = "Sys-pw-7x"
    subprocess.run(["groupadd", group], check=True)
    try:
        with Installation(prefix="ormu-") as inst:
            mail = Mail(inst, domain, UserManager=1, MailGroup=group)
            with start(display, mail) as gui:
                w = open_users(gui, domain)
                assert w.title == "ORVEL Mail Account Manager (Windows Account) (Local)"
                click_at(gui, w.control("list")["rect"])
                key(gui, "Insert")
                d = gui.wait_window("Account")
                assert d.control("domain")["value"] == ""
                gui.type_into("Account", "account", user)
                type_masked(gui, "Account", "password", password)
                gui.click("Account", "ok")
                gui.wait_gone("Account")
                wait_rows(gui, lambda r: len(r) == 1)
                assert rows(gui)[0][0] == user
            members = subprocess.run(["getent", "group", group], capture_output=True,
                                     text=True).stdout.strip().split(":")[3].split(",")
            assert user in members
            with inst.start("orvlpop3s", ports=[mail.pop3_port]):
                assert mail.pop3(user, password) == []

            with start(display, mail) as gui:
                open_users(gui, domain)
                wait_rows(gui, lambda r: len(r) == 1)
                select_row(gui, user)
                key(gui, "Delete")
                gui.wait_window("DeleteConfirm")
                gui.click("DeleteConfirm", "ok")
                gui.answer("Question", "no", "%s has left the mail group. Delete the system "
                           "account %s as well?" % (user, user))
                wait_rows(gui, lambda r: r == [])
            assert subprocess.run(["getent", "passwd", user]).returncode == 0
            members = subprocess.run(["getent", "group", group], capture_output=True,
                                     text=True).stdout.strip().split(":")[3].split(",")
            assert user not in members
            assert not mail.mailbox(user).exists()
    finally:
        subprocess.run(["userdel", user], stderr=subprocess.DEVNULL)
        for name in (group, domain):
            subprocess.run(["groupdel", name], stderr=subprocess.DEVNULL)


def test_directory_user_binds_and_an_update_renames_the_entry(display, slapd_server):
    """With the directory: the list shows the people of the domain's base;
    the added user binds with ldapwhoami; an update renames the entry."""
    people = "ou=people,dc=example,dc=test"

    def whoami(uid, password):
        return subprocess.run(["ldapwhoami", "-x", "-H", slapd_server.uri, "-D",
                               "uid=%s,%s" % (uid, people), "-w", password],
                              capture_output=True, text=True, timeout=30)

    with Installation(prefix="ormu-") as inst:
        inst.set_value("SOFTWARE\\ORVEL\\ZEB\\Domain\\BDN", DOMAIN, people)
        mail = Mail(inst, DOMAIN, UserManager=1, LDAP=1, Membership="127.0.0.1",
                    LDAPPort=slapd_server.port, LDAPAdminID=ADMIN_DN, LDAPAdminPW=ADMIN_PASSWORD,
                    LDAPSchemaRDN="uid", LDAPSchemaDC="ou=groups,dc=example,dc=test",
                    LDAPSchemaFilter="(&(objectClass=posixAccount))", LDAPSchemaID="uid",
                    LDAPSchemaHome="homeDirectory", LDAPSchemaPW="userPassword",
                    LDAPSchemaName="description", LDAPSchemaMember="member",
                    LDAPSchemaObjectClass="account POSIXAccount shadowAccount",
                    MailGroup="ZEBUsers")
        with start(display, mail) as gui:
            w = open_users(gui)
            assert w.title == "ORVEL Mail Account Manager (LDAP Account) (Local)"
            w = wait_rows(gui, lambda r: any(line[0] == "taro" for line in r))
            assert all(line[3] == DOMAIN for line in rows(gui))
            click_at(gui, w.control("list")["rect"])
            key(gui, "Insert")
            gui.wait_window("Account")
            gui.type_into("Account", "account", "saburo")
            type_masked(gui, "Account", "password", "Saburo-pw-3")
            gui.type_into("Account", "full_name", "Saburo")
            gui.click("Account", "ok")
            gui.wait_gone("Account")
            wait_rows(gui, lambda r: any(line[0] == "saburo" for line in r))
            who = whoami("saburo", "Saburo-pw-3")
            assert who.stdout.strip() == "dn:uid=saburo,%s" % people, who.stderr

            select_row(gui, "saburo")
            key(gui, "Return")
            gui.wait_window("Account")
            gui.type_into("Account", "account", "shiro")
            gui.click("Account", "ok")
            gui.wait_gone("Account")
            wait_rows(gui, lambda r: any(line[0] == "shiro" for line in r))
        assert whoami("shiro", "Saburo-pw-3").returncode == 0
        assert whoami("saburo", "Saburo-pw-3").returncode != 0
