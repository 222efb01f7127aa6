"""orvlcontrol under Xvfb, clicked and typed into with xdotool on fresh
installations: the first start's account source and service installation,
the receiver's row driving the real orvlrs, the sheet's Apply and Cancel
against a diff of the settings store, and every page and dialog opened in
English and Japanese (screenshots kept in the build folder's test-output)."""
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "pylib"))
from orvel_fixture import BUILD, Installation, free_port, listening_ports, wait_until  # noqa: E402
from gui_harness import OUTPUT, Display, GuiProgram, smoke  # noqa: E402

CONTROL = BUILD / "control" / "orvlcontrol"
ORVLSC = BUILD / "tools" / "orvlsc"
SERVICE_PROGRAMS = {
    "orvlrs": BUILD / "receiver" / "orvlrs",
    "orvlds": BUILD / "delivery" / "orvlds",
    "orvlpop3s": BUILD / "pop3" / "orvlpop3s",
    "orvlimap4s": BUILD / "imap4" / "orvlimap4s",
}
SHOTS = OUTPUT / "control"
ZEB = "SOFTWARE\\TRALM\\ZEB"
SERVICES = "SYSTEM\\CurrentControlSet\\Services"
QUESTION_46 = "SMTP Receiver isn't registered on the service.\nRegister for the service?"

# What the Service page's Apply writes, as store files (key folder, value).
SERVICE_PAGE_VALUES = {
    ("ORVLRS", "SMTPAUTHOnly"), ("ORVLRS", "SMTPAUTHMode"), ("ORVLDS", "MaxThread"),
    ("ORVLDS", "ThreadType"), ("ZEB", "Vrfy"), ("ORVLPOP3S\\Parameters", "ExclusiveAPOP"),
    ("ORVLRS\\Parameters", "PortNo"), ("ORVLDS\\Parameters", "PortNo"),
    ("ORVLPOP3S\\Parameters", "PortNo"), ("ORVLIMAP4S\\Parameters", "PortNo"),
}


@pytest.fixture(scope="module")
def display():
    with Display() as d:
        yield d


def install_panel(inst):
    """The panel and the service programs together in the program folder,
    as an installation lays them out (the panel installs the services from
    its own folder)."""
    panel = inst.program_folder / "orvlcontrol"
    try:
        os.link(CONTROL, panel)
    except OSError:
        shutil.copy2(CONTROL, panel)
    for name, path in SERVICE_PROGRAMS.items():
        (inst.program_folder / name).symlink_to(path)
    inst.spool.mkdir()
    return panel


@pytest.fixture
def inst():
    with Installation(prefix="orcp-") as inst:
        install_panel(inst)
        yield inst
        subprocess.run([str(ORVLSC), "stop-all"], env=inst.env(), capture_output=True,
                       timeout=120)


def store_files(inst):
    """Every value file of the settings store with its text."""
    root = inst.root / "registry"
    return {str(p.relative_to(root)).lower(): p.read_text(errors="replace")
            for p in root.rglob("*.val")}


def changed(before, after):
    """The value files that differ, as (last key component(s), value name)."""
    out = set()
    for path in set(before) | set(after):
        if before.get(path) == after.get(path):
            continue
        parts = pathlib.PurePath(path).parts
        name = parts[-1][:-len(".val")]
        key = parts[-2] if parts[-2] != "parameters" else parts[-3] + "\\parameters"
        out.add((key, name.lower()))
    return out


def expected_changes(values):
    return {(("zeb" if k == "ZEB" else k.lower()), n.lower()) for k, n in values}


def value(inst, key, name):
    """A value's text as the store keeps it ("REG_DWORD\\n25\\n" -> "25");
    None when missing."""
    folder = inst.root / "registry"
    for part in key.split("\\"):
        match = [p for p in folder.iterdir() if p.name.lower() == part.lower()] \
            if folder.is_dir() else []
        if not match:
            return None
        folder = match[0]
    files = [p for p in folder.glob("*.val") if p.name.lower() == name.lower() + ".val"]
    if not files:
        return None
    return files[0].read_text().split("\n", 1)[1].rstrip("\n")


def start_panel(display, inst, language="en", **env):
    return GuiProgram(display, [inst.program_folder / "orvlcontrol"], inst.env(**env),
                      language=language, name="orvlcontrol")


