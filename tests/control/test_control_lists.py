"""orvlcontrol's Aliases and Lists pages under Xvfb, clicked with xdotool:
an alias added on the page carries mail through the real services of a
quick-start installation (swaks in, poplib out) and shows in the account
manager, Delete takes the selected alias and list whole, and a list made
on the page with the detail dialog is what the store holds; in the mirror
a member that cannot be a folder is a line of ext.dat, and the backup tool
exports it."""
import pathlib
import poplib
import subprocess
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "pylib"))
sys.path.insert(0, str(HERE.parent / "integration"))
sys.path.insert(0, str(HERE))
from orvel_fixture import BUILD, Installation  # noqa: E402
from gui_harness import OUTPUT, Display, GuiProgram  # noqa: E402
from road import DOMAIN, DemoInstallation, missing_programs  # noqa: E402
from test_control_panel import install_panel, prepared, value  # noqa: E402

ZEB = "SOFTWARE\\TRALM\\ZEB"
SHOTS = OUTPUT / "control"
SETTINGS_CHANGED = "Settings changed.\nPlease, restart service."
ORVLBACKUP = BUILD / "backup" / "orvlbackup"


@pytest.fixture(scope="module")
def display():
    with Display() as d:
        yield d


def select_item(gui, window, control, index):
    """Selects a list box's entry as a user would: a click on the first
    entry, then the arrow key down to the one wanted."""
    w = gui.wait_window(window)
    x, y, _, _ = w.control(control)["rect"]
    gui.display.xdotool("mousemove", x + 12, y + 8, "click", "1")
    for _ in range(index):
        gui.display.xdotool("key", "--clearmodifiers", "Down")
    gui.wait_window(window, condition=lambda w: w.control(control)["selection"] == index)


def new_list_with_members(gui, name, members):
    """"Add" on the Lists page, then the members added one by one in the
    detail dialog it opens (shown sorted)."""
    gui.type_into("ControlSheet", "new_name", name)
    gui.click("ControlSheet", "add")
    gui.wait_window("ListDetail")
    for member in members:
        gui.type_into("ListDetail", "new_member", member)
        gui.click("ListDetail", "member_add")
    gui.wait_window("ListDetail",
                    condition=lambda w: w.control("members")["items"] == sorted(members))


def close_with_ok(gui):
    gui.click("ControlSheet", "ok")
    gui.answer("Message", "ok", SETTINGS_CHANGED)
    assert gui.wait_end() == 0


@pytest.mark.skipif(bool(missing_programs("ORVLRS", "ORVLDS", "ORVLPOP3S")),
                    reason="service programs not built")
