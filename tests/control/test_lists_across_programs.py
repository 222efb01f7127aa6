"""A mailing list made in the account manager of a quick-start installation,
clicked under Xvfb, as the other programs see it: the control panel's Lists
page shows it with its members, the delivery agent of the running services
distributes a message to them (the local member's mailbox, the remote ones
through an SMTP peer), and the backup tool exports it. Once with the
settings in the store, where a member whose name cannot be a folder is
refused, and once in the registry mirror (Clustering), where that member
is a line of ext.dat."""
import pathlib
import subprocess
import sys
import uuid

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "pylib"))
sys.path.insert(0, str(HERE.parent / "integration"))
from orvel_fixture import free_port, wait_until  # noqa: E402
from gui_harness import OUTPUT, Display, GuiProgram  # noqa: E402
from road import DOMAIN, DemoInstallation, missing_programs  # noqa: E402

SHOTS = OUTPUT / "control"
LIST = "team@" + DOMAIN
MEMBERS = ["demo@" + DOMAIN, "x@far.test", "a/b@far.test"]  # the last cannot be a folder
NOT_STORED = "The member could not be stored: a/b@far.test"

pytestmark = pytest.mark.skipif(bool(missing_programs("ORVLRS", "ORVLDS")),
                                reason="service programs not built")


@pytest.fixture(scope="module")
def display():
    with Display() as d:
        yield d


def backup(demo, work, *args):
    """orvlbackup run in `work`, whose "backup" folder holds orvl-ms.reg."""
    (work / "backup").mkdir(parents=True, exist_ok=True)
    subprocess.run([str(demo.bin / "orvlbackup"), *args, "-v=1"], cwd=str(work), env=demo.env(),
                   check=True, capture_output=True, timeout=60)
    return work / "backup" / "orvl-ms.reg"


def into_the_mirror(demo, work):
    """Clustering on, and the shared settings moved to the registry mirror
    as an administrator would: exported, then imported again."""
    backup(demo, work, "-o")
    demo.import_settings('REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB]\n"Clustering"=dword:00000001\n')
    backup(demo, work, "-i")
    # The mirror keeps the domain list as bytes, the form the programs read;
    # the import writes a multi-string as text.
    listed = ",".join("%02x" % b for b in DOMAIN.encode() + b"\0\0")
    demo.import_settings('REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB]\n'
                         '"DomainNamesAreLocal"=hex:%s\n' % listed)


def list_rows(window):
    return [row["texts"][0] for row in window.control("list")["rows"]]


