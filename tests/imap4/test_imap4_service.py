"""orvlimap4s driven from outside with real IMAP clients: openssl s_client
with STARTTLS and implicit TLS, python's imaplib, curl over imap:// and
imaps:// with each login form, and raw sockets where the exact bytes
matter (pipelining, STARTTLS with a command behind it, over-long input)."""
import base64
import imaplib
import os
import socket
import subprocess
import time

import pytest

from imap4_fixture import DOMAIN, Raw, imap4_installation, tls_context
from mail_reader_fixture import system_accounts

USER = "taro@" + DOMAIN
PASSWORD = "secret"
ODD_USER = "hanako@" + DOMAIN
ODD_PASSWORD = 'pa ss"wd'  # a blank and a quote
APOP_PASSWORD = "apop-secret"
ACCOUNTS = (("taro", PASSWORD), ("hanako", ODD_PASSWORD), ("jiro", "jiro-pw"))
AUTH_TYPES = "CRAM-MD5 LOGIN PLAIN XOAUTH2"
CAPABILITY_BEFORE_TLS = (b"* CAPABILITY IMAP4 IMAP4rev1 STARTTLS IDLE UIDPLUS NAMESPACE "
                         b"AUTH=CRAM-MD5 AUTH=LOGIN AUTH=PLAIN AUTH=XOAUTH2\r\n")
CAPABILITY_AFTER_TLS = CAPABILITY_BEFORE_TLS.replace(b"STARTTLS ", b"")
GREETING = b"* OK ORVEL IMAP4rev1 Server (4.67) Ready. \r\n"
TIMEOUT_REPLY = b"* BYE Autologout; connection timed out\r\n"

# The verifier: "good-token" belongs to taro, "other-token" to hanako, and
# "user:<address>" to that address.
VERIFIER = r'''
import json, sys
token = sys.stdin.readline().strip()
owners = {"good-token": "taro@example.test", "other-token": "hanako@example.test"}
if token.startswith("user:"):
    owners[token] = token[5:]
if token in owners:
    print(json.dumps({"status": "active", "email": owners[token]}))
else:
    print(json.dumps({"error": "invalid_token"}))
'''


def install_verifier(p):
    verifier = p.inst.program_file("verify.py", VERIFIER)
    p.inst.program_file("oauth2.dat", "pop3 = \"active\" /bin/false\r\n"
                                      "imap = \"active\" /usr/bin/python3 %s %%s\r\n" % verifier)


def xoauth2(user, token):
    return "user=%s\x01auth=Bearer %s\x01\x01" % (user, token)


def curl(args, timeout=60):
    return subprocess.run(["curl", "-s", "-S", "--max-time", "30"] + args,
                          capture_output=True, timeout=timeout)


