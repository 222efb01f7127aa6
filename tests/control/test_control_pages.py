"""orvlcontrol's Setup, Domain, Relay, Logging, SSL and About pages under
Xvfb, clicked with xdotool, against the real services: what a page's Apply
writes is what orvlrs does after a restart (swaks, openssl s_client), the
version check runs against a real HTTP server on loopback, and Export and
Import run the real orvlbackup."""
import base64
import os
import pathlib
import subprocess
import sys
import time

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "pylib"))
sys.path.insert(0, str(HERE))
from orvel_fixture import BUILD, Installation, free_port, day_log_text  # noqa: E402
from gui_harness import OUTPUT, Display  # noqa: E402
from test_control_panel import install_panel, prepared, start_panel, value  # noqa: E402

ZEB = "SOFTWARE\\TRALM\\ZEB"
SERVICES = "SYSTEM\\CurrentControlSet\\Services"
SHOTS = OUTPUT / "control"
SETTINGS_CHANGED = "Settings changed.\nPlease, restart service."
ORVLBACKUP = BUILD / "backup" / "orvlbackup"


@pytest.fixture(scope="module")
def display():
    with Display() as d:
        yield d


@pytest.fixture
def inst():
    with Installation(prefix="orcq-") as inst:
        install_panel(inst)
        yield inst


def account_line(account, password="pw"):
    """One 256-byte line of an own account database."""
    text = base64.b64encode("\t".join([account, password, "", "", ""]).encode())
    return text.ljust(254, b" ") + b"\r\n"


def receiver_ready(inst, port, **settings):
    """Settings under which orvlrs takes mail for taro of example.test from
    the own account database, once the domain is listed."""
    prepared(inst)
    inst.set_settings("UserManager", 0)
    inst.set_settings("HostName", "localhost")
    inst.set_settings("MailInBoxDir", str(inst.root / "mail" / "%USERNAME%"))
    inst.set_service("ORVLRS", "ListenMode", 1)
    inst.set_service("ORVLRS", "ListenIP", ["127.0.0.1 %d" % port])
    inst.set_service("ORVLRS", "Timeout", 20)
    for name, v in settings.items():
        inst.set_settings(name, v)
    inst.write_settings(services=())
    inst.program_file("example.test.idx", account_line("taro"))
    (inst.root / "mail" / "taro").mkdir(parents=True)


def swaks(port, *args):
    r = subprocess.run(["swaks", "--server", "127.0.0.1:%d" % port, "--ehlo", "client.test",
                        "--timeout", "20", *args], capture_output=True, timeout=60)
    return r.stdout.decode(errors="replace")


def data_reply(out):
    """The receiver's reply to the end of the message data."""
    tail = out.split(" -> .\n", 1)
    return tail[1].split("\n", 1)[0].strip() if len(tail) == 2 else out


def apply_and_close(gui, messages=(SETTINGS_CHANGED,)):
    """Apply, with the messages it shows (the Setup page, shown first, always
    applies), then the sheet closed."""
    gui.click("ControlSheet", "apply")
    for text in messages:
        gui.answer("Message", "ok", text)
    gui.wait_window("ControlSheet", condition=lambda w: not w.control("apply")["enabled"])
    gui.click("ControlSheet", "cancel")
    assert gui.wait_end() == 0