def orvlsc(inst, *args):
    return subprocess.run([str(ORVLSC), *args], env=inst.env(), capture_output=True, text=True,
                          timeout=120)


def event_log(inst):
    path = inst.root / "log" / "eventlog"
    return path.read_text(errors="replace") if path.exists() else "(no event log)"


def greeting(port):
    r = subprocess.run(["swaks", "--server", "127.0.0.1", "--port", str(port), "--quit-after",
                        "CONNECT", "--timeout", "10"], capture_output=True, text=True, timeout=60)
    return r.stdout


@pytest.mark.skipif(os.geteuid() != 0, reason="creates a group of this machine (needs root)")
def test_first_start_then_the_receiver_row_drives_the_real_receiver(display, inst):
    group = "orvgui%d" % (os.getpid() % 100000)
    port = free_port()
    try:
        with start_panel(display, inst) as gui:
            # The account source: system accounts, preselected on a first start.
            w = gui.wait_window("AccountMode")
            assert w.title == "Management of Account"
            assert w.control("choice_0")["value"] is True
            assert w.control("choice_2") is None  # no directory offered without LDAP
            assert w.control("text_label")["label"] == "PDC"
            gui.type_into("AccountMode", "group", group)
            gui.click("AccountMode", "ok")

            gui.answer("Question", "yes", QUESTION_46)
            gui.click("ServiceAccount", "ok")
            for program in ("orvlrs", "orvlds", "orvlpop3s", "orvlimap4s"):
                gui.answer("Message", "ok", "Service was inserted.(%s)" %
                           (inst.program_folder / program))

            sheet = gui.wait_window("ControlSheet")
            assert sheet.title == "ORVEL Mail Control (Windows Account) (Local)"
            assert subprocess.run(["getent", "group", group]).returncode == 0
            assert (value(inst, ZEB, "UserManager"), value(inst, ZEB, "LDAP"),
                    value(inst, ZEB, "MailGroup")) == ("1", "0", group)

            # The receiver listens where its details say.
            gui.click_tab("ControlSheet", "Service")
            gui.click("ControlSheet", "details_0")
            gui.wait_window("SmtpDetails")
            gui.click("SmtpDetails", "listen_mode_1")
            gui.type_into("SmtpDetails", "address_edit", "127.0.0.1")
            gui.type_into("SmtpDetails", "port_edit", str(port))
            gui.click("SmtpDetails", "add")
            w = gui.wait_window("SmtpDetails")
            assert (w.control("addresses")["items"], w.control("ports")["items"]) == \
                (["127.0.0.1"], [str(port)])
            gui.click("SmtpDetails", "ok")
            gui.wait_gone("SmtpDetails")
            assert value(inst, SERVICES + "\\ORVLRS", "ListenIP") == "127.0.0.1 %d" % port
            assert value(inst, SERVICES + "\\ORVLRS", "ListenMode") == "1"

            gui.click("ControlSheet", "start_0")
            gui.click("MessageId", "ok")  # a new installation: numbering from 0
            gui.answer("Message", "ok", "Service started.")
            assert wait_until(lambda: port in listening_ports(), timeout=20), event_log(inst)
            assert "220 " in greeting(port)
            w = gui.wait_window("ControlSheet", condition=lambda w: w.control("stop_0")["enabled"])
            assert not w.control("start_0")["enabled"] and not w.control("remove_0")["enabled"]

            gui.click("ControlSheet", "stop_0")
            gui.answer("Message", "ok", "Service was stopped.")
            assert wait_until(lambda: port not in listening_ports(), timeout=20)

            gui.click("ControlSheet", "remove_0")
            gui.answer("Message", "ok", "Incorporated Service deleted.")
            r = orvlsc(inst, "query", "ORVLRS")
            assert r.returncode == 1 and "error 1060" in r.stderr
            w = gui.wait_window("ControlSheet",
                                condition=lambda w: w.control("start_0")["label"] == "Add")
            assert not w.control("details_0")["enabled"]

            # "Add" installs it again, stopped.
            gui.click("ControlSheet", "start_0")
            gui.click("ServiceAccount", "ok")
            gui.answer("Message", "ok", "Service was inserted.(%s)" %
                       (inst.program_folder / "orvlrs"))
            assert orvlsc(inst, "query", "ORVLRS").stdout == "ORVLRS: stopped\n"
            gui.wait_window("ControlSheet",
                            condition=lambda w: w.control("start_0")["label"] == "Start")
            gui.screenshot(SHOTS / "service-rows.png", "ControlSheet")
            gui.click("ControlSheet", "cancel")
            assert gui.wait_end() == 0
    finally:
        subprocess.run(["groupdel", group], capture_output=True)


