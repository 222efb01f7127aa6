"""The whole system end to end, as the quick start installs it: a demo
installation with its web manager (scripts/quickstart --web) and a second
installation for the remote domain far.test on another loopback address,
whose MX record (dnsmasq) points there. opendkim, as the first receiver's
milter, signs what demo.test's users send.

Every command the quick start prints works as printed. swaks and smtplib,
signed in, send to local users, an alias, a list with a local and a remote
member, a remote user and an unknown remote user (whose refusal comes back
as a delivery report); the mail is read with poplib, imaplib and mbsync
(byte for byte against what was sent), the remote copy carries a valid
signature, a user added on the web pages gets mail and reads it, the
receive, delivery and read logs of both installations agree, and no log or
other file holds a password outside the owner-only password stores."""
import base64
import concurrent.futures
import imaplib
import poplib
import re
import shlex
import smtplib
import ssl
import subprocess
import sys
import time
import urllib.error
import urllib.parse
import urllib.request
import uuid

import pytest

from road import (DemoInstallation, SOURCE, added_lines_are_headers, demo_setup, message,
                  missing_programs, split_delivered)
from orvel_fixture import free_port  # noqa: E402 (road puts it on the path)
from dnsmasq import Dnsmasq  # noqa: E402

sys.path.insert(0, str(SOURCE / "tests" / "receiver"))
from milter_peers import OpenDkim, milter_line  # noqa: E402

REQUIRED = ("ORVLRS", "ORVLDS", "ORVLPOP3S", "ORVLIMAP4S")
pytestmark = [
    pytest.mark.skipif(bool(missing_programs(*REQUIRED)),
                       reason="service programs not built: %s" % missing_programs(*REQUIRED)),
    pytest.mark.skipif(not Dnsmasq.usable(), reason="dnsmasq on port 53 needs root"),
]

FAR = "far.test"
USERS = {"alice": "alice-pw-6H2", "bob": "bob-pw-4J7"}
FAR_USERS = {"carol": "carol-pw-2N5"}
WEB_USER = ("kim", "kim-pw-8P3")

# An alias (sales -> alice), a list anyone may post to (team: bob and the
# remote carol), the name server, the remote site's SMTP port, the signing
# milter, and a refusal reported at once (not tried again later).
DEMO_SETTINGS = r"""
REGEDIT4

[HKEY_LOCAL_MACHINE\SOFTWARE\TRALM\ZEB]
"MILTER"=dword:00000001

[HKEY_LOCAL_MACHINE\SOFTWARE\TRALM\ZEB\Aliases\sales]
"Alias"="sales@demo.test"
"MappedTo"="alice@demo.test"

[HKEY_LOCAL_MACHINE\SOFTWARE\TRALM\ZEB\Lists\team]
"WhoCanSend"=dword:00000002

[HKEY_LOCAL_MACHINE\SOFTWARE\TRALM\ZEB\Lists\team\Members\bob@demo.test]

[HKEY_LOCAL_MACHINE\SOFTWARE\TRALM\ZEB\Lists\team\Members\carol@far.test]

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\Tcpip\Parameters]
"NameServer"="{dns}"

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\ORVLDS]
"SendRefusalTime"=dword:00000000

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\ORVLDS\Parameters]
"PortNo"=dword:{port:08x}
"""

# The remote site listens for SMTP on an address of its own.
FAR_SETTINGS = r"""
REGEDIT4

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\ORVLRS]
"ListenIP"=hex(7):{listen}

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\Tcpip\Parameters]
"NameServer"="{dns}"

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\ORVLDS\Parameters]
"PortNo"=dword:{port:08x}
"""


class DemoDkim(OpenDkim):
    DOMAIN = "demo.test"


class Sites:
    def __init__(self, demo, far, dns, dkim):
        self.demo, self.far, self.dns, self.dkim = demo, far, dns, dkim
        self.printed = demo.quickstart_output
        self.sent = []   # (token, sender, recipients, data)
        self.passwords = list(USERS.values()) + list(FAR_USERS.values()) + [WEB_USER[1]]


