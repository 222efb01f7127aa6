"""orvlpop3s driven from outside with real POP3 clients: python's poplib
(USER/PASS, APOP, STLS, TOP, UIDL), curl over pop3:// and pop3s:// with
each SASL mechanism, fetchmail with APOP and UIDL, openssl s_client with
STLS, and raw sockets where the exact bytes matter."""
import base64
import hashlib
import hmac
import os
import poplib
import re
import socket
import subprocess
import threading
import time

import pytest

from mail_reader_fixture import RawClient, system_accounts, tls_context
from pop3_fixture import DOMAIN, pop3_installation

USER = "taro@" + DOMAIN
PASSWORD = "secret"
TIMEOUT_REPLY = b"-ERR Timeout, closing connection.\r\n"
FIXTURE = {
    "B0000000001.MSG": (b"Received: from client\r\nSubject: plain\r\n\r\nfirst line\r\n"
                        b"..dotted line\r\n.\r\n", False),
    "B0000000002.MSG": (b"Subject: no end\r\n\r\nthe last line has no line end", False),
    "B0000000003.MSG": (b"Subject: scrambled\r\n\r\nsecret body\r\n.\r\n", True),
}


def put_fixture(p):
    for name, (data, scramble) in FIXTURE.items():
        p.put_message("taro", name, data, scramble)
    return {name: (p.mailbox("taro") / name).read_bytes() for name in FIXTURE}


class Raw(RawClient):
    """A plain POP3 client that shows the bytes as they travel."""

    def multi(self):
        """A "+OK" line and its lines up to the "." line, as sent."""
        text = self.line()
        if not text.startswith(b"+OK"):
            return text
        while True:
            line = self.line()
            text += line
            if line in (b".\r\n", b""):
                return text

    def command(self, text, multi=False):
        self.sock.sendall(text)
        return self.multi() if multi else self.line()


def login(port, user=USER, password=PASSWORD):
    c = poplib.POP3("127.0.0.1", port, timeout=20)
    c.user(user)
    c.pass_(password)
    return c


