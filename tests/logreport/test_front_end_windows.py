"""tallyrawin under Xvfb, clicked and typed into with xdotool: Analyzes
writes Tallyrawin.html in the program folder and hands it to the browser
(English and Japanese, screenshots kept in the build folder's test-output);
Sender entry with Enable leaves exactly one marked block in the crontab of
the account running the front end (a throw-away one), and saving without
Enable removes it; Send test mails the report through the project's own
receiver to a local account; every window opens without layout faults."""
import datetime
import email
import email.policy
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[0] / "pylib"))
from gui_harness import OUTPUT, Display, GuiProgram, smoke  # noqa: E402
from orvel_fixture import Installation, wait_until  # noqa: E402
from report_fixtures import (ALICE_PASSWORD, BUILD, DOMAIN, crontab_of, cron_user, demo,  # noqa: E402,F401
                             demo_messages, program_folder, user_folder)

FRONT_END = BUILD / "logreport" / "tallyrawin"
SHOTS = OUTPUT / "logreport"
pytestmark = pytest.mark.skipif(not FRONT_END.exists(), reason="tallyrawin not built")

START_TEXT = {
    "en": "Enters in the \"Log lists\" and the date. After, push \"Analyzes\".",
    "ja": "解析したいログ及び日付を設定して「解析する」を押してください。",
}
HTML_DONE = {"en": "Dispaly result to HTML....", "ja": "結果をブラウザに表示します。...."}
# The log each run analyzes and the title its report shows. The Japanese run
# keeps the preset log: typing Japanese through xdotool is not reliable.
ANALYZED = {"en": ("POP3 log", "POP3"), "ja": (None, "SMTP受信")}


@pytest.fixture(scope="module")
def display():
    with Display() as d:
        yield d


def install_front_end(folder, bin_folder=BUILD / "logreport", copy=False):
    """The front end in its program folder with the report programs beside
    it. It takes its folder from its own path, so it is a copy (or a hard
    link), never a symbolic link."""
    program_folder(folder, bin_folder, copy=copy)
    front = folder / "tallyrawin"
    try:
        if copy:
            raise OSError
        os.link(FRONT_END, front)
    except OSError:
        shutil.copy2(FRONT_END, front)
    return front


def viewer_stand_ins(folder):
    """xdg-open and the editor replaced by a program that notes what it was
    asked to open, so that no browser starts on the test display."""
    folder.mkdir()
    opened = folder / "opened.txt"
    for name in ("xdg-open", "editor"):
        script = folder / name
        script.write_text("#!/bin/sh\necho \"%s $*\" >> %s\n" % (name, opened))
        script.chmod(0o755)
    return opened


def notes(opened):
    return opened.read_text().splitlines() if opened.exists() else []


@pytest.fixture
def installation(tmp_path):
    """An installation whose spool holds today's POP3 and SMTP received
    logs, with clients at 192.0.2.7 (twice) and 192.0.2.9."""
    with Installation(prefix="ortw-") as inst:
        inst.set_settings("MailSpoolDir", str(inst.spool) + "/")
        inst.write_settings(services=())
        today = datetime.date.today()
        stamp = today.strftime("%d/%b/%Y")
        clients = ((7, "alice"), (7, "alice"), (9, "bob"))
        lines = {
            "pop3log": ["%s from 192.0.2.%d USER %s [%s:10:2%d:45] \n" % (user, n, user, stamp, n)
                        for n, user in clients],
            "inlog": ["<B000000000%d@host> [%s:10:2%d:45] 192.0.2.%d client.test %s@x.test b@example.test\n"
                      % (i, stamp, n, n, user) for i, (n, user) in enumerate(clients)],
        }
        for folder, text in lines.items():
            log = inst.spool / folder / (today.strftime("%y%m%d") + ".log")
            log.parent.mkdir(parents=True)
            log.write_text("".join(text))
        yield inst


