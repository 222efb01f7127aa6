"""tallyra over a spool that the real services filled: a demo installation
from scripts/quickstart, mail sent with swaks and smtplib (STARTTLS, SMTP
AUTH, a failed AUTH, a sender "../x@outside.test", the null sender) through
orvlrs and delivered by orvlds, mailboxes read with poplib from orvlpop3s
(also with a lower-case "user" and hostile user names), plus an imap4log day
and quarantined messages written in the forms the analyzer reads. For each
log type and counting mode the work file must equal the golden file; in the
HTML report every key stays escaped text, and no run creates a file anywhere
but its own work file and report."""
import base64
import datetime
import os
import pathlib
import poplib
import re
import smtplib
import socket
import ssl
import subprocess
import sys
import time

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[0] / "integration"))
from road import DOMAIN, DemoInstallation, missing_programs  # noqa: E402

REQUIRED = ("ORVLRS", "ORVLDS", "ORVLPOP3S")
pytestmark = pytest.mark.skipif(bool(missing_programs(*REQUIRED)),
                                reason="service programs not built: %s" % missing_programs(*REQUIRED))

GOLDEN = HERE / "golden" / "spool_counts.txt"
HOSTILE = "<img src=x onerror=alert(1)>"
ALICE_PASSWORD = "alice-pw-3K8"
# Types whose lines the real services wrote: their time slots depend on
# when the test ran, so the golden file shows each Time list as one sum.
REAL_LOGS = {1, 2, 3, 4, 5, 7}


def today():
    return datetime.date.today()


def tls_context(demo):
    return ssl.create_default_context(cafile=str(demo.root / "tls" / "cert.pem"))


def smtp_session(demo, sender, recipients, login=None):
    client = smtplib.SMTP("localhost", demo.smtp_port, timeout=30)
    try:
        client.ehlo("client.test")
        if login:
            client.starttls(context=tls_context(demo))
            client.ehlo("client.test")
            token = base64.b64encode(("\0%s\0%s" % login).encode()).decode()
            if client.docmd("AUTH", "PLAIN " + token)[0] != 235:
                return
        client.sendmail(sender, recipients, b"Subject: spool\r\n\r\nbody\r\n")
    finally:
        client.quit()


def pop3_commands(demo, commands):
    with socket.create_connection(("127.0.0.1", demo.pop3_port), timeout=30) as s:
        reader = s.makefile("rb")
        reader.readline()
        for command in commands:
            s.sendall(command.encode() + b"\r\n")
            reader.readline()


def wait_for(predicate, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.1)
    return False


def write_imap4log(spool, day):
    """An imap4log day in the IMAP4 server's line form (that server is not
    built yet), with an IPv6 client and keys a client chose."""
    stamp = day.strftime("%d/%b/%Y")
    lines = [
        "[%s:10:23:45] hanako from 192.0.2.7 LOGIN hanako OK" % stamp,
        "[%s:10:24:00] hanako from 192.0.2.7 SELECT INBOX OK" % stamp,
        "[%s:10:31:02] taro from 2001:db8::5 AUTHENTICATE PLAIN OK" % stamp,
        "[%s:11:02:10] ../x from 2001:db8::5 login ../x NO" % stamp,
        "[%s:11:05:10] %s from ::ffff:192.0.2.9 LOGIN x NO" % (stamp, HOSTILE),
    ]
    folder = spool / "imap4log"
    folder.mkdir(exist_ok=True)
    (folder / (day.strftime("%y%m%d") + ".log")).write_text("\n".join(lines) + "\n")


def write_quarantine(spool, day):
    """Quarantined messages in the quarantine folder's form: envelope and
    message file, extensions in either case."""
    folder = spool / "viruslog"
    folder.mkdir(exist_ok=True)
    when = datetime.datetime.combine(day, datetime.time(9, 5)).timestamp()
    files = {
        "B0000000101.rcp": "Message-ID: <B0000000101@localhost.demo.test>\r\nReturn-path: ../x@outside.test\r\n"
                           "Recipient: alice@demo.test\r\n\r\nStopped by the filter \"Eicar/Test\".\r\n",
        "B0000000101.msg": "Received: from [10.9.9.9] (unverified [2001:db8::9]) by localhost.demo.test\r\n",
        "B0000000102.RCP": "Message-ID: <B0000000102@localhost.demo.test>\r\nReturn-path: \r\n"
                           "Recipient: %s@demo.test\r\n\r\nfilter \"%s\"\r\n" % (HOSTILE, HOSTILE),
        "B0000000102.MSG": "Received: from client (unverified [192.0.2.44]) by localhost.demo.test\r\n",
    }
    for name, text in files.items():
        (folder / name).write_bytes(text.encode())
        os.utime(folder / name, (when, when))


@pytest.fixture(scope="module")
def demo():
    with DemoInstallation() as inst:
        inst.quickstart()
        inst.add_account("alice", ALICE_PASSWORD)
        # SMTP AUTH checks the mailbox's password file.
        (inst.mailbox("alice") / "apop.dat").write_bytes(ALICE_PASSWORD.encode() + b"\r\n")

        subprocess.run(["swaks", "--server", "127.0.0.1:%d" % inst.smtp_port, "--from", "x@outside.test",
                        "--to", "alice@%s,demo@%s" % (DOMAIN, DOMAIN)],
                       check=True, capture_output=True, timeout=60)
        smtp_session(inst, "alice@" + DOMAIN, ["demo@" + DOMAIN], login=("alice", ALICE_PASSWORD))
        smtp_session(inst, "alice@" + DOMAIN, ["demo@" + DOMAIN], login=("alice", "wrong"))
        smtp_session(inst, "../x@outside.test", ["alice@" + DOMAIN])
        smtp_session(inst, "", ["alice@" + DOMAIN])
        assert inst.wait_mailbox("alice", 3) and inst.wait_mailbox("demo", 2)
        assert inst.wait_queue_empty()
        assert wait_for(lambda: len(inst.log_lines("outlocallog")) == 5)
        # Five sessions end with their session line.
        assert wait_for(lambda: sum(",<B" in l for l in inst.log_lines("acceptlog")) == 5)

        client = poplib.POP3("127.0.0.1", inst.pop3_port, timeout=30)
        client.user("alice@" + DOMAIN)
        client.pass_(ALICE_PASSWORD)
        client.stat()
        client.quit()
        pop3_commands(inst, ["user ../x", "PASS bad", "QUIT"])
        pop3_commands(inst, ["USER " + HOSTILE, "PASS bad", "QUIT"])

        write_imap4log(inst.spool, today())
        write_quarantine(inst.spool, today())
        yield inst


