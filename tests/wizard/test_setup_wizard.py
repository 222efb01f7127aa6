"""quickset under Xvfb, clicked and typed into with xdotool on fresh
installations: Finish on an empty installation, then the control panel it
starts installs and starts the services, and mail sent with swaks is read
back with poplib; Cancel taking over an older edition's settings and data
files, checked against a diff of the settings store; every page and
message opened in English and Japanese (screenshots kept in the build
folder's test-output)."""
import os
import pathlib
import poplib
import random
import shutil
import signal
import subprocess
import sys
import time
import uuid

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "pylib"))
from orvel_fixture import BUILD, Installation, listening_ports, wait_until  # noqa: E402
from gui_harness import OUTPUT, Display, GuiProgram, smoke  # noqa: E402

PROGRAMS = {
    "quickset": BUILD / "wizard" / "quickset",
    "orvlcontrol": BUILD / "control" / "orvlcontrol",
    "orvlacct": BUILD / "tools" / "orvlacct",
    "orvlrs": BUILD / "receiver" / "orvlrs",
    "orvlds": BUILD / "delivery" / "orvlds",
    "orvlpop3s": BUILD / "pop3" / "orvlpop3s",
    "orvlimap4s": BUILD / "imap4" / "orvlimap4s",
}
ORVLSC = BUILD / "tools" / "orvlsc"
SHOTS = OUTPUT / "wizard"
ZEB = "SOFTWARE\\TRALM\\ZEB"
SERVICES = "SYSTEM\\CurrentControlSet\\Services"
QUESTION_46 = "SMTP Receiver isn't registered on the service.\nRegister for the service?"


@pytest.fixture(scope="module")
def display():
    with Display() as d:
        yield d


@pytest.fixture
def inst():
    with Installation(prefix="orwz-") as inst:
        for name, path in PROGRAMS.items():
            target = inst.program_folder / name
            if name in ("quickset", "orvlcontrol"):
                # The wizard starts the panel from its own folder.
                try:
                    os.link(path, target)
                except OSError:
                    shutil.copy2(path, target)
            else:
                target.symlink_to(path)
        yield inst
        subprocess.run([str(ORVLSC), "stop-all"], env=inst.env(), capture_output=True,
                       timeout=120)
        stop_programs_of(inst.program_folder)


def stop_programs_of(folder):
    """Ends the windowed programs that run from `folder` (the control panel
    the wizard started on its own)."""
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            exe = os.readlink(entry / "exe")
        except OSError:
            continue
        if exe.startswith(str(folder) + "/"):
            try:
                os.kill(int(entry.name), signal.SIGKILL)
            except ProcessLookupError:
                pass


def store_files(inst):
    """Every value file of the settings store with its text."""
    root = inst.root / "registry"
    return {str(p.relative_to(root)): p.read_text(errors="replace") for p in root.rglob("*.val")}


def write_store_value(inst, key, name, type_line, data_lines):
    """A value file of the settings store, as the store writes it."""
    folder = inst.root / "registry" / pathlib.PurePosixPath(*key.split("\\"))
    folder.mkdir(parents=True, exist_ok=True)
    (folder / (name + ".val")).write_text(type_line + "\n" + "".join(l + "\n" for l in data_lines))


def value(inst, key, name):
    """A value's text as the store keeps it, without the type line; None
    when missing."""
    path = inst.root / "registry" / pathlib.PurePosixPath(*key.split("\\")) / (name + ".val")
    return path.read_text().split("\n", 1)[1].rstrip("\n") if path.exists() else None


def start_wizard(display, inst, language="en"):
    return GuiProgram(display, [inst.program_folder / "quickset"], inst.env(), language=language,
                      name="quickset")


def event_log(inst):
    path = inst.root / "log" / "eventlog"
    return path.read_text(errors="replace") if path.exists() else "(no event log)"


def step(n):
    return lambda w: w.title == "Simple setup wizard (Step %s)" % n