def wait_until(condition, timeout=10.0):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def test_stls_session_over_the_fixture_mailbox():
    with pop3_installation() as p:
        stored = put_fixture(p)
        with p.start():
            c = poplib.POP3("127.0.0.1", p.port, timeout=20)
            assert re.match(rb"^\+OK ORVEL POP3 Server \(4\.49\) Ready <\d+\.\d+@localhost\.example\.test>$",
                            c.getwelcome())
            assert "STLS" in c.capa()
            c.stls(tls_context())
            assert "STLS" not in c.capa()
            assert c.user(USER) == b"+OK Password required for " + USER.encode()
            sizes = [len(stored["B0000000001.MSG"]), len(stored["B0000000002.MSG"]),
                     (len(stored["B0000000003.MSG"]) - 2) // 2]
            assert c.pass_(PASSWORD) == ("+OK %s's mailbox has 3 message(s) (%d octets)"
                                         % (USER, sum(sizes))).encode()
            assert c.stat() == (3, sum(sizes))
            assert c.list()[1] == [b"%d %d" % (i + 1, s) for i, s in enumerate(sizes)]
            assert c.uidl()[1] == [b"1 B0000000001.MSG", b"2 B0000000002.MSG", b"3 B0000000003.MSG"]
            assert c.top(1, 0)[1] == [b"Received: from client", b"Subject: plain", b""]
            assert c.retr(1)[1] == [b"Received: from client", b"Subject: plain", b"", b"first line",
                                    b".dotted line"]
            assert c.retr(2)[1] == [b"Subject: no end", b"", b"the last line has no line end"]
            assert c.retr(3)[:2] == (b"+OK %d octets" % sizes[2],
                                     [b"Subject: scrambled", b"", b"secret body"])
            assert c.dele(1) == b"+OK"
            assert c.quit() == b"+OK localhost.example.test POP3 server signing off (2 messages left)"
        # Exactly the deleted file is gone; readers never wrote a message file.
        assert p.messages("taro") == ["B0000000002.MSG", "B0000000003.MSG"]
        for name in ("B0000000002.MSG", "B0000000003.MSG"):
            assert (p.mailbox("taro") / name).read_bytes() == stored[name]
        assert not (p.mailbox("taro") / "$LockFile").exists()
        assert not (p.mailbox("taro") / "Top.dat").exists()


def test_a_dropped_connection_after_dele_deletes_nothing():
    with pop3_installation() as p:
        put_fixture(p)
        with p.start():
            c = login(p.port)
            c.dele(1)
            c.dele(2)
            c.close()
            # The server notices the drop on its own time; until then the
            # session still holds the lock.
            assert wait_until(lambda: not (p.mailbox("taro") / "$LockFile").exists())
            assert p.messages("taro") == sorted(FIXTURE)
            # The lock went with the session: the next login sees everything.
            c = login(p.port)
            assert c.stat()[0] == 3
            c.quit()


def test_a_client_reconnecting_right_after_quit_logs_in_at_once():
    # QUIT's reply comes only after the mailbox is free again, so a client
    # that logs in again the moment it reads the reply is never refused.
    with pop3_installation() as p:
        put_fixture(p)
        with p.start():
            for round_number in range(50):
                c = login(p.port)
                assert c.stat()[0] == 3, round_number
                assert c.quit().startswith(b"+OK")
            assert not (p.mailbox("taro") / "$LockFile").exists()


def test_commands_and_their_replies():
    with pop3_installation(service={"AUTH": 0}) as p:
        put_fixture(p)
        with p.start():
            r = Raw(p.port)
            r.line()
            cases = [
                (b"\r\n", b"-ERR unknown or invalid command in this state []\r\n"),
                (b"X" * 200 + b"\r\n", b"-ERR unknown or invalid command in this state [" + b"X" * 80 + b"]\r\n"),
                # AUTH is off: refused, and the credential is not echoed.
                (b"AUTH PLAIN AHRhcm8Ac2VjcmV0\r\n",
                 b"-ERR unknown or invalid command in this state [AUTH PLAIN]\r\n"),
                (b"STAT\r\n", b"-ERR unknown or invalid command in this state [STAT]\r\n"),
                (b"RETR 1\r\n", b"-ERR unknown or invalid command in this state [RETR 1]\r\n"),
                # Before the login each TRANSACTION command is refused,
                # quoting its verb as the table names it or the whole line.
                (b"stat\r\n", b"-ERR unknown or invalid command in this state [STAT]\r\n"),
                (b"last\r\n", b"-ERR unknown or invalid command in this state [LAST]\r\n"),
                (b"uidl 1\r\n", b"-ERR unknown or invalid command in this state [UIDL]\r\n"),
                (b"list\r\n", b"-ERR unknown or invalid command in this state [list]\r\n"),
                (b"dele 1\r\n", b"-ERR unknown or invalid command in this state [dele 1]\r\n"),
                (b"noop\r\n", b"-ERR unknown or invalid command in this state [noop]\r\n"),
                (b"rset\r\n", b"-ERR unknown or invalid command in this state [rset]\r\n"),
                (b"top 1 2\r\n", b"-ERR unknown or invalid command in this state [top 1 2]\r\n"),
                (b"PASS secret\r\n", b"-ERR unknown or invalid command in this state [PASS]\r\n"),
                (b"USER\r\n", b"-ERR too few arguments for the USER command\r\n"),
                (b"USER " + USER.encode() + b"\r\n", b"+OK Password required for " + USER.encode() + b"\r\n"),
                (b"stls\r\n", b"-ERR Command not permitted when TLS active\r\n"),
                (b"PASS wrong\r\n", b"-ERR " + USER.encode() + b" logon failed (-1) in PASS\r\n"),
                (b"USER " + USER.encode() + b"\r\n", b"+OK Password required for " + USER.encode() + b"\r\n"),
                (b"PASS secret\r\n", b"+OK " + USER.encode() + b"'s mailbox has 3 message(s)"),
                (b"USER x\r\n", b"-ERR unknown or invalid command in this state [USER]\r\n"),
                (b"LAST\r\n", b"+OK 0\r\n"),
                (b"LIST 0\r\n", b"-ERR command doesn't exist.\r\n"),
                (b"LIST -1\r\n", b"-ERR command doesn't exist.\r\n"),
                (b"LIST x\r\n", b"-ERR command doesn't exist.\r\n"),
                (b"LIST 4\r\n", b"-ERR command doesn't exist.\r\n"),
                (b"RETR 4\r\n", b"-ERR command doesn't exist.\r\n"),
                (b"TOP 9 1\r\n", b"-ERR command doesn't exist.\r\n"),
                (b"STAT 1\r\n", b"-ERR too many arguments for the STAT command\r\n"),
                (b"DELE 2\r\n", b"+OK\r\n"),
                (b"DELE 2\r\n", b"-ERR command doesn't exist.\r\n"),
                (b"RETR 2\r\n", b"-ERR command doesn't exist.\r\n"),
                (b"LIST 3\r\n", b"+OK 3 "),
                (b"UIDL 3\r\n", b"+OK 3 B0000000003.MSG\r\n"),
                (b"NOOP\r\n", b"+OK\r\n"),
            ]
            for sent, expected in cases:
                assert r.command(sent).startswith(expected), sent
            # LIST and UIDL leave the deleted message out, numbers unchanged.
            assert re.match(rb"^\+OK 2 messages \(\d+ octets\)\r\n1 \d+\r\n3 \d+\r\n\.\r\n$",
                            r.command(b"LIST\r\n", multi=True))
            assert r.command(b"UIDL\r\n", multi=True) == (
                b"+OK unique-id listing follows\r\n1 B0000000001.MSG\r\n3 B0000000003.MSG\r\n.\r\n")
            assert r.command(b"RETR 3\r\n", multi=True).endswith(b"secret body\r\n.\r\n")
            assert r.command(b"LAST\r\n") == b"+OK 3\r\n"
            assert r.command(b"RSET\r\n") == b"+OK\r\n"
            assert r.command(b"LAST\r\n") == b"+OK 0\r\n"
            assert r.command(b"STAT\r\n").startswith(b"+OK 3 ")
            assert r.command(b"QUIT\r\n") == b"+OK localhost.example.test POP3 server signing off (3 messages left)\r\n"
            assert r.closed()
        assert p.messages("taro") == sorted(FIXTURE)


def test_quit_before_login_and_an_overlong_line():
    with pop3_installation() as p:
        with p.start():
            r = Raw(p.port)
            r.line()
            assert r.command(b"QUIT\r\n") == b"+OK localhost.example.test POP3 server signing off (mailbox empty)\r\n"
            assert r.closed()
            r = Raw(p.port)
            r.line()
            r.sock.sendall(b"N" * 131071)
            assert r.closed()


def test_apop_with_poplib_and_its_refusals():
    with pop3_installation() as p:
        put_fixture(p)
        p.set_password_file("taro", PASSWORD, scramble=True)
        with p.start():
            c = poplib.POP3("127.0.0.1", p.port, timeout=20)
            assert c.apop(USER, PASSWORD).startswith(b"+OK " + USER.encode() + b"'s mailbox has 3")
            c.quit()
            # The digest must be the lower-case hex one; upper case is refused.
            r = Raw(p.port)
            stamp = re.search(rb"<[^>]+>", r.line()).group(0)
            digest = hashlib.md5(stamp + PASSWORD.encode()).hexdigest().upper().encode()
            assert r.command(b"APOP " + USER.encode() + b" " + digest + b"\r\n") == (
                b"-ERR " + USER.encode() + b" logon failed (-1) in PASS\r\n")
            # A user without a password file is refused, and no empty password
            # check lets it in.
            assert r.command(b"APOP hanako@" + DOMAIN.encode() + b" " + b"0" * 32 + b"\r\n") == (
                b"-ERR hanako@" + DOMAIN.encode() + b" logon failed (-1) in PASS\r\n")
            r.command(b"QUIT\r\n")
        assert "APOP " + USER + " ****" in p.access_log_text()


def test_a_login_without_its_mailbox_stays_in_the_authorization_state():
    with pop3_installation() as p:
        put_fixture(p)
        with p.start():
            first = login(p.port)
            second = poplib.POP3("127.0.0.1", p.port, timeout=40)
            second.user(USER)
            with pytest.raises(poplib.error_proto, match=r"^b\"-ERR taro@example\.test's logon overlap\.\"$"):
                second.pass_(PASSWORD)
            # No login happened: nothing of a mailbox is shown, and the
            # client may log in again once the mailbox is free.
            with pytest.raises(poplib.error_proto, match=r"in this state \[STAT\]"):
                second.stat()
            first.quit()
            second.user(USER)
            assert second.pass_(PASSWORD).startswith(b"+OK taro@example.test's mailbox has 3")
            assert second.stat()[0] == 3
            second.quit()

            # A mailbox folder where no lock file can be made fails at once
            # with its own reply and a warning for the operator.
            (p.mailbox("taro") / "$LockFile").mkdir()
            third = poplib.POP3("127.0.0.1", p.port, timeout=40)
            third.user(USER)
            start = time.monotonic()
            with pytest.raises(poplib.error_proto,
                               match=r"^b\"-ERR taro@example\.test's mailbox folder cannot be written\.\"$"):
                third.pass_(PASSWORD)
            assert time.monotonic() - start < 4
            with pytest.raises(poplib.error_proto, match=r"in this state \[STAT\]"):
                third.stat()
            third.quit()
        events = (p.inst.root / "log" / "eventlog").read_text(errors="replace")
        assert "POP3 login refused: the mailbox folder " in events
        assert "cannot be written" in events


def curl(args, timeout=60):
    return subprocess.run(["curl", "-s", "-S", "--max-time", "30"] + args,
                          capture_output=True, timeout=timeout)


def test_curl_retrieves_with_each_sasl_mechanism():
    with pop3_installation(service={"AUTHMode": "plain login cram-md5 xoauth2"}) as p:
        put_fixture(p)
        p.set_password_file("taro", PASSWORD)
        verifier = p.inst.program_file("verify.py", (
            "import sys\n"
            "token = sys.stdin.readline().strip()\n"
            "if token == 'good-token':\n"
            "    print('{\"status\": \"active\", \"email\": \"%s\"}')\n"
            "else:\n"
            "    print('{\"error\": \"invalid\"}')\n") % USER)
        p.inst.program_file("oauth2.dat", "imap = \"active\" /bin/false\r\n"
                                          "pop3 = \"active\" /usr/bin/python3 %s %%s\r\n" % verifier)
        with p.start() as svc:
            for url, options in [
                ("pop3://127.0.0.1:%d/3" % p.port, ["--login-options", "AUTH=PLAIN"]),
                ("pop3://127.0.0.1:%d/3" % p.port, ["--login-options", "AUTH=LOGIN"]),
                ("pop3://127.0.0.1:%d/3" % p.port, ["--login-options", "AUTH=CRAM-MD5"]),
                ("pop3s://127.0.0.1:%d/3" % p.tls_port, ["-k", "--login-options", "AUTH=PLAIN"]),
                ("pop3://127.0.0.1:%d/3" % p.port, ["--ssl-reqd", "-k", "--login-options", "AUTH=LOGIN"]),
            ]:
                r = curl(["-u", "%s:%s" % (USER, PASSWORD)] + options + [url])
                assert r.returncode == 0, (options, r.stderr)
                assert b"secret body" in r.stdout, options
            r = curl(["-u", USER + ":", "--oauth2-bearer", "good-token", "--login-options", "AUTH=XOAUTH2",
                      "pop3://127.0.0.1:%d/3" % p.port])
            assert r.returncode == 0, r.stderr
            assert b"secret body" in r.stdout
            r = curl(["-u", USER + ":", "--oauth2-bearer", "bad-token", "--login-options", "AUTH=XOAUTH2",
                      "pop3://127.0.0.1:%d/3" % p.port])
            assert r.returncode != 0
            r = curl(["-u", "%s:%s" % (USER, "wrong"), "--login-options", "AUTH=CRAM-MD5",
                      "pop3://127.0.0.1:%d/3" % p.port])
            assert r.returncode != 0
            console = svc.output()
        log = p.access_log_text()
        for mechanism in ("PLAIN", "LOGIN", "CRAM-MD5", "XOAUTH2"):
            assert "AUTH %s OK" % mechanism in log
        secrets = [PASSWORD, "good-token", "bad-token", base64.b64encode(b"\0" + USER.encode() + b"\0" + PASSWORD.encode()).decode()]
        for text in (log, p.trace_text(), console):
            for secret in secrets:
                assert secret not in text


def test_auth_exchanges_by_hand():
    with pop3_installation() as p:
        put_fixture(p)
        p.set_password_file("taro", PASSWORD)
        with p.start():
            r = Raw(p.port)
            r.line()
            assert r.command(b"AUTH\r\n", multi=True) == (
                b"+OK Listing of supported mechanisms follows\r\nCRAM-MD5\r\nLOGIN\r\nPLAIN\r\n.\r\n")
            # An unknown mechanism leaves nothing half-done: no user, no PASS.
            assert r.command(b"AUTH FOO\r\n") == b"-ERR Unrecognized authentication type\r\n"
            assert r.command(b"PASS secret\r\n") == b"-ERR unknown or invalid command in this state [PASS]\r\n"
            # CRAM-MD5 with an upper-case digest fails at once.
            challenge = base64.b64decode(r.command(b"AUTH CRAM-MD5\r\n")[2:].strip())
            assert re.match(rb"^<\d{6}\.-?\d+@localhost\.example\.test>$", challenge)
            digest = hmac.new(PASSWORD.encode(), challenge, "md5").hexdigest()
            answer = base64.b64encode(USER.encode() + b" " + digest.upper().encode())
            assert r.command(answer + b"\r\n") == b"-ERR " + USER.encode() + b" logon failed (-1) in PASS\r\n"
            challenge = base64.b64decode(r.command(b"AUTH CRAM-MD5\r\n")[2:].strip())
            digest = hmac.new(PASSWORD.encode(), challenge, "md5").hexdigest()
            answer = base64.b64encode(USER.encode() + b" " + digest.encode())
            assert r.command(answer + b"\r\n").startswith(b"+OK " + USER.encode() + b"'s mailbox has 3")
            assert r.command(b"AUTH PLAIN x\r\n") == b"-ERR unknown or invalid command in this state [AUTH]\r\n"
            r.command(b"QUIT\r\n")


def test_plain_acts_only_for_its_own_account():
    """PLAIN names an authorization identity besides the account it proves;
    no account may act for another one, so any identity but its own is
    refused like a wrong password, and the client may try again."""
    refused = b"-ERR " + USER.encode() + b" logon failed (-1) in PASS\r\n"
    cases = [
        (b"", True),
        (USER.encode(), True),
        (USER.upper().encode(), True),
        (b"hanako@" + DOMAIN.encode(), False),
        (b"postmaster", False),
        (b"taro", False),
    ]
    with pop3_installation() as p:
        put_fixture(p)
        with p.start():
            for authzid, accepted in cases:
                answer = base64.b64encode(authzid + b"\0" + USER.encode() + b"\0" + PASSWORD.encode())
                for initial in (True, False):
                    r = Raw(p.port)
                    r.line()
                    if initial:
                        reply = r.command(b"AUTH PLAIN " + answer + b"\r\n")
                    else:
                        assert r.command(b"AUTH PLAIN\r\n") == b"+ " + base64.b64encode(b"sendcode:") + b"\r\n"
                        reply = r.command(answer + b"\r\n")
                    if accepted:
                        assert reply.startswith(b"+OK " + USER.encode() + b"'s mailbox has 3"), (authzid, reply)
                    else:
                        assert reply == refused, (authzid, initial, reply)
                        # The session is back in the authorization state.
                        plain = base64.b64encode(b"\0" + USER.encode() + b"\0" + PASSWORD.encode())
                        assert r.command(b"AUTH PLAIN " + plain + b"\r\n").startswith(b"+OK ")
                    r.command(b"QUIT\r\n")
                    r.close()


def test_fetchmail_with_apop_and_uidl(tmp_path):
    with pop3_installation() as p:
        stored = put_fixture(p)
        p.set_password_file("taro", PASSWORD)
        rc = tmp_path / "fetchmailrc"
        rc.write_text("set no syslog\npoll 127.0.0.1 protocol apop port %d uidl\n"
                      "  user \"%s\" password \"%s\" is root here\n  mda \"/bin/cat >> %s\"\n  keep\n"
                      % (p.port, USER, PASSWORD, tmp_path / "delivered"))
        rc.chmod(0o600)
        with p.start():
            env = dict(os.environ, HOME=str(tmp_path), FETCHMAILHOME=str(tmp_path))
            r = subprocess.run(["fetchmail", "-f", str(rc), "--nosslcertck", "-v"], env=env,
                               capture_output=True, timeout=120)
            assert r.returncode == 0, r.stdout + r.stderr
            delivered = (tmp_path / "delivered").read_bytes()
            assert b"secret body" in delivered and b".dotted line" in delivered
            # With UIDL the second run finds nothing new.
            r = subprocess.run(["fetchmail", "-f", str(rc), "--nosslcertck", "-v"], env=env,
                               capture_output=True, timeout=120)
            assert r.returncode == 1, r.stdout + r.stderr
        assert {n: (p.mailbox("taro") / n).read_bytes() for n in p.messages("taro")} == stored


def test_openssl_starttls_and_implicit_tls():
    with pop3_installation() as p:
        put_fixture(p)
        with p.start():
            client = subprocess.Popen(["openssl", "s_client", "-quiet", "-starttls", "pop3", "-connect",
                                       "127.0.0.1:%d" % p.port],
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            # One command at a time, as a person types them.
            for line in (b"CAPA", b"USER " + USER.encode(), b"PASS " + PASSWORD.encode(), b"STAT", b"QUIT"):
                time.sleep(0.5)
                client.stdin.write(line + b"\r\n")
                client.stdin.flush()
            out = client.communicate(timeout=30)[0]
            assert b"+OK 3 " in out, out
            assert b"STLS" not in out.split(b"+OK Capability list follows")[1].split(b".\r\n")[0]
            with socket.create_connection(("127.0.0.1", p.tls_port), timeout=20) as raw:
                with tls_context().wrap_socket(raw) as s:
                    assert s.recv(512).startswith(b"+OK ORVEL POP3 Server")
                    s.sendall(b"STLS\r\n")
                    assert s.recv(512) == b"-ERR Command not permitted when TLS active\r\n"


def test_lockout_after_repeated_failures():
    with pop3_installation(service={"AuthLockOut": 2, "AuthLockOutTime": 10}) as p:
        with p.start():
            r = Raw(p.port)
            r.line()
            r.command(b"USER " + USER.encode() + b"\r\n")
            assert r.command(b"PASS bad\r\n") == b"-ERR " + USER.encode() + b" logon failed (-1) in PASS\r\n"
            r.command(b"USER " + USER.encode() + b"\r\n")
            assert r.command(b"PASS bad\r\n") == b"-ERR " + USER.encode() + b" logon failed (-2) in PASS\r\n"
            assert r.closed()
            # The blocked address gets no greeting at all.
            r = Raw(p.port)
            assert r.closed()


def test_accept_limit_refuses_the_next_client():
    with pop3_installation(service={"AcceptLimit": 1}) as p:
        with p.start():
            first = Raw(p.port)
            assert first.line().startswith(b"+OK")
            second = Raw(p.port)
            assert second.line() == b"-ERR exceeds an accepting limit.\r\n"
            assert second.closed()
            first.command(b"QUIT\r\n")
            first.close()
            deadline = time.monotonic() + 10
            while True:
                third = Raw(p.port)
                if third.line().startswith(b"+OK") or time.monotonic() > deadline:
                    break
                time.sleep(0.2)
            assert third.command(b"NOOP\r\n").startswith(b"-ERR unknown")


def test_shared_drop_moves_into_inbox():
    with pop3_installation() as p:
        put_fixture(p)
        (p.mailbox("taro") / "$sharepop3").write_bytes(b"")
        with p.start():
            c = login(p.port)
            assert c.stat()[0] == 3
            assert c.uidl()[1] == [b"1 0000000001-100000.MSG", b"2 0000000002-100000.MSG",
                                   b"3 0000000003-100000.MSG"]
            assert b"secret body" in b"\r\n".join(c.retr(3)[1])
            c.quit()
        assert p.messages("taro") == []
        assert sorted(x.name for x in (p.mailbox("taro") / "INBOX").glob("*.MSG")) == [
            "0000000001-100000.MSG", "0000000002-100000.MSG", "0000000003-100000.MSG"]


@pytest.mark.skipif(os.geteuid() != 0, reason="makes system accounts (needs root)")
def test_system_accounts_need_the_mail_group():
    with system_accounts("orvp", PASSWORD) as (group, member, outsider):
        with pop3_installation(settings={"UserManager": 1, "MailGroup": group}) as p:
            p.put_message(member, "B0000000001.MSG", b"Subject: system\r\n\r\nhello\r\n.\r\n")
            with p.start():
                c = login(p.port, "%s@%s" % (member, DOMAIN))
                assert c.retr(1)[1] == [b"Subject: system", b"", b"hello"]
                c.quit()
                r = Raw(p.port)
                r.line()
                r.command(b"USER %s\r\n" % outsider.encode())
                assert r.command(b"PASS %s\r\n" % PASSWORD.encode()) == (
                    b"-ERR %s logon failed (1385) in PASS\r\n" % outsider.encode())
                r.command(b"USER %s\r\n" % member.encode())
                assert r.command(b"PASS wrong\r\n").startswith(b"-ERR %s logon failed (" % member.encode())
                r.command(b"QUIT\r\n")


def test_idle_clients_are_dropped_and_overlap_mode_takes_no_lock():
    with pop3_installation(service={"Timeout": 2, "PassOverlapCheck": 1}) as p:
        put_fixture(p)
        with p.start():
            idle = Raw(p.port)
            idle.line()
            started = time.monotonic()
            assert idle.line() == TIMEOUT_REPLY
            assert idle.closed()
            assert time.monotonic() - started < 15
            first = login(p.port)
            second = login(p.port)
            assert first.stat()[0] == second.stat()[0] == 3
            assert not (p.mailbox("taro") / "$LockFile").exists()
            assert first.top(3, 0)[1] == [b"Subject: scrambled", b""]
            assert second.top(1, 1)[1] == [b"Received: from client", b"Subject: plain", b"", b"first line"]
            first.quit()
            second.quit()


def test_control_characters_are_refused_and_echoed_escaped():
    """A line with a NUL or a control character is no command: the reply
    quotes it escaped and the session stays as it was. A user name decoded
    from an AUTH answer is echoed escaped: a name holding CR LF adds no line
    to the reply stream."""
    b64 = lambda data: base64.b64encode(data)
    with pop3_installation() as p:
        put_fixture(p)
        with p.start():
            c = Raw(p.port)
            assert c.line().startswith(b"+OK")
            for sent, reply in [
                (b"USER taro\0@example.test\r\n",
                 b"-ERR unknown or invalid command in this state [USER taro\\x00@example.test]\r\n"),
                (b"USER taro\x1b[2J\r\n",
                 b"-ERR unknown or invalid command in this state [USER taro\\x1b[2J]\r\n"),
                (b"\0QUIT\r\n", b"-ERR unknown or invalid command in this state [\\x00QUIT]\r\n"),
                (b"PASS sec\x01ret\r\n", b"-ERR unknown or invalid command in this state [PASS ****]\r\n"),
                # Nothing changed: no user was taken, so PASS is out of order.
                (b"PASS secret\r\n", b"-ERR unknown or invalid command in this state [PASS]\r\n"),
            ]:
                assert c.command(sent) == reply, sent
            # Names from AUTH answers: PLAIN's, and LOGIN's (refused before
            # its password is asked for).
            for command, answers, name in [
                (b"AUTH PLAIN " + b64(b"\0x\r\n+OK taro's mailbox has 9\0pw") + b"\r\n", [],
                 b"x\\x0d\\x0a+OK taro's mailbox has 9"),
                (b"AUTH PLAIN " + b64(b"\0" + USER.encode() + b"\x07\0" + PASSWORD.encode()) + b"\r\n",
                 [], USER.encode() + b"\\x07"),
                (b"AUTH LOGIN\r\n", [b64(b"y\r\n.\r\n")], b"y\\x0d\\x0a.\\x0d\\x0a"),
            ]:
                c.sock.sendall(command)
                for answer in answers:
                    assert c.line().startswith(b"+ ")
                    c.sock.sendall(answer + b"\r\n")
                assert c.line() == b"-ERR " + name + b" logon failed (-1) in PASS\r\n"
                # The next reply is the next command's own.
                assert c.command(b"NOOP\r\n").startswith(b"-ERR unknown or invalid command")
            c.command(b"QUIT\r\n")
            c.close()
        # The logs show what came, escaped; never a raw control byte.
        for text in (p.access_log_text(), p.trace_text()):
            assert "\x1b" not in text and "\x07" not in text and "\0" not in text
        assert "USER taro\\x1b[2J" in p.trace_text()


def test_a_client_that_dribbles_a_byte_now_and_then_is_cut_off_after_the_timeout():
    with pop3_installation(service={"Timeout": 2}) as p:
        with p.start():
            c = Raw(p.port)
            assert c.line().startswith(b"+OK")
            start = time.monotonic()
            try:
                for byte in b"USER taro@example.test and more and more and more":
                    c.sock.sendall(bytes([byte]))
                    time.sleep(0.25)
            except OSError:
                pass
            assert c.line() == TIMEOUT_REPLY
            assert c.closed()
            assert time.monotonic() - start < 6
            c.close()


def test_a_client_that_does_not_log_in_gives_its_place_back():
    """LoginTimeout: a session not logged in by then is closed with the
    time-out reply, however busy it keeps itself; a logged-in one stays."""
    with pop3_installation(service={"LoginTimeout": 2}) as p:
        put_fixture(p)
        with p.start():
            idle = Raw(p.port)
            assert idle.line().startswith(b"+OK")
            user = login(p.port)
            start = time.monotonic()
            replies = []
            while time.monotonic() - start < 6:
                replies.append(idle.command(b"CAPA\r\n", multi=True))
                if not replies[-1].startswith(b"+OK"):
                    break
                assert user.noop().startswith(b"+OK")
                time.sleep(0.3)
            assert replies[-1] == TIMEOUT_REPLY
            assert 1.5 < time.monotonic() - start < 4
            assert idle.closed()
            idle.close()
            assert user.stat()[0] == 3
            user.quit()


def test_stls_takes_no_argument_and_replies_quote_no_8bit_byte():
    with pop3_installation() as p:
        with p.start():
            # STLS has no argument (RFC 2595): refused, the session stays
            # plain and may still start TLS.
            c = Raw(p.port)
            assert c.line().startswith(b"+OK")
            assert c.command(b"STLS extra\r\n") == b"-ERR too many arguments for the STLS command\r\n"
            assert c.command(b"STLS\r\n") == b"+OK Begin TLS negotiation\r\n"
            c.close()
            c = Raw(p.port)
            assert c.line().startswith(b"+OK")
            for sent, reply in [
                (b"XFOO \xff\xfe\r\n", b"-ERR unknown or invalid command in this state [XFOO \\xff\\xfe]\r\n"),
                (b"USER \xff\xfe\r\n", b"+OK Password required for \\xff\\xfe\r\n"),
                (b"PASS wrong\r\n", b"-ERR \\xff\\xfe logon failed (-1) in PASS\r\n"),
            ]:
                assert c.command(sent) == reply, sent
            c.close()