@pytest.mark.parametrize("blocked", [False, True])
def test_setup_page_makes_the_folder_chains_or_writes_nothing(display, inst, blocked):
    prepared(inst)
    (inst.root / "afile").write_text("x")
    spool = inst.root / ("afile/spool/mail" if blocked else "data/spool")
    mailbox = str(inst.root / "boxes" / "%USERNAME%")
    with start_panel(display, inst) as gui:
        gui.wait_window("ControlSheet")
        gui.click_tab("ControlSheet", "Setup")
        gui.type_into("ControlSheet", "spool", str(spool))
        gui.type_into("ControlSheet", "mailbox", mailbox)
        gui.type_into("ControlSheet", "dns_entry", "192.0.2.53")
        gui.click("ControlSheet", "dns_add")
        if blocked:
            text = ("The folder can not be opened.\n There is not a right of access or can't "
                    "connect the device.\n Stopped the program.\nSpool folder= [%s]" % spool)
            gui.click("ControlSheet", "apply")
            assert gui.wait_window("Message").title == "Mail Control"
            gui.answer("Message", "ok", text)
            gui.click("ControlSheet", "cancel")
            assert gui.wait_end() == 0
        else:
            apply_and_close(gui)
    assert value(inst, SERVICES + "\\Tcpip\\Parameters", "NameServer") == "192.0.2.53"
    if blocked:
        assert value(inst, ZEB, "MailSpoolDir") == str(inst.spool)
        assert value(inst, ZEB, "MailInBoxDir") is None
        assert not (inst.root / "boxes").exists()
    else:
        assert spool.is_dir() and (inst.root / "boxes").is_dir()
        assert not (inst.root / "boxes" / "%USERNAME%").exists()
        assert value(inst, ZEB, "MailSpoolDir") == str(spool)
        assert value(inst, ZEB, "MailInBoxDir") == mailbox


def test_domain_added_on_the_page_takes_mail_after_a_restart(display, inst):
    port = free_port()
    receiver_ready(inst, port)
    with start_panel(display, inst) as gui:
        gui.wait_window("ControlSheet")
        gui.click_tab("ControlSheet", "Domain")
        gui.type_into("ControlSheet", "new_domain", "example.test")
        gui.click("ControlSheet", "add")
        w = gui.wait_window("ControlSheet",
                            condition=lambda w: w.control("domains")["items"] == ["example.test"])
        assert w.control("postmaster")["value"] == "administrator@example.test"
        # The same name in other case is refused.
        gui.type_into("ControlSheet", "new_domain", "Example.Test")
        gui.click("ControlSheet", "add")
        gui.answer("Message", "ok", "The domain is listed already.")
        apply_and_close(gui)
    store = inst.root / "registry"
    data = next(p for p in store.rglob("*.val") if p.name.lower() == "domainnamesarelocal.val")
    assert value(inst, ZEB, "PostMaster") == "administrator@example.test"
    tag, hexdata = data.read_text().split("\n", 1)
    assert (tag, bytes.fromhex(hexdata.replace("\n", ""))) == ("REG_BINARY hex", b"example.test\0")
    with inst.start("orvlrs", ports=[port]):
        out = swaks(port, "--to", "taro@example.test", "--from", "a@remote.test")
        assert data_reply(out).startswith("<-  250 "), out


def test_relay_limit_and_logging_switch_reach_the_receiver(display, inst):
    port = free_port()
    inst.set_settings("DomainNamesAreLocal", b"example.test\0")
    receiver_ready(inst, port)
    inst.set_service("ORVLRS", "MailInlogEnabled", 1, parameters=True)
    inst.write_settings(services=())
    with start_panel(display, inst) as gui:
        gui.wait_window("ControlSheet")
        gui.click_tab("ControlSheet", "Relay")
        gui.type_into("ControlSheet", "max_size", "2000")
        gui.type_into("ControlSheet", "mailbox_limit", "5368709120")
        gui.click_tab("ControlSheet", "Logging")
        gui.click("ControlSheet", "mail_in_log")
        apply_and_close(gui)
    assert value(inst, ZEB, "MailInMaxSize") == "2000"
    assert (value(inst, ZEB, "MailInBoxSize"), value(inst, ZEB, "MailInBoxSizeHigh")) == \
        (str(1 << 30), "1")
    assert value(inst, SERVICES + "\\ORVLRS\\Parameters", "MailInlogEnabled") == "0"
    with inst.start("orvlrs", ports=[port]):
        small = swaks(port, "--to", "taro@example.test", "--from", "a@remote.test",
                      "--body", "x" * 100)
        big = swaks(port, "--to", "taro@example.test", "--from", "a@remote.test",
                    "--body", "x" * 2001)
    assert data_reply(small).startswith("<-  250 "), small
    assert data_reply(big).startswith("<** 552 5.3.1"), big
    inlog = inst.spool / "inlog"
    assert not inlog.exists() or day_log_text(inlog) == ""


