"""The account manager under Xvfb, clicked and typed into with xdotool on
fixture installations: the domain tree with its operation passwords, the
domain commands against the settings store and the account databases (and
the real orvlrs afterwards), operation control and the account source.
Screenshots stay in the build folder's test-output."""
import os
import pathlib
import shutil
import subprocess
import sys
import time

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "pylib"))
from orvel_fixture import BUILD, Installation, free_port, wait_until  # noqa: E402
from gui_harness import OUTPUT, Display, GuiProgram, smoke  # noqa: E402

MANAGER = BUILD / "manager" / "manager"
SHOTS = OUTPUT / "manager"
ZEB = "SOFTWARE\\TRALM\\ZEB"
OPERATION = ZEB + "\\Domain\\Operation"
TITLE = "ORVEL Mail Account Manager (%s) (Local)"


def scrambled(text, key=0x5A):
    """The stored form of an operation password."""
    return bytes([0xFF, key]) + "".join("%02x" % (b ^ key) for b in text.encode()).encode()


def account_line(account, password="pw"):
    import base64
    text = base64.b64encode("\t".join([account, password, "", "", ""]).encode())
    return text.ljust(254, b" ") + b"\r\n"


def value(inst, key, name):
    """A value's text as the store keeps it; None when missing."""
    folder = inst.root / "registry"
    for part in key.split("\\"):
        match = [p for p in folder.iterdir() if p.name.lower() == part.lower()] \
            if folder.is_dir() else []
        if not match:
            return None
        folder = match[0]
    files = [p for p in folder.glob("*.val") if p.name.lower() == name.lower() + ".val"]
    return files[0].read_text(errors="replace").split("\n", 1)[1] if files else None


def listed(inst):
    """DomainNamesAreLocal as names (the store shows binary data as hex)."""
    text = value(inst, ZEB, "DomainNamesAreLocal") or ""
    data = bytes.fromhex("".join(text.split()))
    return [n.decode() for n in data.split(b"\0") if n]


@pytest.fixture(scope="module")
def display():
    with Display() as d:
        yield d


def installation(inst, port=None, source=True):
    """Two domains of the own account database; two.test has an operation
    password; taro is an account of one.test."""
    if source:
        inst.set_settings("UserManager", 0)
        inst.set_settings("LDAP", 0)
    inst.set_settings("DomainNamesAreLocal", b"one.test\0two.test\0")
    inst.set_settings("HostName", "localhost")
    inst.set_settings("MailInBoxDir", str(inst.root / "mail" / "%USERNAME%"))
    inst.set_value(OPERATION, "two.test", scrambled("secret"))
    if port is not None:
        inst.set_service("ORVLRS", "ListenMode", 1)
        inst.set_service("ORVLRS", "ListenIP", ["127.0.0.1 %d" % port])
        inst.set_service("ORVLRS", "PortNo", port, parameters=True)
    inst.write_settings()
    inst.program_file("one.test.idx", account_line("taro"))
    (inst.root / "mail" / "taro").mkdir(parents=True)
    manager = inst.program_folder / "manager"
    try:
        os.link(MANAGER, manager)
    except OSError:
        shutil.copy2(MANAGER, manager)
    return manager


@pytest.fixture
def inst():
    with Installation(prefix="ormg-") as inst:
        yield inst


def start(display, inst, *args, language="en"):
    return GuiProgram(display, [inst.program_folder / "manager", *args], inst.env(),
                      language=language, name="manager")


def tree_items(gui):
    w = gui.wait_window("ManagerFrame")
    return {item["path"]: item for item in w.control("tree")["items"]}