@pytest.mark.parametrize("language", ["en", "ja"])
def test_analyzes_writes_the_report_and_opens_it(display, installation, tmp_path, language):
    front = install_front_end(installation.program_folder)
    opened = viewer_stand_ins(tmp_path / "viewers")
    env = installation.env(PATH="%s:%s" % (tmp_path / "viewers", os.environ["PATH"]),
                           VISUAL=str(tmp_path / "viewers" / "editor"))
    folder = installation.program_folder
    with GuiProgram(display, [front], env, language=language, name="tallyrawin") as gui:
        w = gui.wait_window("Tallyrawin")
        assert w.title == "tallyrawin"
        assert w.control("status")["label"] == START_TEXT[language]
        today = datetime.date.today()
        assert [w.control(n)["value"] for n in ("from_year", "from_month", "from_day", "to_year",
                                                "to_month", "to_day", "percent")] == \
            [str(today.year), str(today.month), str(today.day)] * 2 + ["80"]
        assert len(w.control("log_name")["items"]) == 9
        assert w.control("log_name")["value"] == ("SMTP Recived log" if language == "en" else "SMTP受信ログ")

        if language == "en":
            # A year outside its limits is refused with the dialog's message.
            gui.type_into("Tallyrawin", "from_year", "1999")
            gui.click("Tallyrawin", "analyzes")
            gui.answer("Message", "ok", "Please enter an integer between 2000 and 2999.")
            assert not (folder / "Tallyrawin.html").exists()
            gui.type_into("Tallyrawin", "from_year", str(today.year))

        log_name, title = ANALYZED[language]
        if log_name:
            gui.type_into("Tallyrawin", "log_name", log_name)
        gui.click("Tallyrawin", "mode_1")
        gui.click("Tallyrawin", "analyzes")
        w = gui.wait_window("Tallyrawin", condition=lambda w: w.control("progress")["value"] == 100)
        assert w.control("status")["label"] == HTML_DONE[language]
        gui.screenshot(SHOTS / ("analysis-%s.png" % language), "Tallyrawin")

        report = folder / "Tallyrawin.html"
        html = report.read_bytes().decode("cp932")
        assert "<CAPTION>%s " % title in html
        assert "192.0.2.7" in html and "192.0.2.9" in html
        assert (folder / "line.gif").exists()
        # The viewers start on their own: their notes arrive when they run.
        assert wait_until(lambda: len(notes(opened)) == 1, timeout=10)
        assert notes(opened) == ["xdg-open file://%s" % report]

        # The text form opens the work file in the editor.
        gui.click("Tallyrawin", "form_1")
        report.unlink()
        gui.click("Tallyrawin", "analyzes")
        gui.wait_window("Tallyrawin", condition=lambda w: w.control("status")["label"] != HTML_DONE[language])
        assert wait_until(lambda: len(notes(opened)) == 2, timeout=10)
        assert notes(opened)[1] == "editor %s" % (folder / "Tallyra.txt")
        assert report.exists()

        gui.click("Tallyrawin", "about")
        about = gui.wait_window("About")
        assert about.control("version")["label"] == "Orvel Tallyrawin (1.00)"
        gui.click("About", "ok")
        gui.wait_gone("About")
        gui.click("Tallyrawin", "close")
        assert gui.wait_end() == 0


# A plain window manager: it frames the windows and shows a minimised one as
# the icon the window gave it, on the desktop.
WINDOW_MANAGER_CONFIG = "".join('%s "fixed"\n' % font for font in (
    "TitleFont", "ResizeFont", "MenuFont", "IconFont", "IconManagerFont")) + "RandomPlacement\n"


def xprop(display, window, *names):
    return subprocess.run(["xprop", "-id", window, *names], env=display.env(), capture_output=True,
                          text=True, timeout=30).stdout