def run_tallyra(demo, work, *args):
    r = subprocess.run([str(demo.bin / "tallyra"), *args], cwd=str(work), env=demo.env(),
                       capture_output=True, timeout=60)
    assert r.returncode == 0, r.stderr
    return r.stdout


def normalize(text, spool, log_type):
    """The work file with the run's paths and dates replaced, and the Time
    list of a real log as one row."""
    text = text.replace(str(spool) + "/", "<spool>/")
    text = text.replace(today().strftime("%Y%m%d"), "<date>").replace(today().strftime("%y%m%d"), "<day>")
    if log_type not in REAL_LOGS:
        return text
    out, in_time, total = [], False, 0
    for line in text.split("\n"):
        if line == "Time":
            out.append(line)
            in_time, total = True, 0
            continue
        if in_time:
            if line == "":
                if total:
                    out.append("<slot>,%d" % total)
                in_time = False
            else:
                assert re.fullmatch(r"\d\d:\d0,\d+", line), line
                total += int(line.split(",")[1])
                continue
        out.append(line)
    return "\n".join(out)


def stamp_slots(demo, log):
    """The ten-minute slots of every time stamp in a real log."""
    slots = set()
    for line in demo.log_lines(log):
        for hour, minute in re.findall(r"\[\d\d/\w\w\w/\d{4}:(\d\d):(\d)\d:\d\d\]", line):
            slots.add("%s:%s0" % (hour, minute))
    return slots


def test_counts_of_each_type_and_mode_equal_the_golden_file(demo, tmp_path):
    runs = []
    for log_type in range(1, 10):
        for mode in range(3):
            run_tallyra(demo, tmp_path, "-l%d" % log_type, "-m%d" % mode,
                        "-o" + today().strftime("%Y%m%d"), "-v1", "-d")
            work = (tmp_path / "Tallyra.txt").read_text(encoding="latin-1")
            if mode == 2 and log_type in REAL_LOGS:
                folder = {1: "acceptlog", 2: "inlog", 3: "outlog", 4: "outlocallog", 5: "pop3log",
                          7: "faillog"}[log_type]
                listed = set(re.findall(r"^(\d\d:\d0),", work, re.M))
                assert listed <= stamp_slots(demo, folder), (log_type, listed)
            runs.append("== -l%d -m%d\n%s" % (log_type, mode, normalize(work, demo.spool, log_type)))
    text = "\n".join(runs)
    if os.environ.get("ORVEL_UPDATE_GOLDEN") == "1":
        GOLDEN.write_text(text, encoding="latin-1")
    assert text == GOLDEN.read_text(encoding="latin-1")


def test_hostile_keys_stay_escaped_text_and_create_no_file(demo, tmp_path):
    before = sorted(str(p) for p in demo.root.rglob("*"))
    seen_escaped = set()
    for log_type in range(1, 10):
        for mode in range(3):
            html = run_tallyra(demo, tmp_path, "-l%d" % log_type, "-m%d" % mode,
                               "-o" + today().strftime("%Y%m%d"), "-d").decode("cp932")
            # The report's own tags are upper case; any "<img" came from a key.
            assert "<img" not in html, (log_type, mode)
            assert "onerror=alert(1)>" not in html
            if "&lt;img" in html:
                seen_escaped.add(log_type)
            if (log_type, mode) == (6, 1):
                assert "<FONT SIZE=2>2001:db8::5</FONT>" in html
    # The hostile names reached the reports of the POP3 and IMAP4 logins and
    # of the quarantine, as text.
    assert {5, 6, 8} <= seen_escaped, seen_escaped
    assert sorted(p.name for p in tmp_path.iterdir()) == ["Tallyra.txt", "Tallyrawin.html"]
    assert sorted(str(p) for p in demo.root.rglob("*")) == before


def test_range_and_all_types(demo, tmp_path):
    """A range run ends with its total; all nine types in one run give one
    section per type and day."""
    day = today().strftime("%Y%m%d")
    run_tallyra(demo, tmp_path, "-l2", "-o%s-%s" % (day, day), "-v1", "-d")
    work = (tmp_path / "Tallyra.txt").read_text(encoding="latin-1")
    count = re.search(r"^%s,(\d+)$" % today().strftime("%y%m%d"), work, re.M).group(1)
    assert int(count) > 0 and work.endswith("Total: %s\n" % count), work
    out = run_tallyra(demo, tmp_path, "-o" + day, "-m1", "-v1", "-d").decode("cp932")
    for n in range(1, 10):
        assert "n = %d\n" % n in out
    work = (tmp_path / "Tallyra.txt").read_text(encoding="latin-1")
    # A day section per log folder (the inbox folder has no log: count 0)
    assert work.count("\n" + today().strftime("%y%m%d") + ",") == 8
    assert "\n%s,2\n" % day in work  # the quarantine's day