def click_item(gui, path):
    item = gui.wait_window("ManagerFrame", condition=lambda w: any(
        i["path"] == path for i in w.control("tree")["items"]))
    item = tree_items(gui)[path]
    x, y, width, height = item["rect"]
    gui.display.xdotool("mousemove", x + width // 2, y + height // 2, "click", "1")
    # A loaded X server may take the click late: the keys that follow
    # must reach the selected item, so wait until the tree shows it.
    gui.wait_window("ManagerFrame", condition=lambda w: any(
        i["path"] == path and i.get("selected") for i in w.control("tree")["items"]))


def type_password(gui, text):
    gui.click("Password", "password")
    gui.display.xdotool("type", "--delay", "5", text)
    gui._settle()
    assert gui.window("Password").control("password")["value"] == "*" * len(text)


def key_on_item(gui, path, name, window):
    """Clicks the tree item and presses the key that opens `window`. On a
    loaded X server the first key after a click is now and then lost
    before the tree has the focus: when no window came after a while, the
    key was not taken, and the click and the key are tried once more."""
    for attempt in range(2):
        click_item(gui, path)
        key(gui, name)
        try:
            return gui.wait_window(window, timeout=10 if attempt == 0 else 20)
        except AssertionError:
            if attempt:
                raise
    return None


def key(gui, name):
    gui.display.xdotool("key", "--clearmodifiers", name)
    gui._settle()


@pytest.mark.parametrize("language", ["en", "ja"])
def test_tree_shows_each_domain_and_asks_for_set_passwords(display, inst, language):
    installation(inst)
    with start(display, inst, language=language) as gui:
        w = gui.wait_window("ManagerFrame")
        assert w.title == {"en": TITLE % "Soft Account",
                           "ja": "ORVEL メールアカウントマネージャー (ソフトアカウント) (ローカル)"}[language]
        root = {"en": "/Domain Lists", "ja": "/ドメイン一覧"}[language]
        paths = list(tree_items(gui))
        assert paths == [root] + [
            "%s/%s%s" % (root, d, k) for d in ("one.test", "two.test")
            for k in ("", "/User", "/Aliases", "/MList")]
        gui.screenshot(SHOTS / ("domain-tree-%s.png" % language), "ManagerFrame")
        if language != "en":
            return

        # No password stored: the node opens at once.
        click_item(gui, "/Domain Lists/one.test/User")
        assert tree_items(gui)["/Domain Lists/one.test/User"]["selected"]
        assert gui.top_name() == "ManagerFrame"

        # A wrong password opens nothing.
        click_item(gui, "/Domain Lists/two.test/User")
        gui.wait_window("Password")
        type_password(gui, "wrong")
        gui.click("Password", "ok")
        gui.answer("Message", "ok", "Illegal password.")
        assert gui.top_name() == "ManagerFrame"

        # The right one does; Enter in the field is OK.
        click_item(gui, "/Domain Lists/two.test/Aliases")
        gui.wait_window("Password")
        type_password(gui, "secret")
        key(gui, "Return")
        gui.wait_gone("Password")
        w = gui.wait_window("ManagerFrame")
        assert w.control("list")["style"] == "details"
        assert gui.top_name() == "ManagerFrame"


def smtp_replies(port, to):
    r = subprocess.run(["swaks", "--server", "127.0.0.1:%d" % port, "--ehlo", "client.test",
                        "--from", "sender@remote.test", "--to", to, "--quit-after", "RCPT",
                        "--timeout", "20"], capture_output=True, timeout=60)
    return [line[4:] for line in r.stdout.decode(errors="replace").splitlines()
            if line[:3] in ("<- ", "<~ ", "<**")]


def test_domain_commands_reach_the_store_and_the_receiver(display, inst):
    port = free_port()
    installation(inst, port)
    with start(display, inst) as gui:
        # Enter on a domain: the Domain dialog renames it.
        w = key_on_item(gui, "/Domain Lists/one.test", "Return", "DomainDetail")
        assert w.control("domain")["value"] == "one.test"
        gui.type_into("DomainDetail", "domain", "renamed.test")
        gui.click("DomainDetail", "ok")
        gui.wait_gone("DomainDetail")
        assert listed(inst) == ["renamed.test", "two.test"]
        assert (inst.program_folder / "renamed.test.idx").read_bytes() == account_line("taro")
        assert not (inst.program_folder / "one.test.idx").exists()
        assert "/Domain Lists/renamed.test/User" in tree_items(gui)

        # Insert adds one; a name taken in another case is refused. (A click
        # first: keys go to the window under the pointer.)
        key_on_item(gui, "/Domain Lists/renamed.test", "Insert", "DomainDetail")
        gui.type_into("DomainDetail", "domain", "TWO.test")
        gui.click("DomainDetail", "ok")
        gui.answer("Message", "ok", "It overlaps.")
        key_on_item(gui, "/Domain Lists/renamed.test", "Insert", "DomainDetail")
        gui.type_into("DomainDetail", "domain", "added.test")
        gui.click("DomainDetail", "ok")
        gui.wait_window("ManagerFrame", condition=lambda w: any(
            i["path"] == "/Domain Lists/added.test" for i in w.control("tree")["items"]))
        assert listed(inst) == ["renamed.test", "two.test", "added.test"]

        # Delete asks; No keeps the domain, Yes removes it.
        key_on_item(gui, "/Domain Lists/added.test", "Delete", "Question")
        gui.answer("Question", "no", "Delete added.test?")
        key_on_item(gui, "/Domain Lists/added.test", "Delete", "Question")
        gui.answer("Question", "yes", "Delete added.test?")
        assert listed(inst) == ["renamed.test", "two.test"]
        assert "/Domain Lists/added.test" not in tree_items(gui)

    with inst.start("orvlrs", ports=[port]) as rx:
        assert "250 2.0.0 <taro@renamed.test>... Recipient ok." in \
            smtp_replies(port, "taro@renamed.test"), rx.output()
        refused = smtp_replies(port, "taro@one.test")
        assert any(line.startswith("550 ") for line in refused), refused


@pytest.mark.parametrize("clustering", [0, 1])
def test_rename_in_place_follows_clustering(display, inst, clustering):
    if clustering:
        inst.set_settings("Clustering", 1)
        inst.set_settings("MailSpoolDir", str(inst.spool))
        inst.spool.mkdir()
        # Imported first, so that the next import puts the shared keys into
        # the mirror.
        inst.write_settings()
    installation(inst)
    with start(display, inst) as gui:
        click_item(gui, "/Domain Lists/one.test")
        key(gui, "F2")
        gui.wait_window("ManagerFrame", condition=lambda w: any(
            c["kind"] == "text" for c in w.data["controls"]))
        key(gui, "ctrl+a")
        gui.display.xdotool("type", "--delay", "5", "moved.test")
        key(gui, "Return")
        gui.wait_window("ManagerFrame", condition=lambda w: any(
            i["path"] == "/Domain Lists/moved.test" for i in w.control("tree")["items"]))
    assert (inst.program_folder / "moved.test.idx").exists()
    mirrored = any(p.name.lower().startswith("domainnamesarelocal")
                   for p in inst.spool.rglob("*")) if clustering else False
    assert mirrored == bool(clustering)
    if not clustering:
        assert listed(inst) == ["moved.test", "two.test"]


def test_operation_control_stores_the_table(display, inst):
    installation(inst)
    # Boxes to untick -> UserCtl stored.
    for untick, stored in ((("delete",), "1"), (("add", "update"), "6"), ((), "0"),
                           (("add", "delete", "update"), "7")):
        with start(display, inst, "-opctl") as gui:
            w = gui.wait_window("OperationControl")
            for box in ("add", "delete", "update"):
                if w.control(box)["value"] is False:
                    gui.click("OperationControl", box)
            for box in untick:
                gui.click("OperationControl", box)
            gui.click("OperationControl", "ok")
            gui.answer("Message", "ok", "Update Account operation.")
            gui.wait_window("ManagerFrame")
        assert value(inst, ZEB, "UserCtl").strip() == stored


def test_first_start_chooses_the_account_source_and_titles_it(display, inst):
    installation(inst, source=False)
    folder = inst.root / "accounts"
    with start(display, inst) as gui:
        gui.wait_window("AccountMode")
        gui.click("AccountMode", "choice_1")
        gui.type_into("AccountMode", "text", str(folder))
        # A second copy ends at once, without a window.
        second = subprocess.run([str(inst.program_folder / "manager")],
                                env=display.env(inst.env()), capture_output=True, timeout=30)
        assert second.returncode == 0
        gui.click("AccountMode", "ok")
        w = gui.wait_window("ManagerFrame")
        assert w.title == TITLE % "Soft Account"
    assert (value(inst, ZEB, "UserManager").strip(), value(inst, ZEB, "LDAP").strip(),
            value(inst, ZEB, "Membership").strip()) == ("0", "0", str(folder) + "/")
    assert folder.is_dir()


def tool_centers(gui):
    """The middles of the tool bar's buttons, left to right, read from a
    picture of the bar: runs of columns whose middle rows differ from the
    bar's own colour, a separator's thin line left out."""
    x, y, width, height = gui.wait_window("ManagerFrame").control("toolbar")["rect"]
    shot = gui.display.screenshot(gui.work / "toolbar.png", [x, y, width, height])
    text = subprocess.run(["convert", str(shot), "-depth", "8", "txt:-"], capture_output=True,
                          text=True, check=True).stdout
    colour = {}
    for line in text.splitlines()[1:]:
        place, rest = line.split(":", 1)
        column, row = (int(n) for n in place.split(","))
        colour[column, row] = rest.split("#", 1)[1][:6]
    plain = colour[0, height // 2]
    rows = range(height * 3 // 10, height * 7 // 10)
    marked = [any(colour[c, r] != plain for r in rows) for c in range(width)] + [False]
    centers, start = [], None
    for c, on in enumerate(marked):
        if on and start is None:
            start = c
        elif not on and start is not None:
            if c - start >= 8:
                centers.append((x + (start + c - 1) // 2, y + height // 2))
            start = None
    return centers


def list_shown(gui, style, names):
    return gui.wait_window("ManagerFrame", condition=lambda w: (
        w.control("list")["style"] == style and
        [r["texts"][0] for r in w.control("list")["rows"]] == names))


def test_list_styles_from_the_tool_bar(display, inst):
    installation(inst)
    names = ["user%02d" % n for n in range(12)]
    inst.program_file("one.test.idx", b"".join(account_line(n) for n in names))
    with start(display, inst) as gui:
        click_item(gui, "/Domain Lists/one.test/User")
        list_shown(gui, "details", names)
        large, small, listed, details, about = tool_centers(gui)
        for center, style in ((large, "large"), (small, "small"), (listed, "list"),
                              (details, "details"), (large, "large")):
            gui.display.xdotool("mousemove", *center, "click", "1")
            list_shown(gui, style, names)
            gui.screenshot(SHOTS / ("list-style-%s.png" % style), "ManagerFrame")

        # A double click on a line in the icon style updates that account.
        row = next(r for r in gui.window("ManagerFrame").control("list")["rows"]
                   if r["texts"][0] == "user05")
        rx, ry, width, height = row["rect"]
        gui.display.xdotool("mousemove", rx + width // 2, ry + height // 2, "click", "--repeat", "2", "1")
        assert gui.wait_window("Account").control("account")["value"] == "user05"
        gui.click("Account", "cancel")
        gui.wait_gone("Account")

        # A node chosen gives way to a style that shows the columns: large
        # icons become details, small icons the list.
        click_item(gui, "/Domain Lists/one.test/MList")
        list_shown(gui, "details", [])
        gui.display.xdotool("mousemove", *small, "click", "1")
        list_shown(gui, "small", [])
        click_item(gui, "/Domain Lists/one.test/User")
        list_shown(gui, "list", names)


def panes(gui, condition=None):
    """The status bar's texts once `condition(texts)` holds."""
    w = gui.wait_window("ManagerFrame", condition=lambda w: condition is None or condition(
        w.control("status")["panes"]))
    return w.control("status")["panes"]


def set_locks(display, caps=None, num=None, scroll=None, kana=None):
    """Switches the keyboard's locks: caps and num with their keys, as a user
    does; scroll and kana by their lights, which the default key map gives
    no key that locks."""
    shown = subprocess.run(["xset", "q"], env=display.env(), capture_output=True, text=True,
                           check=True).stdout
    def lit(name):
        return name + ":" in shown and shown.split(name + ":", 1)[1].split()[0] == "on"
    for name, key, want in (("Caps Lock", "Caps_Lock", caps), ("Num Lock", "Num_Lock", num)):
        if want is not None and lit(name) != want:
            display.xdotool("key", key)
    for name, want in (("Scroll Lock", scroll), ("Kana", kana)):
        if want is not None:
            subprocess.run(["xset", "led" if want else "-led", "named", name], env=display.env(),
                           check=True)


def exit_by_menu(gui):
    """Setup > Exit, so that the program ends as a user ends it (and then it
    ends: no process stays behind holding the program's lock)."""
    # Keys go to the window under the pointer.
    x, y, width, height = gui.wait_window("ManagerFrame").control("status")["rect"]
    gui.display.xdotool("mousemove", x + width // 4, y + height // 2)
    for _ in range(3):
        gui.display.xdotool("key", "--clearmodifiers", "alt+s")
        # The menu opens outside the traced windows: time for it to show.
        time.sleep(0.5)
        gui.display.xdotool("key", "x")
        if wait_until(lambda: gui.proc.poll() is not None, timeout=5):
            break
        gui.display.xdotool("key", "Escape")
    assert gui.wait_end() == 0


@pytest.mark.parametrize("language", ["en", "ja"])
def test_status_bar_shows_the_locks_and_about_shows_the_program(display, inst, tmp_path, language):
    installation(inst)
    config = tmp_path / "config"
    profile = config / "ORVEL" / "manager.conf"
    profile.parent.mkdir(parents=True)
    profile.write_text("[Recent File List]\nfile1=/srv/exports/one.test.txt\n")
    try:
        with GuiProgram(display, [inst.program_folder / "manager"], inst.env(XDG_CONFIG_HOME=config),
                        language=language, name="manager") as gui:
            assert panes(gui) == ["", "", "", "", ""]
            # Each lock is switched on its own, so the panes are read once
            # they all show the last switch.
            set_locks(display, caps=True, num=True)
            assert panes(gui, lambda p: p[3] == "NUM") == ["", "", "CAP", "NUM", ""]
            set_locks(display, scroll=True, kana=True)
            assert panes(gui, lambda p: p[1] == "KANA") == ["", "KANA", "CAP", "NUM", "SCRL"]
            gui.screenshot(SHOTS / ("status-locks-%s.png" % language), "ManagerFrame")
            set_locks(display, caps=False, num=False, scroll=False, kana=False)
            assert panes(gui, lambda p: p[1] == "") == ["", "", "", "", ""]

            # Help > About: the program's icon, name and version; Enter is OK.
            x, y, width, height = gui.window("ManagerFrame").control("status")["rect"]
            gui.display.xdotool("mousemove", x + width // 4, y + height // 2)
            gui.display.xdotool("key", "--clearmodifiers", "alt+h")
            time.sleep(0.5)
            gui._settle()
            gui.display.xdotool("key", "Return")
            w = gui.wait_window("About")
            assert w.title == {"en": "Account Manager", "ja": "アカウントマネージャー"}[language]
            assert w.control("text")["label"] == {
                "en": "ORVEL Mail Account Manager (4.33)",
                "ja": "ORVEL メールアカウントマネージャー (4.33)"}[language]
            icon = w.control("icon")["rect"]
            assert icon[2] == 32 and icon[3] == 32
            gui.screenshot(SHOTS / ("about-%s.png" % language), "About")
            gui.display.xdotool("key", "Return")
            gui.wait_gone("About")
            exit_by_menu(gui)
    finally:
        set_locks(display, caps=False, num=False, scroll=False, kana=False)
    # The profile keeps its recent files from run to run: four places, the
    # one a name was put in kept (the group's blanks written escaped).
    assert profile.read_text() == ("[Recent\\ File\\ List]\nfile1=/srv/exports/one.test.txt\n"
                                   "file2=\nfile3=\nfile4=\n")


def test_a_first_run_makes_the_profile(display, inst, tmp_path):
    installation(inst)
    config = tmp_path / "config"
    with GuiProgram(display, [inst.program_folder / "manager"], inst.env(XDG_CONFIG_HOME=config),
                    name="manager") as gui:
        gui.wait_window("ManagerFrame")
        exit_by_menu(gui)
    assert (config / "ORVEL" / "manager.conf").read_text() == \
        "[Recent\\ File\\ List]\nfile1=\nfile2=\nfile3=\nfile4=\n"


@pytest.mark.parametrize("language", ["en", "ja"])
def test_every_dialog_opens_without_layout_faults(display, inst, language):
    manager = installation(inst)
    for window, title in (("OperationControl", ("Operation control", "操作制御")),
                          ("DeleteConfirm", ("User Manager", "ユーザーマネージャー")),
                          ("DomainDetail", ("Domain", "ドメイン")),
                          ("AccountMode", ("Select User Manager", "ユーザーマネージャーの選択")),
                          ("Password", ("Confirm Operation Password", "操作パスワードの確認")),
                          ("Account", ("Account", "アカウント")),
                          ("AuthFile", ("Setup AUTH File", "AUTHファイルの設定")),
                          ("About", ("Account Manager", "アカウントマネージャー"))):
        shot = SHOTS / ("%s-%s.png" % (window, language))
        report = smoke(display, manager, window, inst.env(), language, screenshot=shot)
        assert report["problems"] == [], (window, report["problems"])
        assert report["title"] == title[language == "ja"]
        if window == "DomainDetail" and language == "en":
            # The name (64 characters) and the password show at least 32
            # characters, measured by the 44 of the label beside the count.
            width = {c["name"]: c["rect"][2] for c in report["controls"]}
            label = width["accounts_label"]
            assert width["domain"] * 44 >= label * 32, width
            assert width["operation_password"] * 44 >= label * 32, width
