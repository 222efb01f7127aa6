"""The local mail road end to end: a demo installation from scripts/quickstart,
its receiver, delivery agent, POP3 and IMAP4 servers started through the
service manager, mail sent with swaks and smtplib to accounts, an alias and a list,
read back with poplib and fetchmail, and the three services' logs compared."""
import os
import poplib
import re
import shutil
import shlex
import subprocess
import uuid

import pytest

from road import (DOMAIN, DemoInstallation, added_lines_are_headers, message, missing_programs,
                  split_delivered)

REQUIRED = ("ORVLRS", "ORVLDS", "ORVLPOP3S", "ORVLIMAP4S")
pytestmark = pytest.mark.skipif(bool(missing_programs(*REQUIRED)),
                                reason="service programs not built: %s"
                                % missing_programs(*REQUIRED))

USERS = {"alice": "alice-pw-7Q2", "bob": "bob-pw-9R4"}

# An alias (sales -> alice) and a list anyone may post to (team: alice, bob).
ALIASES_AND_LISTS = r"""
REGEDIT4

[HKEY_LOCAL_MACHINE\SOFTWARE\TRALM\ZEB\Aliases\sales]
"Alias"="sales@demo.test"
"MappedTo"="alice@demo.test"

[HKEY_LOCAL_MACHINE\SOFTWARE\TRALM\ZEB\Lists\team]
"WhoCanSend"=dword:00000002

[HKEY_LOCAL_MACHINE\SOFTWARE\TRALM\ZEB\Lists\team\Members\alice@demo.test]

[HKEY_LOCAL_MACHINE\SOFTWARE\TRALM\ZEB\Lists\team\Members\bob@demo.test]
"""


@pytest.fixture(scope="module")
def demo():
    with DemoInstallation() as inst:
        inst.quickstart()
        for user, password in USERS.items():
            inst.add_account(user, password)
        inst.import_settings(ALIASES_AND_LISTS)
        yield inst


def pop3_messages(demo, user, password, login=None):
    """Every message of the mailbox as bytes with CR LF line ends."""
    client = poplib.POP3("127.0.0.1", demo.pop3_port, timeout=30)
    try:
        client.user(login or "%s@%s" % (user, DOMAIN))
        client.pass_(password)
        count, _ = client.stat()
        return [b"\r\n".join(client.retr(i + 1)[1]) + b"\r\n" for i in range(count)]
    finally:
        client.quit()


def fetchmail_messages(demo, user, password, tmp_path):
    """The mailbox read by fetchmail over STLS, each message handed to a
    small MDA that stores it; fetchmail passes lines on with LF ends."""
    out = tmp_path / ("fetched-" + user)
    out.mkdir()
    mda = tmp_path / "store.py"
    mda.write_text("import sys, uuid\n"
                   "open(sys.argv[1] + '/' + uuid.uuid4().hex, 'wb').write(sys.stdin.buffer.read())\n")
    rc = tmp_path / ("fetchmailrc-" + user)
    rc.write_text('poll 127.0.0.1 service %d protocol pop3 user "%s@%s" password "%s"\n'
                  '  sslcertck sslcertfile "%s" sslcommonname localhost keep\n'
                  % (demo.pop3_port, user, DOMAIN, password, demo.root / "tls" / "cert.pem"))
    os.chmod(rc, 0o600)
    r = subprocess.run(["fetchmail", "-f", str(rc), "--nodetach", "--invisible", "--norewrite",
                        "--mda", "/usr/bin/python3 %s %s" % (mda, out), "-v"],
                       capture_output=True, text=True, timeout=120,
                       env=dict(os.environ, HOME=str(tmp_path)))
    assert r.returncode == 0, r.stdout + r.stderr
    return [p.read_bytes() for p in sorted(out.iterdir())]


def find(messages, token):
    return [m for m in messages if token.encode() in m]