def test_main_window_gives_its_icons_and_minimises_to_one(installation, tmp_path):
    front = install_front_end(installation.program_folder)
    config = tmp_path / "ctwmrc"
    config.write_text(WINDOW_MANAGER_CONFIG)
    # A display of its own, since the window manager takes every window on it.
    with Display(width=800, height=600) as display:
        manager = subprocess.Popen(["ctwm", "--display", display.name, "-f", str(config), "-W", "-n"],
                                   env=dict(os.environ, LANG="C", LC_ALL="C"),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            with GuiProgram(display, [front], installation.env(), name="tallyrawin") as gui:
                gui.wait_window("Tallyrawin")
                found = subprocess.run(["xdotool", "search", "--name", "^tallyrawin$"], env=display.env(),
                                       capture_output=True, text=True, timeout=30).stdout.split()
                window = next(w for w in found if "Icon (" in xprop(display, w, "_NET_WM_ICON"))
                # Every size a title bar, a task list or an icon may take.
                sizes = re.findall(r"Icon \((\d+) x (\d+)\)", xprop(display, window, "_NET_WM_ICON"))
                assert sizes == [("16", "16"), ("32", "32"), ("48", "48")]
                assert "bitmap id # to use for icon" in xprop(display, window, "WM_HINTS")
                gui.screenshot(SHOTS / "tallyrawin-framed.png")

                display.xdotool("windowminimize", "--sync", window)
                assert wait_until(lambda: "Iconic" in xprop(display, window, "WM_STATE"), timeout=10)
                shot = display.screenshot(SHOTS / "tallyrawin-minimised.png")
                colours = subprocess.run(["convert", str(shot), "-format", "%c", "histogram:info:-"],
                                         capture_output=True, text=True, check=True).stdout
                # The icon on the desktop is the program's own: its bars show.
                for bar in ("#3A6FD8", "#3CA55C", "#E8892B"):
                    assert bar in colours, bar
        finally:
            manager.kill()
            manager.wait()


def test_sender_entry_keeps_one_marked_crontab_block(display, cron_user, user_folder):
    folder = user_folder / "prog"
    front = install_front_end(folder, copy=True)
    shutil.chown(folder, cron_user)
    others = "MAILTO=\"\"\n30 2 * * * /bin/true\n"
    subprocess.run(["crontab", "-u", cron_user, "-"], input=others, text=True, check=True)
    own_crontab = crontab_of()
    env = dict(os.environ, ORVEL_ROOT=str(user_folder / "root"))
    script = "/bin/sh '%s/maillog.bat' >/dev/null" % folder

    with GuiProgram(display, [front], env, name="tallyrawin", user=cron_user) as gui:
        for _ in range(2):
            gui.click("Tallyrawin", "sender_entry")
            if not gui.wait_window("SenderEntry").control("enable")["value"]:
                gui.click("SenderEntry", "enable")
            gui.type_into("SenderEntry", "start_time", "6")
            gui.type_into("SenderEntry", "to", "admin@example.test")
            w = gui.wait_window("SenderEntry")
            for log in ("log_1", "log_5"):
                if not w.control(log)["value"]:
                    gui.click("SenderEntry", log)
            gui.click("SenderEntry", "ok")
            gui.wait_gone("SenderEntry")
            table = crontab_of(cron_user)
            assert table.startswith(others), table
            assert table.count("# orvel tallyra job 1:") == 1
            assert table.count("# orvel tallyra job end") == 1
            assert "0 6 * * * " + script in table
            assert (folder / "sendmail.ini").read_text().endswith("scheduleno=1\n")

        # Send test, then Cancel: the job stays registered, and so does its
        # number in sendmail.ini (without it nothing could remove the job).
        gui.click("Tallyrawin", "sender_entry")
        gui.wait_window("SenderEntry")
        gui.click("SenderEntry", "send_test")
        gui.answer("Message", "ok")  # no mail server answers here
        gui.click("SenderEntry", "cancel")
        gui.wait_gone("SenderEntry")
        assert (folder / "sendmail.ini").read_text().endswith("scheduleno=1\n")
        assert crontab_of(cron_user).count("# orvel tallyra job 1:") == 1

        # The stored job ticks Enable; saving without it removes the block.
        gui.click("Tallyrawin", "sender_entry")
        w = gui.wait_window("SenderEntry")
        assert w.control("enable")["value"] is True
        assert w.control("start_time")["value"] == "6"
        gui.click("SenderEntry", "enable")
        gui.click("SenderEntry", "ok")
        gui.wait_gone("SenderEntry")
        assert crontab_of(cron_user) == others
        assert "scheduleno" not in (folder / "sendmail.ini").read_text()
        text = (folder / "maillog.bat").read_text()
        assert text.count("tallysend") == 2 and "'-subject=POP3 log'" in text
        gui.click("Tallyrawin", "close")
        assert gui.wait_end() == 0
    # Only the throw-away account's crontab changed.
    assert crontab_of() == own_crontab


def test_send_test_mails_the_report_from_the_dialog(display, demo, tmp_path):
    folder = tmp_path / "prog"
    front = install_front_end(folder, demo.bin)
    # The receiver's certificate is the demo's own.
    (folder / "sendmail.ini").write_text("cafile=%s\n" % (demo.root / "tls" / "cert.pem"))
    before = len(demo_messages(demo))
    with GuiProgram(display, [front], demo.env(), language="ja", name="tallyrawin") as gui:
        gui.click("Tallyrawin", "sender_entry")
        gui.wait_window("SenderEntry")
        for field, value in (("smtp_server", "localhost"), ("port", str(demo.smtp_port)),
                             ("from", "alice@" + DOMAIN), ("to", "demo@" + DOMAIN),
                             ("auth_id", "alice")):
            gui.type_into("SenderEntry", field, value)
        gui.click("SenderEntry", "auth_pass")
        display.xdotool("type", "--delay", "5", ALICE_PASSWORD)
        assert gui.wait_window("SenderEntry").control("auth_pass")["value"] == "*" * len(ALICE_PASSWORD)
        for check in ("ssl", "esmtp", "log_5"):
            gui.click("SenderEntry", check)
        gui.screenshot(SHOTS / "sender-entry-ja.png", "SenderEntry")
        gui.click("SenderEntry", "send_test")
        assert demo.wait_mailbox("demo", before + 1)
        # Cancel keeps what Send test wrote.
        gui.click("SenderEntry", "cancel")
        gui.wait_gone("SenderEntry")
        assert gui.window("Message") is None
        gui.click("Tallyrawin", "close")
        assert gui.wait_end() == 0

    message = email.message_from_bytes(demo_messages(demo)[-1], policy=email.policy.default)
    assert str(message["Subject"]) == "POP3受信者ログ"
    attachments = list(message.iter_attachments())
    assert [a.get_filename() for a in attachments] == ["Tallyrawin.txt"]
    assert "POP3受信者".encode("cp932") in attachments[0].get_payload(decode=True)
    ini = (folder / "sendmail.ini").read_text()
    assert "charset=iso-2022-jp\n" in ini and "authpass=%s\n" % ALICE_PASSWORD in ini
    assert (folder / "sendmail.ini").stat().st_mode & 0o777 == 0o600


@pytest.mark.parametrize("language", ["en", "ja"])
def test_every_window_opens_without_layout_faults(display, tmp_path, language):
    with Installation(prefix="ortw-") as inst:
        front = install_front_end(inst.program_folder)
        for window in ("Tallyrawin", "SenderEntry", "About", "Message"):
            shot = SHOTS / ("%s-%s.png" % (window, language))
            report = smoke(display, front, window, inst.env(), language, screenshot=shot)
            assert report["name"] == window
            assert report["problems"] == [], (window, report["problems"])
