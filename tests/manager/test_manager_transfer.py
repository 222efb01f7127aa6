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
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "pylib"))
sys.path.insert(0, str(HERE))
from orvel_fixture import Installation  # noqa: E402
from gui_harness import OUTPUT, Display, GuiProgram  # noqa: E402
from test_manager_accounts import Mail, open_users, wait_rows  # noqa: E402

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
    """The User node's menu, and its item by its underlined letter."""
    open_users(gui, domain)
    path = "/Domain Lists/%s/User" % domain
    item = next(i for i in gui.wait_window("ManagerFrame").control("tree")["items"]
                if i["path"] == path)
    x, y, width, height = item["rect"]
    gui.display.xdotool("mousemove", x + width // 2, y + height // 2, "click", "3")
    gui._settle()
    gui.display.xdotool("key", letter)
    gui._settle()


def choose_file(gui, title, path, shot):
    """The file dialog titled `title`: a screenshot, then the path typed."""
    w = gui.wait_window("filedlg", condition=lambda w: w.title == title)
    gui.display.screenshot(shot, w.rect)
    gui.display.xdotool("key", "--clearmodifiers", "ctrl+l")
    gui.display.xdotool("key", "--clearmodifiers", "ctrl+a")
    gui.display.xdotool("type", "--delay", "5", str(path))
    gui.display.xdotool("key", "--clearmodifiers", "Return")
    gui.wait_gone("filedlg")


def tree(root):
    """Every file below the root but the settings store, with its bytes."""
    return {str(p.relative_to(root)): p.read_bytes() if p.is_file() else None
            for p in root.rglob("*") if not str(p.relative_to(root)).startswith("registry")}


def test_export_then_import_recreates_the_accounts(display, mail):
    exported = mail.inst.root / "one.txt"
    with start(display, mail) as gui:
        user_menu(gui, "one.test", "e")
        choose_file(gui, "EXPORT", exported, SHOTS / "user-export-en.png")
        gui.wait_window("ManagerFrame")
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
    good = b"\tFull\tone.test\t\t1\t1\t0\t1\t1"
    text = b"\r\n".join([
        b"../x\t" + scrambled("pw-x") + good,
        b"win\t**********" + good,
        b"dir\t{MD5}" + good,
        b"L" * 2047 + b"evil\t" + scrambled("pw-e") + good,
        b"jiro\t" + scrambled("Jiro-pw-3") + good,
    ]) + b"\r\n"
    hostile = mail.inst.root / "hostile.txt"
    hostile.write_bytes(text)
    log = pathlib.Path(str(hostile) + "-import.log")
    before = tree(mail.inst.root)
    with start(display, mail) as gui:
        user_menu(gui, "two.test", "i")
        choose_file(gui, "IMPORT", hostile, SHOTS / "user-import-en.png")
        wait_rows(gui, lambda r: [line[0] for line in r] == ["jiro"])
    after = tree(mail.inst.root)
    added = sorted(set(after) - set(before))
    assert added == ["hostile.txt-import.log", "mail/two", "mail/two/jiro", "mail/two/jiro/apop.dat",
                     "prog/two.test.idx", "prog/two.test.idx.lck"], added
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
        w = gui.wait_window("filedlg", condition=lambda w: w.title == "エクスポート")
        gui.display.screenshot(SHOTS / "user-export-ja.png", w.rect)
        gui.display.xdotool("key", "--clearmodifiers", "Escape")
        gui.wait_gone("filedlg")
