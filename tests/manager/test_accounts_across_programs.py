"""Accounts made on the web pages (lighttpd in front of orvlusercgi) with
forwarding, an automatic reply, hours of use, a mailbox limit and POP3
refused, exported by the web manager, imported by the account manager
(under Xvfb) into another domain and exported again by it: the two user
files say the same of every account (field 4 is the domain each was
exported from), and the files the import writes into each new mailbox are
the web manager's, byte for byte (the password file holds the same password;
its scrambling key comes from the clock). The real orvlrs, orvlds and
orvlpop3s then honour every switch: the forward and the kept copy, the
automatic reply, the hours of use, the limit, and POP3 refused in both
domains."""
import base64
import datetime
import pathlib
import poplib
import subprocess
import sys
import urllib.parse
import urllib.request

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "pylib"))
sys.path.insert(0, str(HERE.parent / "usercgi"))
sys.path.insert(0, str(HERE))
from orvel_fixture import wait_until  # noqa: E402
from gui_harness import GuiProgram  # noqa: E402
from test_manager_accounts import Mail, display, wait_rows  # noqa: E402,F401
from test_manager_mailbox import smtp  # noqa: E402
from test_manager_transfer import choose_file, user_menu_dialog  # noqa: E402
from web_fixture import CGI, LOGINS, WebInstallation, change, start_lighttpd  # noqa: E402

pytestmark = pytest.mark.skipif(not CGI.exists(), reason="the web manager is not built")

FOLDERS = "SOFTWARE\\ORVEL\\ZEB\\Domain\\Folder"
PASSWORDS = {"kim": "Kim-pw-1", "ann": "Ann-pw-2", "lee": "Lee-pw-3"}
# What the import of a user line writes into a mailbox.
LINE_FILES = ("apop.dat", "size.ctl", "$offpop3", "$offimap4")


def unscrambled(data):
    if not data.startswith(b"\xff"):
        return data
    key = data[1]
    return bytes(int(data[i:i + 2], 16) ^ key for i in range(2, len(data), 2))


def user_lines(data):
    """The lines of a user file by account, fields split (either line end)."""
    lines = data.replace(b"\r\n", b"\n").split(b"\n")
    return {line.split(b"\t")[0].decode(): line.split(b"\t") for line in lines if line}


def pop3(mail, address, password):
    client = poplib.POP3("127.0.0.1", mail.pop3_port, timeout=30)
    try:
        client.user(address)
        client.pass_(password)
        count, _ = client.stat()
        return [b"\r\n".join(client.retr(i + 1)[1]) for i in range(count)]
    finally:
        try:
            client.quit()
        except (poplib.error_proto, OSError):
            pass


def web_export(server, domain):
    """The user file of the domain as the administrator downloads it."""
    token = base64.b64encode(("boss:%s" % LOGINS["boss"]).encode()).decode()
    req = urllib.request.Request(server.url("/orvlusercgi/admman/"),
                                 data=urllib.parse.urlencode({"mode": "UFEXPRT", "domname": domain}).encode(),
                                 headers={"Referer": server.url("/"), "Authorization": "Basic " + token})
    with urllib.request.urlopen(req, timeout=30) as r:
        return r.read()


def messages(folder):
    return sorted(p.read_bytes() for p in folder.glob("*.MSG"))