def s_client(args, lines, pause=0.5):
    """openssl s_client with `lines` written one after the other (each
    element written at once); the server's output."""
    client = subprocess.Popen(["openssl", "s_client", "-quiet"] + args,
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
    for data in lines:
        time.sleep(pause)
        try:
            client.stdin.write(data)
            client.stdin.flush()
        except BrokenPipeError:
            break
    try:
        return client.communicate(timeout=30)[0]
    except ValueError:
        return client.stdout.read()


@pytest.fixture(scope="module")
def imap():
    """One installation for the tests that share it: own account database,
    a password file for taro, $offimap4 for jiro, the XOAUTH2 verifier."""
    with imap4_installation(accounts=ACCOUNTS, service={"ImapAuthType": AUTH_TYPES}) as p:
        p.set_password_file("taro", APOP_PASSWORD)
        (p.mailbox("jiro") / "$offimap4").write_bytes(b"")
        install_verifier(p)
        with p.start() as svc:
            p.service = svc
            yield p


def test_openssl_starttls_and_implicit_tls(imap):
    # Before TLS, byte for byte, and STARTTLS with a command behind it in
    # the same packet: that command is dropped, the handshake follows.
    r = Raw(imap.port)
    assert r.line() == GREETING
    assert r.command(b"c1 CAPABILITY\r\n") == CAPABILITY_BEFORE_TLS + b"c1 OK CAPABILITY completed\r\n"
    # STARTTLS takes no argument: refused, the session stays plain.
    assert r.command(b"s0 STARTTLS extra\r\n") == b"s0 BAD STARTTLS illegal argument\r\n"
    assert r.command(b"s1 STARTTLS\r\nx1 NOOP\r\n", b"s1") == b"s1 OK Begin TLS negotiation now\r\n"
    r.starttls()
    assert r.command(b"c2 NOOP\r\n") == b"c2 OK NOOP completed\r\n"
    r.close()

    # After s_client's STARTTLS: the list without STARTTLS; two commands
    # in one write are both answered, in order.
    out = s_client(["-starttls", "imap", "-connect", "127.0.0.1:%d" % imap.port],
                   [b"a CAPABILITY\r\nb NOOP\r\n", b"c STARTTLS\r\n", b"d LOGOUT\r\n"])
    assert out == (CAPABILITY_AFTER_TLS + b"a OK CAPABILITY completed\r\nb OK NOOP completed\r\n"
                   b"c BAD Command not permitted when TLS active\r\n"
                   b"* BYE ORVEL IMAP4rev1 Server terminating connection\r\n"
                   b"d OK LOGOUT completed\r\n"), out

    # The "<address> <port>*" entry: TLS from the first byte.
    out = s_client(["-connect", "127.0.0.1:%d" % imap.tls_port],
                   [b"a CAPABILITY\r\n", b"b LOGOUT\r\n"])
    assert out.startswith(GREETING + CAPABILITY_AFTER_TLS + b"a OK CAPABILITY completed\r\n"), out

    # A literal that would pass the command's limit ends the connection
    # before anything is asked for.
    out = s_client(["-connect", "127.0.0.1:%d" % imap.tls_port],
                   [b"a LOGIN {5000}\r\n", b"b NOOP\r\n"])
    assert out == GREETING, out


def test_pipelining_and_overlong_input(imap):
    r = Raw(imap.port)
    r.line()
    # Pipelined commands, one with a literal, answered in order.
    r.sock.sendall(b"p1 NOOP\r\np2 LOGIN {17}\r\n" + USER.encode() + b" " + PASSWORD.encode() +
                   b"\r\np3 NAMESPACE\r\n")
    assert r.until_tagged(b"p3") == (b"p1 OK NOOP completed\r\n"
                                     b"+ Ready for additional command text\r\n"
                                     b"p2 OK LOGIN completed\r\n"
                                     b"* NAMESPACE ((\"\" \"/\")) NIL NIL\r\n"
                                     b"p3 OK NAMESPACE completed\r\n")
    assert r.command(b"p4 LOGIN {x}\r\n") == b"p4 BAD LOGIN illegal argument\r\n"
    r.close()
    # A line that never ends within the limit.
    r = Raw(imap.port)
    r.line()
    r.sock.sendall(b"a NOOP " + b"x" * 4100)
    assert r.closed()
    # A literal that fits, with a line after it that does not.
    r = Raw(imap.port)
    r.line()
    assert r.command(b"a LOGIN {4000}\r\n", b"+") == b"+ Ready for additional command text\r\n"
    r.sock.sendall(b"y" * 4000 + b" " + b"z" * 200 + b"\r\n")
    assert r.closed()
    # A handshake that fails after STARTTLS leaves nothing to talk over.
    r = Raw(imap.port)
    r.line()
    assert r.command(b"s STARTTLS\r\n") == b"s OK Begin TLS negotiation now\r\n"
    r.sock.sendall(b"this is no client hello\r\n")
    assert r.closed()


def test_imaplib_logins(imap):
    # LOGIN with a password that holds a blank and a quote (imaplib quotes
    # it), and with the password sent as a literal.
    c = imaplib.IMAP4("127.0.0.1", imap.port, timeout=20)
    assert c.login(ODD_USER, ODD_PASSWORD)[0] == "OK"
    assert c.noop()[0] == "OK"
    c.logout()
    c = imaplib.IMAP4("127.0.0.1", imap.port, timeout=20)
    c.literal = ODD_PASSWORD.encode()
    assert c._simple_command("LOGIN", ODD_USER)[0] == "OK"
    c.logout()

    # Each mechanism over STARTTLS and over implicit TLS.
    plain = lambda _: "\0%s\0%s" % (USER, APOP_PASSWORD)
    answers = iter([USER, APOP_PASSWORD])
    login = lambda _: next(answers)
    for mechanism, answer in (("PLAIN", plain), ("LOGIN", login),
                              ("XOAUTH2", lambda _: xoauth2(USER, "good-token"))):
        c = imaplib.IMAP4("127.0.0.1", imap.port, timeout=20)
        c.starttls(tls_context())
        assert c.authenticate(mechanism, answer)[0] == "OK", mechanism
        c.logout()
    c = imaplib.IMAP4_SSL("127.0.0.1", imap.tls_port, ssl_context=tls_context(), timeout=20)
    assert c.login_cram_md5(USER, APOP_PASSWORD)[0] == "OK"
    c.logout()

    refusals = [
        # No password file: CRAM-MD5 has no secret to prove.
        lambda c: c.login_cram_md5(ODD_USER, ODD_PASSWORD),
        # A token the verifier gives to another user.
        lambda c: c.authenticate("XOAUTH2", lambda _: xoauth2(USER, "other-token")),
        lambda c: c.authenticate("XOAUTH2", lambda _: xoauth2(USER, "bad-token")),
        # $offimap4 in jiro's mailbox.
        lambda c: c.login("jiro@" + DOMAIN, "jiro-pw"),
        lambda c: c.login(USER, "wrong"),
    ]
    for refusal in refusals:
        c = imaplib.IMAP4("127.0.0.1", imap.port, timeout=20)
        with pytest.raises(imaplib.IMAP4.error):
            refusal(c)
        assert c.noop()[0] == "OK"  # the session goes on
        c.logout()


def test_curl_logins(imap):
    url = "imap://127.0.0.1:%d" % imap.port
    for credentials, options in [
        ("%s:%s" % (USER, APOP_PASSWORD), ["--login-options", "AUTH=PLAIN", url]),
        ("%s:%s" % (USER, APOP_PASSWORD), ["--login-options", "AUTH=LOGIN", "--ssl-reqd", "-k", url]),
        ("%s:%s" % (USER, APOP_PASSWORD), ["--login-options", "AUTH=CRAM-MD5", url]),
        ("%s:%s" % (USER, APOP_PASSWORD),
         ["--login-options", "AUTH=PLAIN", "-k", "imaps://127.0.0.1:%d" % imap.tls_port]),
        (USER + ":", ["--login-options", "AUTH=XOAUTH2", "--oauth2-bearer", "good-token", url]),
    ]:
        r = curl(["-u", credentials, "-X", "NOOP"] + options)
        assert r.returncode == 0, (options, r.stderr)
    for credentials, options in [
        (USER + ":", ["--login-options", "AUTH=XOAUTH2", "--oauth2-bearer", "other-token", url]),
        ("%s:%s" % (ODD_USER, ODD_PASSWORD), ["--login-options", "AUTH=CRAM-MD5", url]),
        ("%s:%s" % (USER, "wrong"), ["--login-options", "AUTH=PLAIN", url]),
    ]:
        r = curl(["-u", credentials, "-X", "NOOP"] + options)
        assert r.returncode == 67, (options, r.returncode, r.stderr)


def test_curl_login_command_and_the_logs():
    """curl falls back to the LOGIN command when no mechanism it can use
    is offered; afterwards no log holds a secret of any test."""
    with imap4_installation(accounts=ACCOUNTS, service={"ImapAuthType": "XOAUTH2"}) as p:
        with p.start() as svc:
            for user, password in ((USER, PASSWORD), (ODD_USER, ODD_PASSWORD)):
                r = curl(["-u", "%s:%s" % (user, password), "-X", "NOOP",
                          "imap://127.0.0.1:%d" % p.port])
                assert r.returncode == 0, r.stderr
            r = curl(["-u", "%s:%s" % (USER, "wrong"), "-X", "NOOP", "imap://127.0.0.1:%d" % p.port])
            assert r.returncode == 67, r.stderr
        log = p.access_log_text()
        assert ("LOGIN %s **** Success" % USER) in log
        assert ("LOGIN \"%s\" **** Success" % ODD_USER) in log or ("LOGIN %s **** Success" % ODD_USER) in log
        assert ("LOGIN %s **** failed" % USER) in log
        assert_no_secret([log, p.trace_text(), svc.output()])


def assert_no_secret(texts):
    plain = base64.b64encode(("\0%s\0%s" % (USER, APOP_PASSWORD)).encode()).decode()
    secrets = [PASSWORD, ODD_PASSWORD, "pa ss", APOP_PASSWORD, "jiro-pw", "good-token",
               "other-token", "bad-token", plain, base64.b64encode(APOP_PASSWORD.encode()).decode(),
               base64.b64encode(xoauth2(USER, "good-token").encode()).decode()[:40],
               # the start of every CRAM-MD5 answer for taro
               base64.b64encode((USER + " ").encode()).decode()]
    for text in texts:
        for secret in secrets:
            assert secret not in text, secret


def test_the_shared_installation_logged_no_secret(imap):
    log = imap.access_log_text()
    for mechanism in ("PLAIN", "LOGIN", "CRAM-MD5", "XOAUTH2"):
        assert ("AUTHENTICATE %s Success" % mechanism) in log, mechanism
    assert "AUTHENTICATE XOAUTH2 failed" in log
    assert_no_secret([log, imap.trace_text(), imap.service.output()])


def test_lockouts_and_the_accept_limit():
    service = {"AuthLockOut": 2, "AuthLockOutTime": 10, "AcceptLimit": 1}
    with imap4_installation(service=service) as p:
        with p.start():
            first = Raw(p.port)
            assert first.line() == GREETING
            second = Raw(p.port)
            assert second.line() == b"* BYE exceeds an accepting limit.\r\n"
            assert second.closed()
            assert first.command(b"a LOGIN %s bad\r\n" % USER.encode()) == b"a NO LOGIN fails\r\n"
            assert first.command(b"b LOGIN %s bad\r\n" % USER.encode()) == b"b NO LOGIN fails\r\n"
            assert first.closed()
            # The address is blocked now: no greeting at all.
            deadline = time.monotonic() + 10
            while True:
                third = Raw(p.port)
                if third.closed() or time.monotonic() > deadline:
                    break
                time.sleep(0.2)
            assert third.closed()
    # IPLockOut counts connections even without an accept limit.
    service = {"IPLockOut": 2, "IPLockOutTime": 60, "IPLockOutSPTime": 60}
    with imap4_installation(service=service) as p:
        with p.start():
            first = Raw(p.port)
            assert first.line() == GREETING
            second = Raw(p.port)
            assert second.line() == b"* BYE exceeds an accepting limit.\r\n"


@pytest.mark.skipif(os.geteuid() != 0, reason="makes system accounts (needs root)")
def test_system_accounts_of_the_mail_group():
    with system_accounts("orvi", PASSWORD) as (group, member, outsider):
        with imap4_installation(settings={"UserManager": 1, "MailGroup": group},
                                service={"ImapAuthType": AUTH_TYPES}) as p:
            for user in (member, outsider):
                p.set_password_file(user, APOP_PASSWORD)
            install_verifier(p)
            member_address, outsider_address = member + "@" + DOMAIN, outsider + "@" + DOMAIN
            with p.start():
                c = imaplib.IMAP4("127.0.0.1", p.port, timeout=20)
                assert c.login(member_address, PASSWORD)[0] == "OK"
                c.logout()
                url = "imap://127.0.0.1:%d" % p.port
                for mechanism in ("PLAIN", "LOGIN", "CRAM-MD5"):
                    r = curl(["-u", "%s:%s" % (member_address, APOP_PASSWORD), "-X", "NOOP",
                              "--login-options", "AUTH=" + mechanism, url])
                    assert r.returncode == 0, (mechanism, r.stderr)
                r = curl(["-u", member_address + ":", "-X", "NOOP", "--login-options", "AUTH=XOAUTH2",
                          "--oauth2-bearer", "user:" + member_address, url])
                assert r.returncode == 0, r.stderr
                # The secrets are right, the group is not.
                c = imaplib.IMAP4("127.0.0.1", p.port, timeout=20)
                for refusal in (lambda: c.login(outsider_address, PASSWORD),
                                lambda: c.login_cram_md5(outsider_address, APOP_PASSWORD),
                                lambda: c.authenticate("XOAUTH2", lambda _: xoauth2(
                                    outsider_address, "user:" + outsider_address))):
                    with pytest.raises(imaplib.IMAP4.error):
                        refusal()
                c.logout()


def dribble(sock, data, pause=0.25):
    """Sends `data` a byte at a time until the server closes."""
    try:
        for byte in data:
            sock.sendall(bytes([byte]))
            time.sleep(pause)
    except OSError:
        pass


def test_a_client_that_dribbles_is_cut_off_after_the_timeout():
    with imap4_installation(service={"Timeout": 2}) as p:
        with p.start():
            # A command that never ends, over the plain port.
            c = Raw(p.port)
            assert c.line() == GREETING
            start = time.monotonic()
            dribble(c.sock, b"a LOGIN taro@example.test and more and more and more")
            assert c.line() == TIMEOUT_REPLY
            assert c.closed()
            assert time.monotonic() - start < 6
            c.close()
            # A handshake that never ends, over the implicit TLS port: the
            # start of a client hello, a byte at a time.
            c = socket.create_connection(("127.0.0.1", p.tls_port), timeout=20)
            start = time.monotonic()
            dribble(c, b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03" + b"\x00" * 40)
            assert time.monotonic() - start < 6
            c.close()


def test_a_literal_sent_at_a_fair_rate_may_take_longer_than_the_timeout():
    """A command with its literals is one record: Timeout, then what its
    bytes earn at MinDataRate; an APPEND's message likewise."""
    with imap4_installation(service={"Timeout": 2, "MinDataRate": 500}) as p:
        with p.start():
            c = Raw(p.port)
            c.line()
            assert c.command(b"a LOGIN %s %s\r\n" % (USER.encode(), PASSWORD.encode())).endswith(b"a OK LOGIN completed\r\n")
            message = b"Subject: slow\r\n\r\n" + (b"z" * 98 + b"\r\n") * 70
            c.sock.sendall(b"b APPEND INBOX {%d}\r\n" % len(message))
            assert c.line().startswith(b"+ ")
            start = time.monotonic()
            for at in range(0, len(message), 250):  # 2,500 bytes/s: 2.8 s in all
                c.sock.sendall(message[at:at + 250])
                time.sleep(0.1)
            assert c.command(b"\r\n", b"b").startswith(b"b OK ")
            assert time.monotonic() - start > 2.5
            c.command(b"z LOGOUT\r\n")
            c.close()


def test_a_client_that_does_not_log_in_gives_its_place_back():
    """LoginTimeout: a session not logged in by then is closed with the
    untagged BYE, however busy it keeps itself; a logged-in one stays."""
    with imap4_installation(service={"LoginTimeout": 2}) as p:
        with p.start():
            idle = Raw(p.port)
            assert idle.line() == GREETING
            user = imaplib.IMAP4("127.0.0.1", p.port, timeout=20)
            user.login(USER, PASSWORD)
            start = time.monotonic()
            answer = b""
            while time.monotonic() - start < 6:
                answer = idle.command(b"n NOOP\r\n")
                if not answer.startswith(b"n OK"):
                    break
                assert user.noop()[0] == "OK"
                time.sleep(0.3)
            assert answer == TIMEOUT_REPLY
            assert 1.5 < time.monotonic() - start < 4
            assert idle.closed()
            idle.close()
            assert user.select("INBOX")[0] == "OK"
            user.logout()


def test_replies_quote_no_8bit_byte(imap):
    r = Raw(imap.port)
    r.line()
    # A tag must be 7-bit text to be echoed; a command word is quoted escaped.
    assert r.command(b"\xff\xfe NOOP\r\n", b"*") == b"* BAD Invalid tag\r\n"
    assert r.command(b"t1 X\xe9 arg\r\n") == b"t1 BAD unkown command.(X\\xe9)\r\n"
    assert r.command(b"t2 LOGIN %s %s\r\n" % (USER.encode(), PASSWORD.encode())).endswith(b"t2 OK LOGIN completed\r\n")
    assert r.command(b"t3 SELECT INBOX\r\n").endswith(b"t3 OK [READ-WRITE] SELECT completed\r\n")
    assert r.command(b"t4 UID F\xe9TCH 1\r\n") == b"t4 BAD illegal argument.(F\\xe9TCH)\r\n"
    assert r.command(b"t5 LOGOUT\r\n").endswith(b"t5 OK LOGOUT completed\r\n")
    r.close()


def test_control_characters_over_a_real_connection(imap):
    r = Raw(imap.port)
    r.line()
    # The CR would have ended the arguments before "x", and the login
    # would have gone through.
    assert (r.command(b"c1 LOGIN %s %s\rx\r\n" % (USER.encode(), PASSWORD.encode()))
            == b"c1 BAD Control character in command\r\n")
    assert r.command(b"c2 NOOP \x1b[2J\r\n") == b"c2 BAD Control character in command\r\n"
    assert r.command(b"c3 NAMESPACE\r\n") == b"c3 NO Command unrecognized: NAMESPACE\r\n"
    r.close()
    for text in (imap.trace_text(), imap.access_log_text()):
        assert "\x1b" not in text