def make_list_in_the_manager(display, demo, clustering):
    with GuiProgram(display, [demo.bin / "manager"], demo.env(), name="manager") as gui:
        path = "/Domain Lists/%s/MList" % DOMAIN
        item = next(i for i in gui.wait_window("ManagerFrame", condition=lambda w: any(
            i["path"] == path for i in w.control("tree")["items"])).control("tree")["items"]
            if i["path"] == path)
        x, y, width, height = item["rect"]
        gui.display.xdotool("mousemove", x + width // 2, y + height // 2, "click", "1")
        # Insert in the list adds a list; its members come once it is stored.
        x, y, width, height = gui.wait_window("ManagerFrame", condition=lambda w: any(
            i["path"] == path and i["selected"] for i in w.control("tree")["items"])).control("list")["rect"]
        gui.display.xdotool("mousemove", x + width // 2, y + height // 2, "click", "1")
        gui.display.xdotool("key", "--clearmodifiers", "Insert")
        gui.type_into("ListDetail", "name", "team")
        gui.click("ListDetail", "ok")
        w = gui.wait_window("ManagerFrame", condition=lambda w: list_rows(w) == [LIST])
        x, y, width, height = w.control("list")["rows"][0]["rect"]
        gui.display.xdotool("mousemove", x + width // 2, y + height // 2, "click", "--repeat", "2", "1")
        gui.wait_window("ListDetail", condition=lambda w: w.control("member_add")["enabled"])
        for member in MEMBERS:
            gui.type_into("ListDetail", "new_member", member)
            gui.click("ListDetail", "member_add")
            if member.startswith("a/b") and not clustering:
                gui.answer("Message", "ok", NOT_STORED)
        stored = sorted(MEMBERS if clustering else MEMBERS[:2])
        gui.wait_window("ListDetail", condition=lambda w: w.control("members")["items"] == stored)
        gui.screenshot(SHOTS / ("manager-list-members-%d.png" % clustering), "ListDetail")
        gui.click("ListDetail", "ok")
        gui.wait_gone("ListDetail")
        return stored


def members_in_the_panel(display, demo):
    with GuiProgram(display, [demo.bin / "orvlcontrol"], demo.env(), name="orvlcontrol") as gui:
        gui.wait_window("ControlSheet")
        gui.click_tab("ControlSheet", "Lists")
        w = gui.wait_window("ControlSheet", condition=lambda w: w.control("lists")["items"] == [LIST])
        x, y, _, _ = w.control("lists")["rect"]
        gui.display.xdotool("mousemove", x + 12, y + 8, "click", "1")
        gui.wait_window("ControlSheet", condition=lambda w: w.control("lists")["selection"] == 0)
        gui.click("ControlSheet", "members")
        w = gui.wait_window("ListDetail")
        assert w.control("name")["label"] == LIST
        members = w.control("members")["items"]
        gui.click("ListDetail", "cancel")
        gui.wait_gone("ListDetail")
        gui.click("ControlSheet", "cancel")
        assert gui.wait_end() == 0
        return members


@pytest.mark.parametrize("clustering", [0, 1])
def test_a_list_made_in_the_manager_is_what_the_panel_the_services_and_the_backup_see(display, clustering,
                                                                                      tmp_path):
    pytest.importorskip("aiosmtpd")
    from smtp_peer import SmtpPeer
    port = free_port("127.0.0.2")
    with DemoInstallation() as demo, SmtpPeer("127.0.0.2", port) as peer:
        demo.quickstart()
        # The panel would start the account manager beside it otherwise.
        demo.import_settings('REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB]\n'
                             '"AccountManager"=dword:00000000\n')
        (demo.bin / "gateway.dat").write_bytes(b"far.test,127.0.0.2:%d\r\n" % port)
        if clustering:
            into_the_mirror(demo, tmp_path / "move")
        demo.restart()

        stored = make_list_in_the_manager(display, demo, clustering)
        if clustering:
            members = demo.spool / "reg" / "SOFTWARE" / "TRALM" / "ZEB" / "Lists" / LIST / "Members"
            assert (members / "ext.dat").read_bytes() == b"a/b@far.test\r\n"
        assert members_in_the_panel(display, demo) == stored

        token = uuid.uuid4().hex
        client = demo.smtp()
        try:
            assert client.sendmail("friend@outside.test", [LIST],
                                   "From: friend@outside.test\r\nTo: %s\r\nSubject: %s\r\n\r\nhello\r\n"
                                   % (LIST, token)) == {}
        finally:
            client.quit()
        remote = sorted(m for m in stored if m.endswith("@far.test"))
        assert wait_until(lambda: sorted(r.lower() for m in peer.messages if token.encode() in m.text
                                         for r in m.recipients) == remote, timeout=60, interval=0.2), \
            peer.messages
        assert demo.wait_mailbox("demo", 1), demo.log_lines("outlocallog")
        assert token.encode() in demo.mailbox_files("demo")[0].read_bytes()

        text = backup(demo, tmp_path / "after", "-o").read_bytes().decode(errors="replace")
        for member in stored:
            assert "\\Lists\\%s\\Members\\%s]" % (LIST, member) in text, text
        assert "a/b@far.test" in text if clustering else "a/b@far.test" not in text
