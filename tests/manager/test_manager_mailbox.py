"""The account manager's mailbox commands under Xvfb, clicked with xdotool
on an own account database, with the real services around it: the mail
control dialog writes zeb.ctl byte for byte as the golden files (and
orvlds forwards by it), a subject holding a line end is refused; hours of
use that leave out the present hour make orvlrs refuse the account; the
sender permit is made from its template and opened in $EDITOR, whose rule
orvlrs then applies. Screenshots of the dialogs in English and Japanese
stay in the build folder's test-output."""
import base64
import datetime
import os
import pathlib
import subprocess
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "pylib"))
from orvel_fixture import Installation, wait_until  # noqa: E402
from gui_harness import GuiProgram, smoke  # noqa: E402
from test_manager_accounts import (DOMAIN, SHOTS, Mail, display, open_users,  # noqa: E402,F401
                                   select_row, wait_rows)

GOLDEN_PAIR = pathlib.Path(__file__).resolve().parents[1] / "common" / "golden" / "mailbox_control.ref"
USERS = ("taro", "hanako", "jiro")


def golden_control(case):
    """The zeb.ctl the writer makes for a case of the format's golden pair
    (its "| " lines, CR LF)."""
    out, inside = [], False
    for line in GOLDEN_PAIR.read_text().splitlines():
        if line.startswith("== "):
            inside = line[3:] == case
        elif inside and line.startswith("| "):
            out.append(line[2:] + "\r\n")
    assert out, case
    return "".join(out).encode()


def account_line(name):
    text = base64.b64encode("\t".join([name, "pw-" + name, "", "", ""]).encode())
    return text.ljust(254, b" ") + b"\r\n"


@pytest.fixture
def mail():
    with Installation(prefix="ormm-") as inst:
        m = Mail(inst)
        inst.program_file(DOMAIN + ".idx", b"".join(account_line(u) for u in USERS))
        yield m


def start(display, mail, **env):
    run_env = dict(mail.inst.env(), **env)
    return GuiProgram(display, [mail.inst.program_folder / "manager"], run_env, name="manager")