def test_own_database_choice_and_a_refused_installation(display, inst):
    with start_panel(display, inst) as gui:
        gui.wait_window("AccountMode")
        gui.click("AccountMode", "choice_1")
        w = gui.wait_window("AccountMode",
                            condition=lambda w: w.control("text_label")["label"] == "Account Folder")
        assert w.control("view")["enabled"] and not w.control("group")["enabled"]
        gui.type_into("AccountMode", "text", "/srv/orvel-db/")

        # A second copy ends at once, without a window.
        second = subprocess.run([str(inst.program_folder / "orvlcontrol")],
                                env=display.env(inst.env()), capture_output=True, timeout=30)
        assert second.returncode == 0

        gui.click("AccountMode", "ok")
        gui.answer("Question", "no", QUESTION_46)
        gui.answer("Message", "ok", "Execution stopped.")
        assert gui.wait_end() == 0
    assert (value(inst, ZEB, "UserManager"), value(inst, ZEB, "LDAP"),
            value(inst, ZEB, "Membership")) == ("0", "0", "/srv/orvel-db/")
    assert value(inst, ZEB, "MailGroup") is None
    assert orvlsc(inst, "query", "ORVLRS").returncode == 1


def prepared(inst):
    """An installation whose source is chosen and whose services are
    installed: the panel opens straight on its sheet."""
    inst.set_settings("UserManager", 1)
    inst.set_settings("MailSpoolDir", str(inst.spool))
    for program, service in (("orvlrs", "ORVLRS"), ("orvlds", "ORVLDS"),
                             ("orvlpop3s", "ORVLPOP3S"), ("orvlimap4s", "ORVLIMAP4S")):
        inst.set_service(service, "Type", 16)
        inst.set_service(service, "Start", 3)
        inst.set_service(service, "ImagePath", str(inst.program_folder / program))
    inst.write_settings(services=())


# What the Setup page's Apply writes that a prepared installation lacks.
SETUP_PAGE_VALUES = {
    ("ZEB", "MailInBoxDir"), ("ZEB", "AccountManager"), ("ZEB", "InboxData"),
    ("Secur", "SysPassword"), ("ORVLDS", "SendGateway"), ("ORVLDS", "MailForward"),
    ("Tcpip\\Parameters", "NameServer"),
}


@pytest.mark.parametrize("visit_service_page, button, written", [
    (False, "ok", SETUP_PAGE_VALUES),        # only the Setup page was shown
    (True, "cancel", set()),                 # Cancel writes nothing
    (True, "apply", SERVICE_PAGE_VALUES | SETUP_PAGE_VALUES),  # the pages shown
])
def test_apply_reaches_only_pages_shown_and_cancel_writes_nothing(display, inst,
                                                                  visit_service_page, button,
                                                                  written):
    prepared(inst)
    with start_panel(display, inst) as gui:
        gui.wait_window("ControlSheet")
        before = store_files(inst)
        if visit_service_page:
            gui.click_tab("ControlSheet", "Service")
            gui.type_into("ControlSheet", "port_1", "2626")
            assert gui.wait_window("ControlSheet").control("apply")["enabled"]
        gui.click("ControlSheet", button)
        if button != "cancel":
            gui.answer("Message", "ok", "Settings changed.\nPlease, restart service.")
        if button == "apply":
            gui.wait_window("ControlSheet",
                            condition=lambda w: not w.control("apply")["enabled"])
            after = store_files(inst)
            gui.click("ControlSheet", "ok")
            gui.answer("Message", "ok", "Settings changed.\nPlease, restart service.")
        assert gui.wait_end() == 0
    if button != "apply":
        after = store_files(inst)
    assert changed(before, after) == expected_changes(written)
    if visit_service_page and written:
        assert value(inst, SERVICES + "\\ORVLDS\\Parameters", "PortNo") == "2626"
        assert value(inst, SERVICES + "\\ORVLRS\\Parameters", "PortNo") == "25"