@pytest.fixture(scope="module")
def sites():
    # Loopback addresses of their own for the remote site and the web server.
    far_address = Dnsmasq.free_address()
    web_address = Dnsmasq.free_address()
    with Dnsmasq() as dns, DemoInstallation() as demo, DemoInstallation(FAR) as far:
        dns.mx_record(FAR, far_address, 10)
        dns.mx_record("demo.test", "127.0.0.1", 10)
        dns.start()
        with concurrent.futures.ThreadPoolExecutor() as pool:
            made = [pool.submit(demo.quickstart, "--web", ORVEL_WEB_ADDRESS=web_address,
                                ORVEL_WEB_PORT=str(free_port(web_address))),
                    pool.submit(far.quickstart)]
            for m in made:
                m.result()
        # Each account with its mailbox's password file, as the quick start
        # makes the demo account (SMTP AUTH's CRAM-MD5 reads it).
        for inst, users in ((demo, USERS), (far, FAR_USERS)):
            for user, password in users.items():
                inst.add_account(user, password)
                demo_setup.write_password_file(inst.mailbox(user), password)
        dkim = DemoDkim(demo.root)
        try:
            (demo.bin / "milter.ini").write_text(milter_line("dkim", dkim.port, "T", "R:10s"))
            demo.import_settings(DEMO_SETTINGS.format(dns=dns.address, port=far.smtp_port))
            listen = demo_setup.multi_string_hex(["%s %d" % (far_address, far.smtp_port),
                                                  "%s %d*" % (far_address, far.smtps_port)])
            far.import_settings(FAR_SETTINGS.format(listen=listen, dns=dns.address,
                                                    port=demo.smtp_port))
            # The receivers and delivery agents read these settings at start.
            for inst in (demo, far):
                inst.restart("ORVLRS", "ORVLDS")
            yield Sites(demo, far, dns, dkim)
        finally:
            dkim.stop()


# Printed commands -------------------------------------------------------------

def printed_commands(text):
    """The command lines of the quick start's output, in order."""
    return [line.strip() for line in text.splitlines()
            if re.match(r"^  (swaks|curl|ORVEL_ROOT=)", line)]


def printed(text, pattern):
    m = re.search(pattern, text)
    assert m, "not in the quick start's output: %s\n%s" % (pattern, text)
    return m.groups()


def test_printed_mail_commands_work_as_printed(sites):
    demo = sites.demo
    commands = [c for c in printed_commands(sites.printed) if not c.startswith("ORVEL_ROOT=")]
    kinds = [" ".join(re.findall(r"^\w+|\w+(?=://)", c)) for c in commands]
    assert kinds == ["swaks", "swaks", "curl pop3", "curl pop3", "curl imap", "curl imaps"], \
        commands
    assert "--auth" in commands[1]
    assert len(demo.mailbox_files("demo")) == 0
    for number, command in enumerate(commands, 1):
        r = subprocess.run(shlex.split(command), capture_output=True, text=True, timeout=60)
        assert r.returncode == 0, command + "\n" + r.stdout + r.stderr
        if command.startswith("swaks"):
            assert demo.wait_mailbox("demo", number)
            assert ("235 2.0.0 Authentication successful." in r.stdout) == (number == 2)
        elif command.endswith("/"):
            assert re.fullmatch(r"1 \d+\n2 \d+\n", r.stdout), r.stdout
        else:
            assert "This is a test mailing" in r.stdout, r.stdout