def test_quickstart_commands_deliver_and_read_a_message(demo):
    """The swaks and curl commands that scripts/quickstart prints work as
    printed (with the test's ports)."""
    lines = demo.quickstart_output.splitlines()
    swaks = [l.strip() for l in lines if l.strip().startswith("swaks ")]
    assert len(swaks) == 2 and "--auth" in swaks[1], swaks
    curl = next(l.strip() for l in lines if l.strip().startswith("curl ") and "/1" in l)
    tokens = []
    for count, command in enumerate(swaks, 1):
        token = uuid.uuid4().hex
        r = subprocess.run(shlex.split(command) + ["--header", "Subject: quickstart " + token],
                           capture_output=True, text=True, timeout=60)
        assert r.returncode == 0, r.stdout + r.stderr
        assert demo.wait_mailbox("demo", count), "the demo message was not delivered"
        tokens.append(token)
    assert "235 2.0.0 Authentication successful." in r.stdout
    for number, token in enumerate(tokens, 1):
        command = curl.rsplit("/1", 1)[0] + "/%d" % number + curl.rsplit("/1", 1)[1]
        r = subprocess.run(shlex.split(command), capture_output=True, text=True, timeout=60)
        assert r.returncode == 0, r.stderr
        assert token in r.stdout


def test_quickstart_imap_commands_read_the_first_message(demo):
    """The two curl commands for IMAP that scripts/quickstart prints (after
    STARTTLS, and over implicit TLS) read the first message as printed."""
    lines = demo.quickstart_output.splitlines()
    commands = [l.strip() for l in lines if l.strip().startswith("curl ") and "imap" in l]
    assert len(commands) == 2 and "imap://" in commands[0] and "imaps://" in commands[1]
    first = demo.mailbox_files("demo")[0].read_bytes()
    subject = next(l for l in first.split(b"\r\n") if l.startswith(b"Subject: "))
    for command in commands:
        r = subprocess.run(shlex.split(command), capture_output=True, timeout=60)
        assert r.returncode == 0, r.stderr
        assert subject + b"\r\n" in r.stdout


# (tool, recipients, mailboxes that must receive it)
ROAD_CASES = [
    ("swaks", ["alice@demo.test"], ["alice"]),
    ("smtplib", ["bob@demo.test"], ["bob"]),
    ("smtplib", ["alice@demo.test", "bob@demo.test"], ["alice", "bob"]),
    ("smtplib", ["sales@demo.test"], ["alice"]),
]


def send(demo, tool, recipients, data):
    if tool == "swaks":
        cmd = ["swaks", "--server", "127.0.0.1:%d" % demo.smtp_port, "--tls",
               "--from", "sender@outside.test", "--data", "-"]
        for r in recipients:
            cmd += ["--to", r]
        r = subprocess.run(cmd, input=data, capture_output=True, timeout=60)
        assert r.returncode == 0, r.stdout.decode() + r.stderr.decode()
    else:
        client = demo.smtp()
        try:
            refused = client.sendmail("sender@outside.test", recipients, data)
            assert refused == {}
        finally:
            client.quit()


