"""The account manager's user export and import under Xvfb, driven with
xdotool through the User node's menu and the file dialogs: a domain
exported and imported into an empty one gives accounts that log in to the
real orvlpop3s with their passwords; a hostile file creates nothing but its
good line's account (tree diff) and its log names each refused line.
Screenshots of the dialogs in English and Japanese stay in the build
folder's test-output."""
import base64
import pathlib
import poplib
import subprocess
import sys
import time

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "pylib"))
sys.path.insert(0, str(HERE))
from orvel_fixture import Installation, wait_until  # noqa: E402
from gui_harness import OUTPUT, Display, GuiProgram  # noqa: E402
from test_manager_accounts import Mail, wait_rows  # noqa: E402

SHOTS = OUTPUT / "manager"
FOLDERS = "SOFTWARE\\ORVEL\\ZEB\\Domain\\Folder"
USERS = {"taro": "Taro-pw-1", "hana": "Hana-pw-2"}


def scrambled(text, key=0x5A):
    return bytes([0xFF, key]) + "".join("%02x" % (b ^ key) for b in text.encode()).encode()


def record(account, password):
    text = base64.b64encode("\t".join([account, password, account.title(), "", ""]).encode())
    return text.ljust(254, b" ") + b"\r\n"


@pytest.fixture(scope="module")
def display():
    with Display() as d:
        yield d


@pytest.fixture
def mail():
    with Installation(prefix="ormt-") as inst:
        for domain in ("one.test", "two.test"):
            inst.set_value(FOLDERS, domain, domain.split(".")[0])
        m = Mail(inst, "two.test", DomainNamesAreLocal=["one.test", "two.test"])
        inst.program_file("one.test.idx", b"".join(record(u, p) for u, p in USERS.items()))
        for user in USERS:
            (inst.root / "mail" / "one" / user).mkdir(parents=True)
        (inst.root / "mail" / "one" / "hana" / "$offimap4").write_bytes(b"")
        yield m


def start(display, mail, language="en"):
    return GuiProgram(display, [mail.inst.program_folder / "manager"], mail.inst.env(),
                      language=language, name="manager")


def user_menu(gui, domain, letter):
    """The User node's menu (the root's text is the language's), and its
    item by its underlined letter."""
    suffix = "/%s/User" % domain
    w = gui.wait_window("ManagerFrame", condition=lambda w: any(
        i["path"].endswith(suffix) for i in w.control("tree")["items"]))
    item = next(i for i in w.control("tree")["items"] if i["path"].endswith(suffix))
    x, y, width, height = item["rect"]
    gui.display.xdotool("mousemove", x + width // 2, y + height // 2, "click", "1")
    gui.wait_window("ManagerFrame", condition=lambda w: w.control("list")["style"] == "details")
    gui.display.xdotool("click", "3")
    gui._settle()
    gui.display.xdotool("key", letter)
    gui._settle()


def user_menu_dialog(gui, domain, letter, title):
    """The User node's menu item by its letter, once its file dialog shows:
    on a loaded X server the letter may reach the tree before the menu has
    opened, so when no dialog came the menu is opened once more."""
    for attempt in range(2):
        user_menu(gui, domain, letter)
        if wait_until(lambda: shown_window(gui, title) is not None, timeout=10 if attempt == 0 else 20):
            return
    raise AssertionError("no %s dialog" % title)


def shown_window(gui, title):
    """The id of the program's visible window titled `title`, or None."""
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(gui.proc.pid)],
                       env=gui.display.env(), capture_output=True, text=True)
    for window in r.stdout.split():
        name = subprocess.run(["xdotool", "getwindowname", window], env=gui.display.env(),
                              capture_output=True, text=True).stdout.strip()
        if name == title:
            return window
    return None