def test_mailbox_limit_in_letters_is_refused(display, inst):
    prepared(inst)
    with start_panel(display, inst) as gui:
        gui.wait_window("ControlSheet")
        gui.click_tab("ControlSheet", "Relay")
        gui.type_into("ControlSheet", "mailbox_limit", "ten")
        gui.click("ControlSheet", "apply")
        gui.answer("Message", "ok", "Please enter an integer.")
        gui.click("ControlSheet", "cancel")
        assert gui.wait_end() == 0
    assert value(inst, ZEB, "MailInBoxSize") is None


def make_certificate(folder, name):
    key, cert = folder / (name + ".key"), folder / (name + ".pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=%s" % name, "-keyout", str(key), "-out", str(cert)],
                   check=True, capture_output=True, timeout=60)
    return cert, key


def test_tls_page_certificate_is_the_one_the_receiver_offers(display, inst):
    port = free_port()
    inst.set_settings("DomainNamesAreLocal", b"example.test\0")
    receiver_ready(inst, port)
    cert, key = make_certificate(inst.root, "chosen.example.test")
    with start_panel(display, inst) as gui:
        gui.wait_window("ControlSheet")
        gui.click_tab("ControlSheet", "SSL")
        gui.type_into("ControlSheet", "certificate_0", str(cert))
        gui.type_into("ControlSheet", "key_0", str(key))
        apply_and_close(gui)
    assert value(inst, SERVICES + "\\ORVLRS", "Certificate") == str(cert)
    with inst.start("orvlrs", ports=[port]) as svc:
        r = subprocess.run(["openssl", "s_client", "-connect", "127.0.0.1:%d" % port,
                            "-starttls", "smtp", "-showcerts"], input=b"QUIT\r\n",
                           capture_output=True, timeout=60)
        out = r.stdout.decode(errors="replace")
        assert "CN = chosen.example.test" in out or "CN=chosen.example.test" in out, \
            out + svc.output()


PEER = HERE / "helpers" / "http_peer.py"


@pytest.fixture
def http_peer(tmp_path):
    port_file = tmp_path / "port"
    proc = subprocess.Popen([sys.executable, str(PEER), "127.0.0.1", str(port_file)])
    deadline = time.monotonic() + 10
    while not port_file.exists() and time.monotonic() < deadline:
        time.sleep(0.02)
    yield int(port_file.read_text())
    proc.kill()
    proc.wait()


OLD = "Old version detected.\nDo you want to download the latest edition?"


@pytest.mark.parametrize("path, messages, rs_mark", [
    ("/list", [("Question", "no", OLD)], "NG"),
    ("/moved", [("Question", "no", OLD)], "NG"),
    ("/missing", [("Message", "ok", "Error: Got status code 404"),
                  ("Message", "ok", "The information could not be found")], ""),
    ("/broken", [("Message", "ok", "Error: Got status code 500"),
                 ("Message", "ok", "The information could not be found")], ""),
    ("/long", [("Message", "ok", "Error: (the answer is longer than 4096 bytes) "),
               ("Message", "ok", "The information could not be found")], ""),
])
def test_about_page_version_check(display, inst, http_peer, path, messages, rs_mark):
    prepared(inst)
    inst.set_value("SOFTWARE\\ORVEL\\ZEB\\Program", "server", "127.0.0.1")
    inst.set_value("SOFTWARE\\ORVEL\\ZEB\\Program", "port", http_peer)
    inst.set_value("SOFTWARE\\ORVEL\\ZEB\\Program", "object", path)
    inst.set_settings("CompareVersion", 1)
    inst.write_settings(services=())
    (inst.program_folder / "orvlrs").unlink()
    (inst.program_folder / "orvlrs").write_bytes(b"\x7fELF orvlrs (4.49) build")
    with start_panel(display, inst) as gui:
        gui.wait_window("ControlSheet")
        gui.click_tab("ControlSheet", "About")
        for window, button, text in messages:
            gui.answer(window, button, text)
        w = gui.wait_window("ControlSheet")
        rows = w.control("components")["label"].split("\n")
        assert rows[2] == "   ORVLRS      4.49   " + rs_mark
        gui.click("ControlSheet", "cancel")
        assert gui.wait_end() == 0
    assert (inst.program_folder / "latest-list.txt").exists() == (rs_mark != "")


