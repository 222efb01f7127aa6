"""The mailing dialog's steps with the real programs: Send test mails the
report through the project's own receiver (STARTTLS, SMTP AUTH, the
server's certificate checked against the CA file of sendmail.ini) to a
local account, read back with poplib; OK with Enable keeps exactly one
marked block in the user's crontab (a throw-away account's), and OK without
Enable removes it; the launcher starts the front end from its own folder."""
import email
import email.policy
import os
import pathlib
import re
import shutil
import subprocess
import time

from report_fixtures import (ALICE_PASSWORD, BUILD, DOMAIN, crontab_of, cron_user, demo,  # noqa: F401
                             demo_messages, program_folder, user_folder)

DRIVER = BUILD / "tests" / "logreport" / "sender_entry_driver"


def driver(folder, *args, env=None, user=None, program=DRIVER):
    command = [str(program), str(folder), *args]
    if user:
        command = ["runuser", "-u", user, "--"] + command
    return subprocess.run(command, env=env, capture_output=True, text=True, timeout=120)


def send_test(demo, folder, cafile):
    (folder / "sendmail.ini").write_text("cafile=%s\n" % cafile)
    env = demo.env(LANG="ja_JP.UTF-8", LC_ALL="", LC_MESSAGES="")
    return driver(folder, "send-test", "smtpserver=localhost", "port=%d" % demo.smtp_port, "ssl=1", "esmtp=1",
                  "authid=alice", "authpass=" + ALICE_PASSWORD, "from=alice@" + DOMAIN, "name=集計 係",
                  "to=demo@" + DOMAIN, "log5=1", env=env)


def test_send_test_mails_the_report_through_our_receiver(demo, tmp_path):
    folder = program_folder(tmp_path / "prog", demo.bin)
    before = len(demo_messages(demo))
    r = send_test(demo, folder, demo.root / "tls" / "cert.pem")
    assert r.returncode == 0, r.stdout + r.stderr
    assert demo.wait_mailbox("demo", before + 1)
    messages = demo_messages(demo)
    assert len(messages) == before + 1
    raw = messages[-1]
    message = email.message_from_bytes(raw, policy=email.policy.default)

    # The subject, in ISO-2022-JP, decodes to the log's name.
    assert raw.count(b"\r\nSubject: =?ISO-2022-JP?B?") == 1
    assert str(message["Subject"]) == "POP3受信者ログ"
    assert message["From"].addresses[0].display_name == "集計 係"
    # It came over TLS with SMTP AUTH.
    assert b"(version=TLS" in raw
    assert any(re.search(r", AUTH-[A-Z0-9-]+:alice \[success\],", line) for line in demo.log_lines("acceptlog"))
    # The text part and the report as its attachment.
    body = message.get_body(preferencelist=("plain",))
    assert body.get_content().strip() == "ログが添付されています。"
    attachments = list(message.iter_attachments())
    assert [a.get_filename() for a in attachments] == ["Tallyrawin.txt"]
    report = (folder / "Tallyrawin.txt").read_bytes()
    assert attachments[0].get_payload(decode=True) == report.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
    assert "POP3受信者".encode("cp932") in report
    # The settings file holds the password: its owner alone reads it.
    assert (folder / "sendmail.ini").stat().st_mode & 0o777 == 0o600


def test_send_test_refuses_a_server_its_ca_does_not_vouch_for(demo, tmp_path):
    other = tmp_path / "other"
    other.mkdir()
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=localhost", "-keyout", str(other / "key.pem"), "-out", str(other / "cert.pem")],
                   check=True, capture_output=True)
    folder = program_folder(tmp_path / "prog", demo.bin)
    before = len(demo_messages(demo))
    r = send_test(demo, folder, other / "cert.pem")
    assert r.returncode != 0
    time.sleep(1)
    assert len(demo_messages(demo)) == before


def test_enable_keeps_one_marked_block_and_saving_without_it_removes_it(cron_user, user_folder):
    folder = program_folder(user_folder / "prog", BUILD / "logreport", copy=True)
    own_driver = shutil.copy(DRIVER, user_folder / "driver")
    shutil.chown(folder, cron_user)
    others = "MAILTO=\"\"\n30 2 * * * /bin/true\n"
    subprocess.run(["crontab", "-u", cron_user, "-"], input=others, text=True, check=True)
    env = dict(os.environ, LANG="C")
    settings = ["to=admin@example.test", "starttime=6", "log1=1", "log5=1"]
    script = "/bin/sh '%s/maillog.bat' >/dev/null" % folder

    for _ in range(2):
        r = driver(folder, "save", "--enable", *settings, env=env, user=cron_user, program=own_driver)
        assert r.returncode == 0, r.stderr
        assert r.stdout.strip() == "1"
        table = crontab_of(cron_user)
        assert table.startswith(others), table
        assert table.count("# orvel tallyra job 1:") == 1 and table.count("# orvel tallyra job end") == 1
        assert "0 6 * * * " + script in table
        assert (folder / "result.txt").read_text() == "Added a new job with job ID = 1\n"
        ini = (folder / "sendmail.ini").read_text()
        assert ini.endswith("scheduleno=1\n") and "charset=ascii\n" in ini

    r = driver(folder, "save", *settings, env=env, user=cron_user, program=own_driver)
    assert r.returncode == 0, r.stderr
    assert crontab_of(cron_user) == others
    assert "scheduleno" not in (folder / "sendmail.ini").read_text()
    script_text = (folder / "maillog.bat").read_text()
    assert script_text.count("tallysend") == 2 and "'-subject=POP3 log'" in script_text


def test_launcher_starts_the_front_end_of_its_own_folder(tmp_path):
    launcher = BUILD / "logreport" / "tallyboot"
    folder = tmp_path / "installed"
    folder.mkdir()
    shutil.copy(launcher, folder / "tallyboot")
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    # Without the front end beside it the launcher says so.
    r = subprocess.run([str(folder / "tallyboot")], cwd=str(elsewhere), capture_output=True, text=True, timeout=30)
    assert r.returncode == 1 and "tallyrawin" in r.stderr

    marker = tmp_path / "started"
    front = folder / "tallyrawin"
    front.write_text("#!/bin/sh\nsleep 1\necho \"$0 $(pwd)\" > %s\n" % marker)
    front.chmod(0o755)
    started = time.monotonic()
    r = subprocess.run([str(folder / "tallyboot")], cwd=str(elsewhere), capture_output=True, timeout=30)
    # It ends at once, before the front end has done anything.
    assert r.returncode == 0 and time.monotonic() - started < 1.0
    assert not marker.exists()
    deadline = time.monotonic() + 10
    while not marker.exists() and time.monotonic() < deadline:
        time.sleep(0.05)
    assert marker.read_text().split() == [str(front), str(elsewhere)]