def test_alias_added_on_the_page_delivers_to_its_target(display):
    with DemoInstallation() as demo:
        demo.quickstart()
        # The panel would start the account manager beside it otherwise.
        demo.import_settings('REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB]\n'
                             '"AccountManager"=dword:00000000\n')
        with GuiProgram(display, [demo.bin / "orvlcontrol"], demo.env(), name="orvlcontrol") as gui:
            gui.wait_window("ControlSheet")
            gui.click_tab("ControlSheet", "Aliases")
            gui.type_into("ControlSheet", "name", "info@" + DOMAIN)
            gui.type_into("ControlSheet", "target", "demo@" + DOMAIN)
            gui.click("ControlSheet", "add")
            gui.wait_window("ControlSheet", condition=lambda w: w.control("aliases")["items"] == [
                '"info@demo.test" -> "demo@demo.test"'])
            gui.screenshot(SHOTS / "aliases-page-added.png", "ControlSheet")
            close_with_ok(gui)
        r = subprocess.run(["swaks", "--server", "127.0.0.1:%d" % demo.smtp_port, "--ehlo",
                            "client.test", "--from", "a@remote.test", "--to", "info@" + DOMAIN,
                            "--header", "Subject: through the alias", "--timeout", "30"],
                           capture_output=True, text=True, timeout=60)
        assert r.returncode == 0, r.stdout + r.stderr
        assert demo.wait_mailbox("demo", 1), demo.log_lines("outlocallog")
        client = poplib.POP3("127.0.0.1", demo.pop3_port, timeout=30)
        try:
            client.user("demo@" + DOMAIN)
            client.pass_(demo.demo_password())
            count, _ = client.stat()
            texts = [b"\r\n".join(client.retr(i + 1)[1]) for i in range(count)]
        finally:
            client.quit()
        assert any(b"Subject: through the alias" in t for t in texts), texts
        # The account manager shows the alias the panel made under the domain.
        with GuiProgram(display, [demo.bin / "manager"], demo.env(), name="manager") as gui:
            path = "/Domain Lists/%s/Aliases" % DOMAIN
            w = gui.wait_window("ManagerFrame", condition=lambda w: any(
                i["path"] == path for i in w.control("tree")["items"]))
            x, y, width, height = next(i for i in w.control("tree")["items"] if i["path"] == path)["rect"]
            gui.display.xdotool("mousemove", x + width // 2, y + height // 2, "click", "1")
            gui.wait_window("ManagerFrame", condition=lambda w: [
                r["texts"][:2] for r in w.control("list")["rows"]] == [["info@" + DOMAIN, "demo@" + DOMAIN]])


@pytest.fixture
def inst():
    with Installation(prefix="orcl-") as inst:
        install_panel(inst)
        yield inst


def test_delete_takes_the_selected_entry_and_a_list_is_made_with_its_members(display, inst):
    prepared(inst)
    inst.set_settings("AccountManager", 0)
    for number, (alias, target) in enumerate([("abc@demo.test", "x@demo.test"),
                                              ("a@demo.test", "y@demo.test")], 1):
        key = ZEB + "\\Aliases\\%08d" % number
        inst.set_value(key, "Alias", alias)
        inst.set_value(key, "MappedTo", target)
    inst.add_key(ZEB + "\\Lists\\abc@demo.test\\Members")
    # A posting rule no button shows: OK without a choice keeps it.
    inst.set_value(ZEB + "\\Lists\\abc@demo.test", "WhoCanSend", 5)
    inst.add_key(ZEB + "\\Lists\\a@demo.test\\Members")
    inst.write_settings(services=())
    with GuiProgram(display, [inst.program_folder / "orvlcontrol"], inst.env(),
                    name="orvlcontrol") as gui:
        gui.wait_window("ControlSheet")
        gui.click_tab("ControlSheet", "Aliases")
        select_item(gui, "ControlSheet", "aliases", 1)
        gui.wait_window("ControlSheet",
                        condition=lambda w: w.control("name")["value"] == "a@demo.test")
        gui.click("ControlSheet", "delete")
        gui.wait_window("ControlSheet", condition=lambda w: w.control("aliases")["items"] == [
            '"abc@demo.test" -> "x@demo.test"'])

        gui.click_tab("ControlSheet", "Lists")
        select_item(gui, "ControlSheet", "lists", 0)  # "a@demo.test", sorted first
        gui.click("ControlSheet", "delete")
        gui.wait_window("ControlSheet",
                        condition=lambda w: w.control("lists")["items"] == ["abc@demo.test"])

        select_item(gui, "ControlSheet", "lists", 0)
        gui.click("ControlSheet", "members")
        w = gui.wait_window("ListDetail")
        assert w.control("name")["label"] == "abc@demo.test"
        gui.click("ListDetail", "ok")
        gui.wait_gone("ListDetail")

        new_list_with_members(gui, "team@demo.test", ["bob@x.com.au", "carol@demo.test", "bob@x.com"])
        gui.click("ListDetail", "delivery_rule_1")
        gui.type_into("ListDetail", "division", "3")
        gui.screenshot(SHOTS / "list-detail-members.png", "ListDetail")
        gui.click("ListDetail", "ok")
        gui.wait_gone("ListDetail")
        close_with_ok(gui)
    assert value(inst, ZEB + "\\Aliases\\00000001", "Alias") == "abc@demo.test"
    assert value(inst, ZEB + "\\Aliases\\00000002", "Alias") is None
    assert subkeys(inst, ZEB + "\\Lists") == ["abc@demo.test", "team@demo.test"]
    assert value(inst, ZEB + "\\Lists\\abc@demo.test", "WhoCanSend") == "5"
    assert value(inst, ZEB + "\\Lists\\team@demo.test", "MaxDivide") == "3"
    assert subkeys(inst, ZEB + "\\Lists\\team@demo.test\\Members") == [
        "bob@x.com", "bob@x.com.au", "carol@demo.test"]


def subkeys(inst, key):
    """The names of a key's sub-keys in the settings store."""
    folder = inst.root / "registry"
    for part in key.split("\\"):
        folder = next(p for p in folder.iterdir() if p.name.lower() == part.lower())
    return sorted(p.name for p in folder.iterdir() if p.is_dir())


def test_mirrored_list_keeps_a_member_that_cannot_be_a_folder_and_the_backup_exports_it(display, inst,
                                                                                       tmp_path):
    prepared(inst)
    inst.set_settings("AccountManager", 0)
    inst.set_settings("Clustering", 1)
    inst.write_settings(services=())
    with GuiProgram(display, [inst.program_folder / "orvlcontrol"], inst.env(),
                    name="orvlcontrol") as gui:
        # The account source lives in the mirror too: chosen anew there.
        gui.wait_window("AccountMode")
        gui.click("AccountMode", "choice_1")
        gui.type_into("AccountMode", "text", str(inst.root / "accounts") + "/")
        gui.click("AccountMode", "ok")
        gui.wait_window("ControlSheet")
        gui.click_tab("ControlSheet", "Lists")
        new_list_with_members(gui, "team@demo.test", ["bob@x.com.au", "a/b@demo.test", "carol@demo.test"])
        gui.click("ListDetail", "ok")
        gui.wait_gone("ListDetail")
        close_with_ok(gui)
    members = inst.spool / "reg" / "SOFTWARE" / "TRALM" / "ZEB" / "Lists" / "team@demo.test" / "Members"
    assert (members / "ext.dat").read_bytes() == b"a/b@demo.test\r\n"
    assert sorted(p.name for p in members.iterdir() if p.is_dir()) == ["bob@x.com.au",
                                                                        "carol@demo.test"]
    (tmp_path / "backup").mkdir()
    subprocess.run([str(ORVLBACKUP), "-o", "-v=3"], cwd=str(tmp_path), env=inst.env(), check=True,
                   capture_output=True, timeout=60)
    text = (tmp_path / "backup" / "orvl-ms.reg").read_bytes().decode(errors="replace")
    for member in ("a/b@demo.test", "bob@x.com.au", "carol@demo.test"):
        assert "\\Lists\\team@demo.test\\Members\\%s]" % member in text, text