def test_about_page_asks_for_a_name_and_password_on_401(display, inst, http_peer):
    prepared(inst)
    inst.set_value("SOFTWARE\\ORVEL\\ZEB\\Program", "server", "127.0.0.1")
    inst.set_value("SOFTWARE\\ORVEL\\ZEB\\Program", "port", http_peer)
    inst.set_value("SOFTWARE\\ORVEL\\ZEB\\Program", "object", "/private")
    inst.set_settings("CompareVersion", 1)
    inst.write_settings(services=())
    (inst.program_folder / "orvlrs").unlink()
    (inst.program_folder / "orvlrs").write_bytes(b"\x7fELF orvlrs (4.49) build")
    listed = inst.program_folder / "latest-list.txt"
    with start_panel(display, inst) as gui:
        gui.wait_window("ControlSheet")
        gui.click_tab("ControlSheet", "About")
        w = gui.wait_window("Credentials")
        assert w.control("site")["label"] == "127.0.0.1:%d" % http_peer
        assert w.control("realm")["label"] == "orvel updates"
        gui.type_into("Credentials", "user", "admin")
        gui.click("Credentials", "password")
        gui.display.xdotool("type", "--delay", "5", "s3cret")
        gui.wait_window("Credentials", condition=lambda w: w.control("password")["value"] == "******")
        gui.screenshot(SHOTS / "credentials-en.png", "Credentials")
        gui.display.xdotool("key", "Return")
        gui.answer("Question", "no", OLD)
        rows = gui.wait_window("ControlSheet").control("components")["label"].split("\n")
        assert rows[2] == "   ORVLRS      4.49   NG"
        assert listed.read_bytes().startswith(b"RS 4.50")

        # Shown again, the page asks again; Cancel refuses the download.
        listed.unlink()
        gui.click_tab("ControlSheet", "Setup")
        gui.click_tab("ControlSheet", "About")
        gui.click("Credentials", "cancel")
        gui.answer("Message", "ok", "Access denied: Invalid password")
        gui.answer("Message", "ok", "The information could not be found")
        rows = gui.wait_window("ControlSheet").control("components")["label"].split("\n")
        assert rows[2] == "   ORVLRS      4.49   "
        assert not listed.exists()
        gui.click("ControlSheet", "cancel")
        assert gui.wait_end() == 0


def test_export_then_import_through_the_backup_tool(display, inst):
    prepared(inst)
    (inst.program_folder / "orvlbackup").symlink_to(ORVLBACKUP)
    reg = inst.program_folder / "backup" / "orvl-ms.reg"
    with start_panel(display, inst) as gui:
        gui.wait_window("ControlSheet")
        gui.click_tab("ControlSheet", "About")
        gui.click("ControlSheet", "export")
        gui.answer("Message", "ok", "Export success")
        assert reg.exists() and b"UserManager" in reg.read_bytes()

        # A fixture with a changed value is restored by Import.
        reg.write_bytes(reg.read_bytes().replace(b'"HostName"', b'"HostNameX"') +
                        b"[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB]\r\n"
                        b"\"HostName\"=\"restored.example.test\"\r\n\r\n")
        gui.click("ControlSheet", "import")
        gui.answer("Message", "ok", "Import succeeded.")
        assert value(inst, ZEB, "HostName") == "restored.example.test"

        # Nothing to restore: the tool fails and the failure is told.
        reg.unlink()
        gui.click("ControlSheet", "import")
        w = gui.wait_window("Message")
        assert w.control("text")["label"].startswith("Import failed.\n(orvlbackup ended with status ")
        gui.answer("Message", "ok")
        gui.click("ControlSheet", "cancel")
        assert gui.wait_end() == 0