def test_printed_desktop_client_settings_send_and_read(sites):
    """What a desktop client does with the printed settings: IMAP over
    implicit TLS and SMTP over implicit TLS, each with the plain password."""
    demo = sites.demo
    ports = r"server 127\.0\.0\.1 port (\d+) \(STARTTLS\) or (\d+) \(SSL/TLS\)"
    imap_ports = printed(sites.printed, "IMAP " + ports)
    smtp_ports = printed(sites.printed, "SMTP " + ports)
    (user,) = printed(sites.printed, r"user name (\S+),")
    (password,) = printed(sites.printed, r"account \S+, password: (\S+)")
    assert [int(p) for p in imap_ports + smtp_ports] == \
        [demo.imap_port, demo.imaps_port, demo.smtp_port, demo.smtps_port]
    context = ssl.create_default_context(cafile=str(demo.root / "tls" / "cert.pem"))
    token = uuid.uuid4().hex
    before = len(demo.mailbox_files("demo"))
    with smtplib.SMTP_SSL("localhost", demo.smtps_port, context=context, timeout=30) as client:
        client.ehlo("desktop.test")
        client.user, client.password = user, password
        assert client.auth("PLAIN", client.auth_plain)[0] == 235
        client.sendmail(user, [user], ("Subject: desktop %s\r\n\r\nbody\r\n" % token).encode())
    assert demo.wait_mailbox("demo", before + 1)
    with imaplib.IMAP4_SSL("localhost", demo.imaps_port, ssl_context=context, timeout=30) as client:
        client.login(user, password)
        client.select("INBOX", readonly=True)
        _, data = client.fetch("1:*", "(BODY.PEEK[HEADER.FIELDS (SUBJECT)])")
        subjects = [part[1] for part in data if isinstance(part, tuple)]
        assert sum(token.encode() in s for s in subjects) == 1, subjects


def web_request(url, fields=None, login=None, referer=None):
    data = urllib.parse.urlencode(fields, encoding="cp932").encode() if fields else None
    req = urllib.request.Request(url, data=data, headers={"Referer": referer or url})
    if login:
        req.add_header("Authorization",
                       "Basic " + base64.b64encode(("%s:%s" % login).encode()).decode())
    with urllib.request.urlopen(req, timeout=30) as r:
        # The start page is UTF-8, the program's pages Shift_JIS.
        return r.read().decode(r.headers.get_content_charset() or "cp932")


class WebManager:
    """The web manager as the quick start prints it: its address, the
    administrator's login and password, the system password."""

    def __init__(self, text):
        (self.base,) = printed(text, r"The web manager runs on (http://[\d.]+:\d+/)")
        self.login = printed(text, r"login (\S+), password (\S+)")
        (self.system_password,) = printed(text, r"system password (\S+)")

    def admin(self, fields=None):
        url = self.base + "orvlusercgi/admman/"
        if fields is None:
            return web_request(url + "?mode=OS", login=self.login, referer=self.base)
        token = re.search(r'NAME="formtoken" VALUE="([^"]+)"', self.admin()).group(1)
        return web_request(url, dict(fields, formtoken=token), self.login, self.base)


def test_printed_web_manager_address_and_passwords_sign_in(sites):
    web = WebManager(sites.printed)
    sites.passwords += [web.login[1], web.system_password]
    assert "/orvlusercgi/admman/" in web_request(web.base)
    assert 'NAME="syspassword"' in web.admin()
    menu = web.admin({"mode": "O", "syspassword": web.system_password})
    assert "mode=MU" in menu and 'NAME="syspassword"' not in menu
    # Nothing built in: a guess is refused, and the server asks for a login.
    assert "mode=MU" not in web.admin({"mode": "O", "syspassword": "admin"})
    with pytest.raises(urllib.error.HTTPError) as refused:
        web_request(web.base + "orvlusercgi/admman/?mode=OS", login=("admin", "admin"))
    assert refused.value.code == 401


# The mail road ---------------------------------------------------------------

def smtp_send(demo, user, recipients, data):
    """smtplib signed in as `user` of demo.test over STARTTLS."""
    with smtplib.SMTP("127.0.0.1", demo.smtp_port, timeout=30) as client:
        client.starttls(context=ssl._create_unverified_context())
        client.login("%s@demo.test" % user, USERS[user])
        assert client.sendmail("%s@demo.test" % user, recipients, data) == {}


def swaks_send(demo, user, recipients, data):
    # swaks ends the text with its own line end before the final dot.
    assert data.endswith(b"\r\n")
    r = subprocess.run(["swaks", "--server", "127.0.0.1:%d" % demo.smtp_port, "--tls",
                        "--auth", "--auth-user", "%s@demo.test" % user, "--auth-password",
                        USERS[user], "--from", "%s@demo.test" % user,
                        "--to", ",".join(recipients), "--data", "-"],
                       input=data[:-2], capture_output=True, timeout=60)
    assert r.returncode == 0, r.stdout.decode() + r.stderr.decode()
    assert b"235 2.0.0 Authentication successful." in r.stdout