def file_dialog(gui, title):
    """The native file dialog titled `title` (the trace does not see it):
    its rectangle, with the pointer moved into it so that keys reach it."""
    found = []
    assert wait_until(lambda: found.append(shown_window(gui, title)) or found[-1], timeout=20), \
        "no %s dialog\n%s" % (title, gui.output())
    window = found[-1]
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                              env=gui.display.env(), capture_output=True, text=True).stdout
    g = dict(line.split("=") for line in geometry.split())
    rect = [int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])]
    gui.display.xdotool("mousemove", rect[0] + rect[2] // 2, rect[1] + 20)
    time.sleep(1)  # the dialog draws its folder view
    return title, rect


def dialog_gone(gui, title):
    assert wait_until(lambda: shown_window(gui, title) is None, timeout=20), \
        "file dialog still shown"


def choose_file(gui, title, path, shot):
    """The file dialog titled `title`: a screenshot, then the file's name
    typed (it opens in the account folder, the program folder here, where
    the test keeps its files: a typed path would meet the dialog's
    completion)."""
    window, rect = file_dialog(gui, title)
    gui.display.screenshot(shot, rect)
    # A dialog still busy with its folder view may let the first keys pass.
    for _ in range(3):
        if title not in ("EXPORT", "エクスポート"):  # the save dialog's name field has the focus
            gui.display.xdotool("key", "--clearmodifiers", "ctrl+l")
        gui.display.xdotool("key", "--clearmodifiers", "ctrl+a")
        gui.display.xdotool("type", "--delay", "20", path.name)
        gui.display.xdotool("key", "--clearmodifiers", "Return")
        if wait_until(lambda: shown_window(gui, window) is None, timeout=5):
            return
    raise AssertionError("file dialog still shown")


def tree(root):
    """Every file below the root but the settings store and the programs'
    run state, with its bytes."""
    return {str(p.relative_to(root)): p.read_bytes() if p.is_file() else None
            for p in root.rglob("*")
            if not str(p.relative_to(root)).startswith(("registry", "run"))}


def test_export_then_import_recreates_the_accounts(display, mail):
    exported = mail.inst.program_folder / "one.txt"
    with start(display, mail) as gui:
        user_menu(gui, "one.test", "e")
        choose_file(gui, "EXPORT", exported, SHOTS / "user-export-en.png")
        assert exported.exists() or wait_until(exported.exists, timeout=20)
    assert exported.stat().st_mode & 0o777 == 0o600
    lines = exported.read_bytes().split(b"\r\n")
    assert [line.split(b"\t")[0] for line in lines] == [b"taro", b"hana", b""]
    assert all(b"-pw-" not in line for line in lines)  # scrambled, never plain

    with start(display, mail, language="ja") as gui:
        user_menu(gui, "two.test", "i")
        choose_file(gui, "インポート", exported, SHOTS / "user-import-ja.png")
        wait_rows(gui, lambda r: [line[0] for line in r] == ["taro", "hana"])
        gui.screenshot(SHOTS / "user-imported-ja.png", "ManagerFrame")
    assert (pathlib.Path(str(exported) + "-import.log")).read_bytes() == b""
    assert (mail.inst.root / "mail" / "two" / "hana" / "$offimap4").exists()
    with mail.inst.start("orvlpop3s", ports=[mail.pop3_port]):
        for user, password in USERS.items():
            assert mail.pop3(user, password) == []
        with pytest.raises(poplib.error_proto):
            mail.pop3("taro", USERS["hana"])


def test_hostile_file_creates_nothing_wrong_and_is_logged(display, mail):
    good = b"\tFull\tone.test\t\t1\t1\t0\t0\t0"
    text = b"\r\n".join([
        b"../x\t" + scrambled("pw-x") + good,
        b"win\t**********" + good,
        b"dir\t{MD5}" + good,
        b"L" * 2047 + b"evil\t" + scrambled("pw-e") + good,
        b"jiro\t" + scrambled("Jiro-pw-3") + good,
    ]) + b"\r\n"
    hostile = mail.inst.program_folder / "hostile.txt"
    hostile.write_bytes(text)
    log = pathlib.Path(str(hostile) + "-import.log")
    before = tree(mail.inst.root)
    with start(display, mail) as gui:
        user_menu(gui, "two.test", "i")
        choose_file(gui, "IMPORT", hostile, SHOTS / "user-import-en.png")
        wait_rows(gui, lambda r: [line[0] for line in r] == ["jiro"])
    after = tree(mail.inst.root)
    added = sorted(set(after) - set(before))
    assert added == ["mail/two", "mail/two/jiro", "mail/two/jiro/apop.dat",
                     "prog/hostile.txt-import.log", "prog/two.test.idx", "prog/two.test.idx.lck"], added
    assert {k: v for k, v in after.items() if k in before} == before
    assert log.read_text().splitlines() == [
        "The account name cannot be used; the line was not imported. [000001] [../x]",
        "The line gives no password; the account was not imported. [000002] [win]",
        "The line gives no password; the account was not imported. [000003] [dir]",
        "The line is longer than 2047 characters and was not imported. [000004] [%s]" % ("L" * 64),
    ]
    with mail.inst.start("orvlpop3s", ports=[mail.pop3_port]):
        assert mail.pop3("jiro", "Jiro-pw-3") == []
        with pytest.raises(poplib.error_proto):
            mail.pop3("evil", "pw-e")


def test_export_dialog_in_japanese(display, mail):
    with start(display, mail, language="ja") as gui:
        user_menu(gui, "one.test", "e")
        window, rect = file_dialog(gui, "エクスポート")
        gui.display.screenshot(SHOTS / "user-export-ja.png", rect)
        gui.display.xdotool("key", "--clearmodifiers", "Escape")
        dialog_gone(gui, window)