def scrambled(text, key=0x5A):
    """The stored form of a password (0xFF, the key, hex pairs)."""
    return bytes([0xFF, key]) + "".join("%02x" % (b ^ key) for b in text.encode()).encode()


@pytest.mark.parametrize("language", ["en", "ja"])
def test_the_system_password_is_taken_with_enter(display, inst, language):
    prepared(inst)
    inst.set_value(ZEB + "\\Secur", "SysPassword", scrambled("s3cret"))
    inst.write_settings(services=())
    with start_panel(display, inst, language=language) as gui:
        gui.click("Password", "password")
        gui.display.xdotool("type", "--delay", "5", "s3cret")
        gui.wait_window("Password", condition=lambda w: w.control("password")["value"] == "******")
        gui.screenshot(SHOTS / ("system-password-%s.png" % language), "Password")
        # Enter in the field presses OK, as a click on it does.
        gui.display.xdotool("key", "Return")
        gui.wait_window("ControlSheet")
        gui.click("ControlSheet", "cancel")
        assert gui.wait_end() == 0


def test_received_template_follows_the_users_language(display, inst, tmp_path):
    prepared(inst)
    record = tmp_path / "editor.args"
    editor = tmp_path / "editor"
    editor.write_text("#!/bin/sh\necho \"$@\" > %s\n" % record)
    editor.chmod(0o755)
    with start_panel(display, inst, language="ja", VISUAL=str(editor)) as gui:
        gui.wait_window("ControlSheet")
        gui.click_tab("ControlSheet", "サービス")
        gui.click("ControlSheet", "edit_received")
        assert wait_until(record.exists, timeout=10)
        gui.click("ControlSheet", "cancel")
        gui.wait_end()
    header = inst.program_folder / "header.dat"
    assert record.read_text().strip() == str(header)
    text = header.read_bytes()
    assert text.startswith("'　このファイル(header.dat)".encode("cp932"))
    assert text.endswith(b"\t&PER{for <&RECIPIENT>}; &DATETIME\r\n")


WINDOWS = ["SetupPage", "SslPage", "DomainPage", "ServicePage", "RelayPage", "AliasesPage",
           "ListsPage", "LoggingPage", "MailFilterPage", "AboutPage", "SmtpDetails",
           "Pop3Details", "Imap4Details", "DeliveryDetails", "DomainDetail", "AccountMode", "LdapDetails",
           "ServiceAccount", "MessageId", "Question", "Message", "Password", "ListDetail",
           "Credentials"]


TABS = {"en": ["Setup", "SSL", "Domain", "Service", "Relay", "Aliases", "Lists", "Logging",
               "Mail filter", "About"],
        "ja": ["設定", "SSL", "ドメイン", "サービス", "中継", "エイリアス", "リスト", "ログ",
               "メールフィルタ", "バージョン情報"]}


@pytest.mark.parametrize("language", ["en", "ja"])
def test_every_page_and_dialog_opens_without_layout_faults(display, inst, language):
    prepared(inst)
    # Values that fill the lists and show every choice.
    inst.set_settings("LDAP", 1)
    inst.set_service("ORVLRS", "ListenIP", ["127.0.0.1 2525", "::1 2525*"])
    inst.set_service("ORVLDS", "ESMTP", 1)
    inst.write_settings(services=())
    panel = inst.program_folder / "orvlcontrol"
    for window in WINDOWS:
        shot = SHOTS / ("%s-%s.png" % (window, language))
        report = smoke(display, panel, window, inst.env(), language, screenshot=shot)
        assert report["problems"] == [], (window, report["problems"])
        assert shot.stat().st_size > 0
        names = {c["name"] for c in report["controls"]}
        if window.endswith("Page"):
            assert report["name"] == "ControlSheet"
            tabs = next(c for c in report["controls"] if c["name"] == "tabs")
            assert [t["label"] for t in tabs["tabs"]] == TABS[language]
        else:
            assert report["name"] == window
        if window == "ServicePage":
            assert {"start_3", "port_3", "details_3", "edit_received"} <= names
        if window == "AccountMode":
            assert "choice_2" in names  # the directory is offered while LDAP is on
        if window == "SmtpDetails":
            items = next(c for c in report["controls"] if c["name"] == "addresses")["items"]
            assert items == ["127.0.0.1", "::1"]