def pop3_read(inst, user, password):
    client = poplib.POP3("127.0.0.1", inst.pop3_port, timeout=30)
    try:
        client.stls(context=ssl._create_unverified_context())
        client.user("%s@%s" % (user, inst.domain))
        client.pass_(password)
        count, _ = client.stat()
        return [b"\r\n".join(client.retr(i + 1)[1]) + b"\r\n" for i in range(count)]
    finally:
        client.quit()


def imap_read(inst, user, password):
    client = imaplib.IMAP4("127.0.0.1", inst.imap_port, timeout=30)
    try:
        client.starttls(ssl_context=ssl._create_unverified_context())
        client.login("%s@%s" % (user, inst.domain), password)
        client.select("INBOX", readonly=True)
        _, data = client.fetch("1:*", "(BODY.PEEK[])")
        return [part[1] for part in data if isinstance(part, tuple)]
    finally:
        client.logout()


def mbsync_read(inst, user, password, folder):
    """The INBOX pulled by mbsync into a Maildir, with CR LF line ends
    again and without the puller's own tracking field."""
    rc = folder / "mbsyncrc"
    # The certificate names "localhost", which is 127.0.0.1 here.
    rc.write_text("IMAPAccount a\nHost localhost\nPort %d\nUser %s@%s\nPass %s\n"
                  "SSLType IMAPS\nCertificateFile %s\n\n"
                  "IMAPStore far\nAccount a\n\nMaildirStore near\nPath %s/\nInbox %s/INBOX\n\n"
                  "Channel box\nFar :far:\nNear :near:\nPatterns INBOX\nCreate Near\n"
                  "Sync Pull\nSyncState *\n"
                  % (inst.imaps_port, user, inst.domain, password, inst.root / "tls" / "cert.pem",
                     folder, folder))
    rc.chmod(0o600)
    r = subprocess.run(["mbsync", "-c", str(rc), "box"], capture_output=True, timeout=120)
    assert r.returncode == 0, r.stdout + r.stderr
    files = [p for sub in ("cur", "new") for p in (folder / "INBOX" / sub).iterdir()]
    return [re.sub(rb"X-TUID: \S+\n", b"", p.read_bytes()).replace(b"\n", b"\r\n")
            for p in files]


def one(messages, token):
    found = [m for m in messages if token.encode() in m]
    assert len(found) == 1, "%d copies of %s" % (len(found), token)
    return found[0]


def check_copy(copy, data):
    prefix = split_delivered(copy, data)
    assert prefix is not None, "the message changed on the way:\n%r" % copy
    assert added_lines_are_headers(prefix), prefix


def dkim_valid(text, dk):
    import dkim

    def key_record(name, timeout=5):
        assert name.decode().rstrip(".") == "%s._domainkey.%s" % (dk.SELECTOR, dk.DOMAIN)
        return dk.txt_record()
    return dkim.verify(text, dnsfunc=key_record)