def test_mail_reaches_every_mailbox_byte_for_byte_and_the_logs_agree(demo, tmp_path):
    before = {u: len(demo.mailbox_files(u)) for u in USERS}
    sent = []
    for tool, recipients, mailboxes in ROAD_CASES:
        token = uuid.uuid4().hex
        data = message(token)
        send(demo, tool, recipients, data)
        sent.append((token, data, recipients, mailboxes))
    expected = {u: before[u] + sum(u in m for _, _, _, m in sent) for u in USERS}
    for user, count in expected.items():
        assert demo.wait_mailbox(user, count), \
            "%s has %d of %d messages" % (user, len(demo.mailbox_files(user)), count)
    assert demo.wait_queue_empty()

    # POP3 (poplib) for bob; fetchmail for alice; both byte for byte.
    read = {"bob": pop3_messages(demo, "bob", USERS["bob"]),
            "alice": fetchmail_messages(demo, "alice", USERS["alice"], tmp_path)}
    for token, data, recipients, mailboxes in sent:
        for user in USERS:
            found = find(read[user], token)
            if user not in mailboxes:
                assert not found, "%s got a message for %s" % (user, recipients)
                continue
            assert len(found) == 1, "%s: %d copies of %s" % (user, len(found), recipients)
            original, got = data, found[0]
            if user == "alice":
                # fetchmail hands its MDA LF line ends and one more LF at the end
                original = data.replace(b"\r\n", b"\n")
                got = got.replace(b"\r\n", b"\n")
                if got.endswith(b"\n\n"):
                    got = got[:-1]
            prefix = split_delivered(got, original)
            assert prefix is not None, "%s: message to %s changed:\n%r" % (user, recipients, got)
            assert added_lines_are_headers(prefix.replace(b"\n", b"\r\n").replace(b"\r\r", b"\r"))

    # Logs: the receiver's inlog names each message once with its
    # recipients; the delivery agent's outlocallog has one line per mailbox
    # copy under the same message id; the POP3 log shows each session's
    # login and retrievals.
    inlog = demo.log_lines("inlog")
    outlocal = demo.log_lines("outlocallog")
    ids = []
    for line in inlog:
        m = re.match(r"^<(B\d{10})@[^>]+> \[[^\]]+\] (\S+) (\S+) (.*)$", line)
        assert m, "inlog line of unexpected form: %r" % line
        ids.append((m.group(1), m.group(4).split()))
    road_ids = [(i, a) for i, a in ids if a and a[0] == "sender@outside.test"]
    assert len(road_ids) == len(sent)
    for (msg_id, addresses), (_, _, recipients, mailboxes) in zip(road_ids, sent):
        assert [a.lower() for a in addresses[1:]] == [r.lower() for r in recipients]
        lines = [l for l in outlocal if l.startswith(msg_id + "@")]
        delivered_to = sorted(l.rsplit(" to ", 1)[1].strip().lower() for l in lines)
        assert sorted("%s@%s" % (u, DOMAIN) for u in mailboxes) == \
            sorted(set(delivered_to) & {"%s@%s" % (u, DOMAIN) for u in USERS}), lines
    pop3log = demo.log_lines("pop3log")
    retr_bob = [l for l in pop3log if l.lower().startswith("bob") and " RETR" in l.upper()]
    assert len(retr_bob) >= expected["bob"], pop3log
    assert not any("PASS " + USERS["bob"] in l or USERS["alice"] in l for l in pop3log)


# A list's copies travel as distribution pieces that the lists walk puts
# into the queue, each with the list's header lines.
def test_list_mail_reaches_every_member(demo):
    before = {u: len(demo.mailbox_files(u)) for u in USERS}
    token = uuid.uuid4().hex
    data = message(token, "list")
    send(demo, "swaks", ["team@demo.test"], data)
    for user, password in USERS.items():
        assert demo.wait_mailbox(user, before[user] + 1), "no list copy for " + user
        found = find(pop3_messages(demo, user, password), token)
        assert len(found) == 1
        assert token.encode() in found[0] and b"last line\r\n" in found[0]
        assert b"\r\nSender: team-request@demo.test\r\n" in found[0]
        assert b"\r\nX-Unsub: To leave, send text 'LEAVE' to <team-request@demo.test>\r\n" in found[0]


def test_system_account_gets_its_mail_and_reads_it(tmp_path):
    """With the machine's accounts as the account source, a system account
    of the mail group receives mail and reads it with its system password."""
    if os.geteuid() != 0 or not shutil.which("useradd"):
        pytest.skip("system accounts can only be made as root")
    suffix = str(os.getpid() % 100000)
    group, user, password = "orvqsg" + suffix, "orvqsu" + suffix, "Sys-pw-" + suffix
    subprocess.run(["groupadd", group], check=True)
    try:
        subprocess.run(["useradd", "-M", "-d", "/nonexistent", "-G", group, user], check=True)
        try:
            subprocess.run(["chpasswd"], input="%s:%s\n" % (user, password), text=True,
                           check=True)
            with DemoInstallation() as demo:
                demo.quickstart()
                demo.import_settings(SYSTEM_ACCOUNTS % group)
                demo.restart()
                token = uuid.uuid4().hex
                data = message(token, "system account")
                send(demo, "smtplib", ["%s@%s" % (user, DOMAIN)], data)
                assert demo.wait_mailbox(user, 1), "no mail for the system account"
                # A system account logs on with its system name.
                got = pop3_messages(demo, user, password, login=user)
                assert len(got) == 1
                prefix = split_delivered(got[0], data)
                assert prefix is not None and added_lines_are_headers(prefix), got[0]
        finally:
            subprocess.run(["userdel", user])
    finally:
        subprocess.run(["groupdel", group])


SYSTEM_ACCOUNTS = r"""
REGEDIT4

[HKEY_LOCAL_MACHINE\SOFTWARE\TRALM\ZEB]
"UserManager"=dword:00000001
"MailGroup"="%s"
"""