def command(gui, user, downs):
    """The list's context menu on the user's line: the item `downs` lines
    down (Explore, Mail Control, Mail Filter, Use Time, Sender permit)."""
    select_row(gui, user)
    w = gui.window("ManagerFrame")
    row = next(r for r in w.control("list")["rows"] if r["texts"][0] == user)
    x, y, _, height = row["rect"]
    gui.display.xdotool("mousemove", x + 20, y + height // 2, "click", "3")
    gui._settle()
    gui.display.xdotool("key", *(["Down"] * downs), "Return")


def paste_into(gui, window, control, text):
    """Replaces a field's text by pasting it (typing cannot give a line end)."""
    clip = subprocess.Popen(["xclip", "-selection", "clipboard", "-loops", "0"],
                            stdin=subprocess.PIPE, env=gui.display.env(),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    clip.stdin.write(text.encode())
    clip.stdin.close()
    try:
        gui.click(window, control)
        gui.display.xdotool("key", "--clearmodifiers", "ctrl+a", "ctrl+v")
        gui._settle()
    finally:
        clip.kill()
        clip.wait()
    return gui.window(window).control(control)["value"]


def smtp(mail, sender, recipient):
    """The server's replies to MAIL and RCPT (RCPT's is None when MAIL was
    refused)."""
    r = subprocess.run(["swaks", "--server", "127.0.0.1:%d" % mail.smtp_port, "--ehlo",
                        "client.test", "--from", sender, "--to", recipient,
                        "--quit-after", "RCPT", "--timeout", "20"],
                       capture_output=True, timeout=60)
    replies = {}
    command = None
    for line in r.stdout.decode(errors="replace").splitlines():
        if line[:3] == " ->":
            command = line[4:].split(":")[0].split(" ")[0].upper()
        elif line[:3] in ("<- ", "<~ ", "<**") and command in ("MAIL", "RCPT"):
            replies.setdefault(command, line[4:])
    return replies.get("MAIL"), replies.get("RCPT")


def test_mail_control_writes_the_golden_files(display, mail):
    box = mail.mailbox("taro")
    with start(display, mail) as gui:
        open_users(gui)
        wait_rows(gui, lambda r: len(r) == 3)
        command(gui, "taro", 2)
        d = gui.wait_window("MailboxControl")
        assert d.control("enabled")["value"] is False
        assert d.control("keep_copy")["value"] is True
        gui.click("MailboxControl", "enabled")
        gui.type_into("MailboxControl", "forward_address", "hanako@%s" % DOMAIN)
        gui.click("MailboxControl", "report_2")
        gui.click("MailboxControl", "discard_attached")
        gui.click("MailboxControl", "limit_size")
        gui.type_into("MailboxControl", "size", "5000")
        gui.screenshot(SHOTS / "mail-control-forward.png", "MailboxControl")
        gui.click("MailboxControl", "ok")
        gui.wait_gone("MailboxControl")
        assert (box / "zeb.ctl").read_bytes() == golden_control("forward")
        wait_rows(gui, lambda r: next(line for line in r if line[0] == "taro")[4] == "forward")

        # The reply; a pasted subject with a line end is refused first.
        command(gui, "taro", 2)
        d = gui.wait_window("MailboxControl")
        assert d.control("forward_address")["value"] == "hanako@%s" % DOMAIN
        gui.click("MailboxControl", "mode_1")
        gui.type_into("MailboxControl", "reply_from", "taro@%s" % DOMAIN)
        assert "\n" in paste_into(gui, "MailboxControl", "subject", "Away\nBcc: x@evil.test")
        gui.click("MailboxControl", "ok")
        gui.answer("Message", "ok", "A line end can not be used here.")
        assert gui.window("MailboxControl") is not None
        assert (box / "zeb.ctl").read_bytes() == golden_control("forward")
        gui.type_into("MailboxControl", "subject", "Away until Monday")
        for check in ("attach_received", "delete_header", "record_addresses", "no_second_reply",
                      "keep_copy"):
            gui.click("MailboxControl", check)
        gui.type_into("MailboxControl", "module", '"sluice.so" -x')
        gui.screenshot(SHOTS / "mail-control-reply.png", "MailboxControl")
        gui.click("MailboxControl", "ok")
        gui.wait_gone("MailboxControl")
    assert (box / "zeb.ctl").read_bytes() == golden_control("reply")

    # The forward file means to orvlds what the dialog said: a message to
    # taro is forwarded to hanako (through the SMTP client, which finds no
    # route for the test domain here) and taro keeps a copy.
    (box / "zeb.ctl").write_bytes(golden_control("forward"))
    with mail.inst.start("orvlrs", ports=[mail.smtp_port]) as rx, mail.inst.start("orvlds") as ds:
        mail.send("taro@%s" % DOMAIN, "forwarded-by-zeb-ctl")
        assert wait_until(lambda: any(box.glob("*.[Mm][Ss][Gg]")), timeout=30), rx.output()
        assert wait_until(lambda: "hanako@%s" % DOMAIN in ds.output(), timeout=30), ds.output()


def test_hours_of_use_and_sender_permit_reach_the_receiver(display, mail, tmp_path):
    editor = tmp_path / "editor.sh"
    editor.write_text('#!/bin/sh\ngrep -q "^hanako@" "$1" || '
                      'printf "hanako@%s,-1\\r\\n*\\r\\n" >> "$1"\n' % DOMAIN)
    editor.chmod(0o755)
    now = datetime.datetime.now()
    day = ("sun", "mon", "tue", "wed", "thu", "fri", "sat")[(now.weekday() + 1) % 7]
    hour = (now.hour + 2) % 24
    with start(display, mail, EDITOR=str(editor), VISUAL="") as gui:
        open_users(gui)
        wait_rows(gui, lambda r: len(r) == 3)
        # Hours of use: today, a half hour two hours away.
        command(gui, "taro", 4)
        gui.wait_window("UseTime")
        gui.click("UseTime", "use_limitation")
        gui.click("UseTime", day)
        gui.type_into("UseTime", day + "_start", "%02d:00" % hour)
        gui.type_into("UseTime", day + "_end", "%02d:29" % hour)
        gui.click("UseTime", "ok")
        gui.wait_gone("UseTime")
        # Sender permit, twice: the template only when missing.
        command(gui, "jiro", 5)
        permit = mail.mailbox("jiro") / "sender.dat"
        assert wait_until(lambda: permit.exists() and b"hanako@" in permit.read_bytes(), timeout=20)
        first = permit.read_bytes()
        command(gui, "jiro", 5)
        gui._settle()
    assert first.startswith(b"'------------------------------------------------------------------\r\n"
                            b"'It enters the sender")
    assert first.endswith(("hanako@%s,-1\r\n*\r\n" % DOMAIN).encode())
    assert wait_until(lambda: permit.read_bytes() == first, timeout=5)
    assert (mail.mailbox("taro") / "usetime.dat").read_text() == \
        "%s,%02d:00-%02d:29" % (day.capitalize(), hour, hour)

    with mail.inst.start("orvlrs", ports=[mail.smtp_port]) as rx:
        # taro is outside his hours (the receiver limits an account's hours
        # when it sends); hanako is not limited.
        mail_reply, _ = smtp(mail, "taro@%s" % DOMAIN, "hanako@%s" % DOMAIN)
        assert mail_reply.startswith("550 "), (mail_reply, rx.output())
        assert smtp(mail, "hanako@%s" % DOMAIN, "taro@%s" % DOMAIN)[1].startswith("250 ")
        # jiro's sender.dat refuses hanako as a destination, not taro.
        _, refused = smtp(mail, "jiro@%s" % DOMAIN, "hanako@%s" % DOMAIN)
        assert refused.startswith("550 ") and "approval filter" in refused, refused
        assert smtp(mail, "jiro@%s" % DOMAIN, "taro@%s" % DOMAIN)[1].startswith("250 ")


@pytest.mark.parametrize("language", ["en", "ja"])
def test_mailbox_dialogs_open_without_layout_faults(display, mail, language):
    titles = {"MailboxControl": {"en": "Mail Control(ZEB.CTL)", "ja": "メール制御(ZEB.CTL)"},
              "UseTime": {"en": "Use Time", "ja": "使用時間"}}
    for window, title in titles.items():
        shot = SHOTS / ("%s-%s.png" % (window, language))
        report = smoke(display, mail.inst.program_folder / "manager", window, mail.inst.env(),
                       language, screenshot=shot)
        assert report["problems"] == [], (window, report["problems"])
        assert report["title"] == title[language]