def test_mail_reaches_local_and_remote_mailboxes_and_reads_back(sites, tmp_path):
    demo, far = sites.demo, sites.far
    cases = [  # (tool, sender, recipients)
        ("swaks", "alice", ["bob@demo.test", "sales@demo.test"]),
        ("smtplib", "bob", ["carol@far.test"]),
        ("smtplib", "alice", ["team@demo.test"]),
        ("swaks", "bob", ["nobody@far.test"]),
    ]
    for tool, sender, recipients in cases:
        token = uuid.uuid4().hex
        data = message(token, sender="%s <%s@demo.test>" % (sender.title(), sender))
        (swaks_send if tool == "swaks" else smtp_send)(demo, sender, recipients, data)
        sites.sent.append((token, sender, recipients, data))
    (direct, remote, listed, unknown) = sites.sent
    assert demo.wait_mailbox("alice", 1) and demo.wait_mailbox("bob", 3)
    assert far.wait_mailbox("carol", 2)
    assert demo.wait_queue_empty() and far.wait_queue_empty()

    # bob by POP3: the direct message unchanged, the list copy, and the
    # report on the unknown remote user.
    bob = pop3_read(demo, "bob", USERS["bob"])
    assert len(bob) == 3
    check_copy(one(bob, direct[0]), direct[3])
    assert b"\r\nSender: team-request@demo.test\r\n" in one(bob, listed[0])
    report = one(bob, unknown[0])
    assert b"\r\nFinal-Recipient: rfc822; nobody@far.test\r\n" in report
    assert re.search(rb"\r\nStatus: 5\.\d+\.\d+\r\n", report), report

    # alice (through the alias) by IMAP, and mbsync's Maildir copy of her
    # INBOX byte for byte the same.
    alice = imap_read(demo, "alice", USERS["alice"])
    assert len(alice) == 1
    check_copy(one(alice, direct[0]), direct[3])
    assert sorted(mbsync_read(demo, "alice", USERS["alice"], tmp_path)) == sorted(alice)

    # carol on the remote site: the direct message and the list copy; the
    # direct one verifies against demo.test's signing key.
    carol = pop3_read(far, "carol", FAR_USERS["carol"])
    assert len(carol) == 2
    copy = one(carol, remote[0])
    check_copy(copy, remote[3])
    assert copy.count(b"\r\nDKIM-Signature: ") + copy.startswith(b"DKIM-Signature: ") == 1
    assert dkim_valid(copy, sites.dkim)
    assert b"\r\nSender: team-request@demo.test\r\n" in one(carol, listed[0])


def test_user_added_on_the_web_pages_gets_mail_and_reads_it(sites):
    demo = sites.demo
    web = WebManager(sites.printed)
    user, password = WEB_USER
    page = web.admin({"mode": "A", "group": "demo.test", "id": user, "newpass": password,
                      "fullname": "Kim"})
    assert "登録しました。" in page
    token = uuid.uuid4().hex
    data = message(token, sender="Alice <alice@demo.test>")
    smtp_send(demo, "alice", ["%s@demo.test" % user], data)
    assert demo.wait_mailbox(user, 1)
    check_copy(one(imap_read(demo, user, password), token), data)
    check_copy(one(pop3_read(demo, user, password), token), data)
    sites.sent.append((token, "alice", ["%s@demo.test" % user], data))


# Logs ------------------------------------------------------------------------

STAMP = r"\[\d\d/\w\w\w/\d{4}:\d\d:\d\d:\d\d\]"


def received(inst):
    """inlog's messages: (message id, sender, recipients)."""
    entries = []
    for line in inst.log_lines("inlog"):
        m = re.match(r"^<(B\d{10})@[^>]+> %s \S+ \S+ (\S*) (.*)$" % STAMP, line)
        assert m, "inlog line of unexpected form: %r" % line
        entries.append((m.group(1), m.group(2).lower(), m.group(3).lower().split()))
    return entries