def receive(address, user, password, token, timeout=60):
    """The message holding `token` from the account's mailbox over POP3,
    once delivery has put it there."""
    deadline = time.monotonic() + timeout
    while True:
        client = poplib.POP3(address, 110, timeout=30)
        try:
            client.user("%s@example.test" % user)
            try:
                client.pass_(password)
            except poplib.error_proto as e:
                # The account's mailbox folder is made by its first
                # delivery; until then the login is refused.
                if b"mailbox folder cannot be written" not in e.args[0]:
                    raise
            else:
                count, _ = client.stat()
                for i in range(count):
                    text = b"\r\n".join(client.retr(i + 1)[1])
                    if token.encode() in text:
                        return text
        finally:
            client.quit()
        if time.monotonic() > deadline:
            return None
        time.sleep(0.5)


@pytest.mark.skipif(os.geteuid() != 0, reason="the wizard's listen ports 25 and 110 need root")
def test_finish_then_the_control_panel_runs_the_services_and_mail_arrives(display, inst):
    # An address of the loopback net of our own, so that the fixed ports of
    # the wizard's listen lists are free whatever else runs here.
    address = "127.%d.%d.%d" % (random.randint(64, 250), random.randint(1, 250),
                                random.randint(2, 250))
    with start_wizard(display, inst) as gui:
        w = gui.wait_window("SetupWizard", condition=step(1))
        assert w.control("kind_0")["value"] is True
        assert not w.control("back")["enabled"] and not w.control("finish")["enabled"]
        gui.click("SetupWizard", "next")
        gui.wait_window("SetupWizard", condition=step(2))
        gui.click("SetupWizard", "next")
        w = gui.wait_window("SetupWizard", condition=step(3))
        assert w.control("address_3")["enabled"]
        gui.type_into("SetupWizard", "name_1", "example.test")
        gui.type_into("SetupWizard", "address_1", address)
        gui.click("SetupWizard", "next")
        gui.wait_window("SetupWizard", condition=step(4))
        gui.type_into("SetupWizard", "postmaster", "postmaster@example.test")
        gui.click("SetupWizard", "next")
        w = gui.wait_window("SetupWizard", condition=step(5))
        assert w.control("folder")["value"] == str(inst.spool)
        gui.click("SetupWizard", "next")
        w = gui.wait_window("SetupWizard", condition=step(6))
        assert "Domain Name1 example.test %s" % address in w.control("summary")["value"]
        gui.click("SetupWizard", "finish")
        assert gui.wait_end() == 0
        assert value(inst, SERVICES + "\\ORVLRS", "ListenIP") == "%s 25" % address
        assert value(inst, ZEB, "UserManager") == "0"
        assert (inst.program_folder / "orvlms.chg").exists()

        # The control panel the wizard started: first start on an
        # installation whose account source the wizard chose.
        gui.answer("Question", "yes", QUESTION_46)
        gui.click("ServiceAccount", "ok")
        for program in ("orvlrs", "orvlds", "orvlpop3s", "orvlimap4s"):
            gui.answer("Message", "ok", "Service was inserted.(%s)" %
                       (inst.program_folder / program))
        sheet = gui.wait_window("ControlSheet")
        assert sheet.title == "ORVEL Mail Control (Soft Account) (Local)"
        gui.click_tab("ControlSheet", "Service")
        gui.click("ControlSheet", "start_0")
        gui.click("MessageId", "ok")
        gui.answer("Message", "ok", "Service started.")
        for row in (1, 2):
            gui.click("ControlSheet", "start_%d" % row)
            gui.answer("Message", "ok", "Service started.")

    assert wait_until(lambda: {25, 110} <= listening_ports(), timeout=30), event_log(inst)

    # One account in the own database the wizard chose (the program folder).
    password = "pw-" + uuid.uuid4().hex[:10]
    subprocess.run([str(inst.program_folder / "orvlacct"), "set", "example.test", "alice"],
                   input=password + "\n", text=True, check=True, env=inst.env(), timeout=60,
                   stdout=subprocess.DEVNULL)
    token = uuid.uuid4().hex
    r = subprocess.run(["swaks", "--server", address, "--port", "25", "--from",
                        "sender@outside.test", "--to", "alice@example.test", "--header",
                        "Subject: wizard " + token, "--body", "token " + token, "--timeout",
                        "30"], capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stdout + r.stderr
    text = receive(address, "alice", password, token)
    assert text is not None, event_log(inst)


def test_cancel_takes_over_the_older_edition(display, inst):
    older = inst.root / "older"
    older.mkdir()
    (older / "domain.dat").write_bytes(b"older domains\r\n")
    (older / "USERS.IDX").write_bytes(b"older index")
    (older / "notes.txt").write_text("not a data file")
    (older / "secret.dat").symlink_to("/etc/hostname")
    (inst.program_folder / "domain.dat").write_bytes(b"current domains\r\n")
    old_rs = SERVICES + "\\TAVRS-PRO"
    write_store_value(inst, old_rs, "ImagePath", "REG_SZ", [str(older / "tavrs")])
    write_store_value(inst, old_rs, "DisplayName", "REG_SZ", ["Older receiver"])
    write_store_value(inst, old_rs, "Start", "REG_DWORD", ["2"])
    write_store_value(inst, old_rs + "\\Parameters", "PortNo", "REG_DWORD", ["25"])
    write_store_value(inst, "SOFTWARE\\TAV-PRO\\ZEB\\Domain\\SmtpIP", "example.test", "REG_SZ",
                      ["192.0.2.7"])
    before = store_files(inst)
    with start_wizard(display, inst) as gui:
        gui.wait_window("SetupWizard", condition=step(1))
        gui.click("SetupWizard", "cancel")
        gui.answer("Question", "no", 'There is a file already. "domain.dat".\nOverwrite OK?')
        assert gui.wait_end() == 0
        # The control panel starts: it asks for the account source.
        gui.wait_window("AccountMode")
    after = store_files(inst)
    changed = {p for p in set(before) | set(after) if before.get(p) != after.get(p)}
    base = "SYSTEM/CurrentControlSet/Services/ORVLRS/"
    assert changed == {base + "Start.val",
                       "SOFTWARE/ORVEL/ZEB/Domain/SmtpIP/example.test.val"}, changed
    assert value(inst, SERVICES + "\\ORVLRS", "Start") == "2"
    assert (inst.root / "registry" / "SYSTEM/CurrentControlSet/Services/ORVLRS/Parameters").is_dir()
    assert (inst.program_folder / "domain.dat").read_bytes() == b"current domains\r\n"
    assert (inst.program_folder / "USERS.IDX").read_bytes() == b"older index"
    assert not (inst.program_folder / "notes.txt").exists()
    assert not (inst.program_folder / "secret.dat").exists()
    backup = (inst.program_folder / "orvlms.chg").read_bytes()
    assert b'[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\TAVRS-PRO]\r\n' in backup
    assert os.stat(inst.program_folder / "orvlms.chg").st_mode & 0o777 == 0o600


# The sheet's caption on each page, by language.
STEP_CAPTION = {"en": "Simple setup wizard (Step %s)", "ja": "簡単設定ウィザード (ステップ %s)"}

PAGES = ["KindPage", "LocalGroupPage", "DirectoryPage", "DnsPage", "DomainsPage",
         "PostmasterPage", "ParallelPage", "ConfirmPage"]


@pytest.mark.parametrize("language", ["en", "ja"])
def test_every_page_and_message_opens_without_layout_faults(display, inst, language):
    quickset = inst.program_folder / "quickset"
    steps = dict(zip(PAGES, ["1", "1-1", "1-2", "2", "3", "4", "5", "6"]))
    for window in PAGES + ["Message", "Question"]:
        shot = SHOTS / ("%s-%s.png" % (window, language))
        report = smoke(display, quickset, window, inst.env(), language, screenshot=shot)
        assert report["problems"] == [], (window, report["problems"])
        assert shot.stat().st_size > 0
        if window in steps:
            assert report["name"] == "SetupWizard"
            assert report["title"] == STEP_CAPTION[language] % steps[window]
            names = {c["name"] for c in report["controls"]}
            assert {"back", "next", "finish", "cancel"} <= names
        else:
            assert report["name"] == window