def test_accounts_move_between_programs_and_domains_unchanged(display):
    with WebInstallation() as inst:
        for domain in ("one.test", "two.test"):
            inst.set_value(FOLDERS, domain, domain.split(".")[0])
        mail = Mail(inst, "one.test", DomainNamesAreLocal=["one.test", "two.test"])
        one, two = inst.root / "mail" / "one", inst.root / "mail" / "two"
        now = datetime.datetime.now()
        away = (now.hour + 2) % 24
        web_file = inst.program_folder / "web.txt"

        with start_lighttpd(inst) as server:
            def admin(**fields):
                return change(server, "admman", fields, "boss")

            for user, extra in (("kim", {"boxsize": "1000", "usedpop3": "on", "fullname": "Kim Lee"}),
                                ("ann", {}), ("lee", {"usedimap4": "on"})):
                page = admin(mode="A", group="one.test", id=user, newpass=PASSWORDS[user], auth="on", **extra)
                assert "登録しました。" in page, page
            # kim forwards to ann and keeps a copy; ann answers; lee may be
            # used only two hours from now.
            assert "保存しました。" in admin(mode="F", group="one.test", id="kim", forward="ann@one.test", discard="on")
            assert "保存しました。" in admin(mode="Y", group="one.test", id="ann", autoreply="on", replysubject="Away",
                                   replyfrom="ann@one.test", discard="on")
            hours = {"mode": "E", "group": "one.test", "id": "lee"}
            for day in range(7):
                hours.update({"usetime%d" % day: "on", "usetimefrom%d" % day: "%02d:00" % away,
                              "usetimeto%d" % day: "%02d:29" % away})
            assert "保存しました。" in admin(**hours)
            web_file.write_bytes(web_export(server, "one.test"))
        assert sorted(user_lines(web_file.read_bytes())) == ["ann", "kim", "lee"]

        # The account manager takes the web manager's file into two.test
        # and writes it out again.
        again_file = inst.program_folder / "again.txt"
        with GuiProgram(display, [inst.program_folder / "manager"], inst.env(), name="manager") as gui:
            user_menu_dialog(gui, "two.test", "i", "IMPORT")
            choose_file(gui, "IMPORT", web_file, inst.root / "import.png")
            wait_rows(gui, lambda r: sorted(line[0] for line in r) == ["ann", "kim", "lee"])
            user_menu_dialog(gui, "two.test", "e", "EXPORT")
            choose_file(gui, "EXPORT", again_file, inst.root / "export.png")
            assert wait_until(lambda: again_file.exists() and again_file.stat().st_size > 0, timeout=20)
        assert (pathlib.Path(str(web_file) + "-import.log")).read_bytes() == b""

        web, again = user_lines(web_file.read_bytes()), user_lines(again_file.read_bytes())
        assert again_file.read_bytes().count(b"\r\n") == 3
        for user in PASSWORDS:
            a, b = web[user], again[user]
            assert len(a) == len(b) == 10, (a, b)
            assert unscrambled(a[1]) == unscrambled(b[1]) == PASSWORDS[user].encode()
            assert (a[3], b[3]) == (b"one.test", b"two.test")
            assert a[:1] + a[2:3] + a[4:] == b[:1] + b[2:3] + b[4:], (a, b)
        assert web["kim"][5:] == [b"1", b"1", b"1000", b"1", b"0"]  # POP3 refused
        assert web["lee"][5:] == [b"1", b"1", b"0", b"0", b"1"]     # IMAP4 refused

        for user in PASSWORDS:
            written = {p.name for p in (two / user).iterdir()}
            assert written <= set(LINE_FILES), written
            for name in LINE_FILES:
                assert (one / user / name).exists() == (two / user / name).exists(), (user, name)
                if not (one / user / name).exists():
                    continue
                a, b = (one / user / name).read_bytes(), (two / user / name).read_bytes()
                if name == "apop.dat":
                    assert unscrambled(a) == unscrambled(b) == PASSWORDS[user].encode()
                    assert (one / user / name).stat().st_mode & 0o777 == 0o600
                    assert (two / user / name).stat().st_mode & 0o777 == 0o600
                else:
                    assert a == b, (user, name)

        # The services take every switch as the web pages set it.
        (two / "kim" / "B0000000099.MSG").write_bytes(b"x" * 5000)  # over kim@two.test's limit
        with inst.start("orvlrs", ports=[mail.smtp_port]), inst.start("orvlds"), \
                inst.start("orvlpop3s", ports=[mail.pop3_port]):
            mail.send("kim@one.test", "forwarded-and-kept")
            assert wait_until(lambda: any(b"forwarded-and-kept" in m for m in messages(one / "ann")), timeout=60)
            assert wait_until(lambda: any(b"forwarded-and-kept" in m for m in messages(one / "kim")), timeout=60)
            # ann's automatic reply goes back to the sender, here a local one.
            before = messages(two / "lee")
            r = subprocess.run(
                ["swaks", "--server", "127.0.0.1:%d" % mail.smtp_port, "--from", "lee@two.test",
                 "--to", "ann@one.test", "--header", "Subject: question", "--timeout", "20"],
                capture_output=True, timeout=60)
            assert r.returncode == 0, r.stdout
            assert wait_until(lambda: any(b"Away" in m for m in messages(two / "lee")
                                          if m not in before), timeout=60)
            # lee is outside his hours: the receiver refuses him as a
            # sender, and POP3 refuses his login.
            mail_reply, _ = smtp(mail, "lee@one.test", "ann@one.test")
            assert mail_reply.startswith("550 "), mail_reply
            with pytest.raises(poplib.error_proto):
                pop3(mail, "lee@one.test", PASSWORDS["lee"])
            # kim@two.test is over the imported limit.
            over = smtp(mail, "sender@remote.test", "kim@two.test")[1]
            assert over.startswith("450 ") and "box is full" in over, over
            assert smtp(mail, "sender@remote.test", "ann@two.test")[1].startswith("250 ")
            # POP3 refused in both domains; ann's login works in both.
            for address in ("kim@one.test", "kim@two.test"):
                with pytest.raises(poplib.error_proto) as refused:
                    pop3(mail, address, PASSWORDS["kim"])
                assert str(refused.value).startswith("b'-ERR"), refused.value
            assert any(b"forwarded-and-kept" in m for m in pop3(mail, "ann@one.test", PASSWORDS["ann"]))
            assert pop3(mail, "ann@two.test", PASSWORDS["ann"]) == []