def test_the_logs_of_both_sites_agree(sites):
    demo, far = sites.demo, sites.far
    assert len(sites.sent) == 5, "the mail road tests did not run first"
    by_sender = {s: [(i, r) for i, f, r in received(demo) if f == "%s@demo.test" % s]
                 for s in USERS}
    receive = demo.log_lines("acceptlog")
    outlocal, out, fail = (demo.log_lines(n) for n in ("outlocallog", "outlog", "faillog"))
    for token, sender, recipients, data in sites.sent:
        msg_id, addresses = by_sender[sender].pop(0)
        assert addresses == recipients, (token, addresses)
        assert any("<%s>,ok" % msg_id in l and "AUTH-" in l for l in receive), receive
        delivered = [l for l in outlocal + out + fail if l.startswith(msg_id + "@")]
        assert delivered, "%s has no delivery line" % msg_id
        if recipients == ["carol@far.test"]:
            assert re.search(r" sent on %s to  \S+ from bob@demo\.test to carol@far\.test$" % STAMP,
                             delivered[0]), delivered
        if recipients == ["nobody@far.test"]:
            assert any(" send fail on " in l and "nobody@far.test" in l for l in delivered), \
                delivered
    # The remote site took two messages from the first one's delivery agent
    # and delivered both to carol, who read both.
    far_in = received(far)
    assert [r for _, _, r in far_in] == [["carol@far.test"], ["carol@far.test"]], far_in
    far_local = far.log_lines("outlocallog")
    for msg_id, _, _ in far_in:
        assert any(l.startswith(msg_id + "@") and l.endswith("carol@far.test") for l in far_local)
    # On each site every message taken (acceptlog, inlog) has delivery
    # lines, and every delivery line (reports and list pieces under their
    # message's number) belongs to a message taken.
    for inst in (demo, far):
        taken = {i for i, _, _ in received(inst)}
        accepted = set(re.findall(r",<(B\d{10})>,ok$", "\n".join(inst.log_lines("acceptlog")),
                                  re.M))
        sent = {re.match(r"^(B\d{10})[-@]", l).group(1)
                for n in ("outlocallog", "outlog", "faillog") for l in inst.log_lines(n)}
        assert taken == accepted == sent, (inst.domain, taken, accepted, sent)
    # Read logs: each mailbox's messages were fetched, under its login.
    pop3 = demo.log_lines("pop3log")
    assert {l.split()[-2] for l in pop3 if l.startswith("bob@demo.test ") and " RETR " in l} \
        >= {"1", "2", "3"}, pop3
    assert sum(" RETR " in l for l in far.log_lines("pop3log") if l.startswith("carol@")) == 2
    imap4 = demo.log_lines("imap4log")
    assert any(re.search(r"^%s alice@demo\.test from 127\.0\.0\.1 FETCH 1:\* " % STAMP, l)
               for l in imap4), imap4
    assert any("kim@demo.test" in l and " FETCH " in l for l in imap4), imap4


# Where a password may be: the account database and the mailboxes' password
# files (reversible, for the challenge mechanisms) and the files the quick
# start and the web manager keep their generated passwords in; each
# readable by its owner only.
SECRET_FILES = [r"accounts/[^/]+\.idx", r"mailbox/[^/]+/apop\.dat", r"demo-password",
                r"web/admin-password", r"web/system-password"]


def test_no_log_or_other_file_holds_a_password(sites):
    assert len(sites.passwords) >= 6
    sites.passwords.append(sites.demo.demo_password())
    secrets = set()
    for password in sites.passwords:
        secrets.add(password.encode())
        secrets.add(base64.b64encode(password.encode()))
    # AUTH PLAIN's answer as swaks and smtplib send it.
    for user, password in USERS.items():
        secrets.add(base64.b64encode(("\0%s@demo.test\0%s" % (user, password)).encode()))
    pattern = re.compile(b"|".join(re.escape(s) for s in secrets))
    holders = []
    for inst in (sites.demo, sites.far):
        for path in inst.root.rglob("*"):
            if not path.is_file() or path.is_symlink():
                continue
            data = path.read_bytes()
            # The installed programs themselves (large with debug information).
            if data.startswith(b"\x7fELF"):
                continue
            if pattern.search(data):
                holders.append(path)
                name = str(path.relative_to(inst.root))
                assert any(re.fullmatch(p, name) for p in SECRET_FILES), \
                    "%s holds a password" % path
                assert path.stat().st_mode & 0o077 == 0, "%s is readable by others" % path
    assert holders  # the scan looked where the passwords are


def web_answers(web):
    try:
        web_request(web.base)
        return True
    except urllib.error.URLError:
        return False


def test_printed_stop_commands_stop_everything(sites):
    web = WebManager(sites.printed)
    (web_stop,) = printed(sites.printed, r"\nStop: +(ORVEL_ROOT=\S+ \S+/webmanager stop)\n")
    (stop,) = [c for c in printed_commands(sites.printed) if c.startswith("ORVEL_ROOT=")]
    assert stop.endswith("/quickstart stop")
    for command in (web_stop, stop):
        r = subprocess.run(["bash", "-c", command], capture_output=True, text=True, timeout=120)
        assert r.returncode == 0, command + "\n" + r.stdout + r.stderr
        deadline = time.monotonic() + 10
        while web_answers(web):
            assert time.monotonic() < deadline, "the web manager still answers"
            time.sleep(0.1)
    states = sites.demo.orvlsc("query", *REQUIRED, check=False).stdout
    assert states.count("stopped") == 4, states
