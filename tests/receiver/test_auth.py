"""SMTP AUTH of orvlrs with real clients: swaks (PLAIN, LOGIN, CRAM-MD5) and
python's smtplib (XOAUTH2, which this swaks lacks), against each account
source: the own account database's mailboxes, the system's accounts made by
the test, and a throw-away slapd; the lock-out after repeated failures."""
import base64
import os
import pathlib
import smtplib
import subprocess
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "fixtures"))

from orvel_fixture import Installation, day_log_text, dropped_at_connect, free_port  # noqa: E402
from slapd import ADMIN_DN, ADMIN_PASSWORD, slapd_server  # noqa: E402,F401

VERIFIER = HERE / "fixtures" / "xoauth2_verifier.sh"
MECHANISMS = ("PLAIN", "LOGIN", "CRAM-MD5")
OK = "235 2.0.0 Authentication successful."
FAILED = "535 5.7.0 Authentication failed."


def configure(inst, port, settings=None, service=None):
    inst.set_settings("DomainNamesAreLocal", ["example.test"])
    inst.set_settings("HostName", "localhost")
    inst.set_settings("MailInBoxDir", str(inst.root / "mail" / "%USERNAME%"))
    inst.set_service("ORVLRS", "ListenMode", 1)
    inst.set_service("ORVLRS", "ListenIP", ["127.0.0.1 %d" % port])
    inst.set_service("ORVLRS", "PortNo", port, parameters=True)
    inst.set_service("ORVLRS", "SMTPAUTHMode", "PLAIN LOGIN CRAM-MD5 XOAUTH2")
    inst.set_service("ORVLRS", "Timeout", 10)
    for name, value in (settings or {}).items():
        inst.set_settings(name, value)
    for name, value in (service or {}).items():
        inst.set_service("ORVLRS", name, value)
    inst.program_file("oauth2.dat", 'smtp "active" %s %%s\n' % VERIFIER)
    inst.write_settings()


def password_file(folder, password):
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "apop.dat").write_bytes(password.encode() + b"\r\n")


def swaks(port, mechanism, user, password):
    """The AUTH reply swaks got (its last 2xx/5xx line of the exchange)."""
    r = subprocess.run(["swaks", "--server", "127.0.0.1:%d" % port, "--ehlo", "client.test",
                        "--to", "taro@example.test", "--from", "taro@example.test",
                        "--auth", mechanism, "--auth-user", user, "--auth-password", password,
                        "--quit-after", "AUTH", "--timeout", "20"],
                       capture_output=True, text=True, timeout=60)
    replies = [line[4:] for line in r.stdout.splitlines()
               if line.startswith("<~ ") or line.startswith("<- ") or line.startswith("<** ")]
    replies = [line.strip() for line in replies if line.strip()[:3] in ("235", "535", "503", "504")]
    return replies[-1] if replies else r.stdout + r.stderr


def xoauth2(port, user, token):
    with smtplib.SMTP("127.0.0.1", port, timeout=20) as s:
        s.ehlo("client.test")
        try:
            code, text = s.auth("XOAUTH2", lambda challenge=None: "user=%s\x01auth=Bearer %s\x01\x01"
                                % (user, token))
        except smtplib.SMTPAuthenticationError as e:
            code, text = e.smtp_code, e.smtp_error
        return "%d %s" % (code, text.decode())


@pytest.fixture
def inst():
    with Installation() as installation:
        yield installation


def test_account_database_mailboxes(inst):
    port = free_port()
    configure(inst, port, settings={"UserManager": 0})
    password_file(inst.root / "mail" / "taro", "secret")
    password_file(inst.root / "mail" / "hanako", "hana")
    with inst.start("orvlrs", ports=[port]):
        for mechanism in MECHANISMS:
            assert swaks(port, mechanism, "taro", "secret") == OK, mechanism
            assert swaks(port, mechanism, "taro@example.test", "secret") == OK, mechanism
            assert swaks(port, mechanism, "taro", "Secret") == FAILED, mechanism
            assert swaks(port, mechanism, "nobody", "secret") == FAILED, mechanism
        assert xoauth2(port, "taro@example.test", "valid-taro@example.test") == OK
        # A token issued to one user does not log in another.
        assert xoauth2(port, "hanako@example.test", "valid-taro@example.test") == FAILED
        assert xoauth2(port, "hanako@example.test", "valid-hanako@example.test") == OK
    # The token reached the verifier on its standard input only.
    calls = (inst.root / "verifier.log").read_text().splitlines()
    assert len(calls) == 3
    assert all(call.startswith("argc=0 args=[] token=[valid-") for call in calls), calls


def test_system_accounts_with_home_mailboxes(inst):
    if os.geteuid() != 0:
        pytest.skip("accounts can only be made as root")
    suffix = str(os.getpid() % 100000)
    group, user = "orvzebp" + suffix, "orvup" + suffix
    home = inst.root / "home" / user
    subprocess.run(["groupadd", group], check=True)
    try:
        subprocess.run(["useradd", "-M", "-d", str(home), "-G", group, user], check=True)
        try:
            port = free_port()
            configure(inst, port, settings={"UserManager": 1, "MailGroup": group,
                                            "MailInBoxDir": "%HOME%/INETMAIL/INBOX"})
            # The mailbox lies in the account's home folder.
            password_file(home / "INETMAIL" / "INBOX", "sys-secret")
            with inst.start("orvlrs", ports=[port]):
                for mechanism in MECHANISMS:
                    assert swaks(port, mechanism, user, "sys-secret") == OK, mechanism
                    assert swaks(port, mechanism, user, "wrong") == FAILED, mechanism
                assert swaks(port, "PLAIN", "orvnobody" + suffix, "sys-secret") == FAILED
                assert xoauth2(port, user, "valid-" + user) == OK
        finally:
            subprocess.run(["userdel", user])
    finally:
        subprocess.run(["groupdel", group])


def test_directory_accounts(inst, slapd_server):
    port = free_port()
    configure(inst, port,
              settings={"UserManager": 1, "LDAP": 1, "Membership": "127.0.0.1",
                        "LDAPPort": slapd_server.port, "LDAPAdminID": ADMIN_DN,
                        "LDAPAdminPW": ADMIN_PASSWORD, "LDAPSchemaDC": "dc=example,dc=test",
                        "LDAPSchemaFilter": "(&(objectClass=posixAccount))",
                        "LDAPSchemaID": "uid"},
              service={"LDAPRetryTime": 1, "LDAPRetryMSec": 10, "ADCashLiveTime": 600})
    # The answers of an exchange also need the mailbox's password file.
    password_file(inst.root / "mail" / "taro", "taro-pass")
    with inst.start("orvlrs", ports=[port]):
        for mechanism in MECHANISMS:
            assert swaks(port, mechanism, "taro", "taro-pass") == OK, mechanism
            assert swaks(port, mechanism, "taro", "wrong") == FAILED, mechanism
        assert xoauth2(port, "taro", "valid-taro") == OK
        # Without a password file an exchange fails; PLAIN with initial
        # response asks the directory alone, and the password it verified
        # then serves the exchanges from the cache.
        assert swaks(port, "LOGIN", "hanako", "hanako-pass") == FAILED
        assert swaks(port, "PLAIN", "hanako", "hanako-pass") == OK
        assert swaks(port, "LOGIN", "hanako", "hanako-pass") == OK
        assert swaks(port, "PLAIN", "*", "taro-pass") == FAILED
        # While the directory is down, verified passwords come from the cache;
        # a CRAM-MD5 answer is never judged by it.
        slapd_server.stop()
        assert swaks(port, "PLAIN", "taro", "taro-pass") == OK
        assert swaks(port, "PLAIN", "taro", "wrong") == FAILED
        assert swaks(port, "CRAM-MD5", "taro", "taro-pass") == FAILED
        slapd_server.restart()


def test_lock_out_after_failures(inst):
    port = free_port()
    configure(inst, port, settings={"UserManager": 0},
              service={"AuthLockOut": 3, "AcceptlogEnabled": 1})
    password_file(inst.root / "mail" / "taro", "secret")
    with inst.start("orvlrs", ports=[port]):
        with smtplib.SMTP("127.0.0.1", port, timeout=20) as s:
            s.ehlo("client.test")
            for attempt in range(2):
                code, _ = s.docmd("AUTH", "PLAIN " + base64.b64encode(b"\0taro\0bad").decode())
                assert code == 535
            # Replies that refuse nothing do not reset the count.
            assert s.docmd("AUTH", "BOGUS")[0] == 504
            code, _ = s.docmd("AUTH", "PLAIN " + base64.b64encode(b"\0taro\0bad").decode())
            assert code == 535
            with pytest.raises((smtplib.SMTPServerDisconnected, ConnectionError)):
                s.noop()
        assert dropped_at_connect(port)
    reject = (inst.program_folder / "rejectsmtpip.dat").read_text()
    assert reject.startswith("127.0.0.1\t")
    lines = day_log_text(inst.spool / "acceptlog").splitlines()
    assert any(line.endswith(", AUTH-PLAIN:taro [failed],<B0000000000>,abort") for line in lines), lines


def test_success_clears_the_count(inst):
    port = free_port()
    configure(inst, port, settings={"UserManager": 0}, service={"AuthLockOut": 2})
    password_file(inst.root / "mail" / "taro", "secret")
    with inst.start("orvlrs", ports=[port]):
        for _ in range(3):
            assert swaks(port, "PLAIN", "taro", "bad") == FAILED
            assert swaks(port, "PLAIN", "taro", "secret") == OK
        assert not (inst.program_folder / "rejectsmtpip.dat").exists()


def test_guesses_at_several_accounts_count_together(inst):
    """The failures of one address count across accounts, known or not, and
    the login of its own account does not clear the guesses at others."""
    port = free_port()
    configure(inst, port, settings={"UserManager": 0}, service={"AuthLockOut": 3})
    password_file(inst.root / "mail" / "taro", "secret")
    password_file(inst.root / "mail" / "hanako", "hanako-pass")
    with inst.start("orvlrs", ports=[port]):
        assert swaks(port, "PLAIN", "hanako", "guess1") == FAILED
        assert swaks(port, "PLAIN", "nobody", "guess2") == FAILED
        assert swaks(port, "PLAIN", "taro", "secret") == OK
        assert not (inst.program_folder / "rejectsmtpip.dat").exists()
        assert swaks(port, "LOGIN", "hanako", "guess3") == FAILED
        assert dropped_at_connect(port)
    assert (inst.program_folder / "rejectsmtpip.dat").read_text().startswith("127.0.0.1\t")


def test_another_auth_after_a_refused_one(inst):
    """After a refused exchange the client may try again in the same session,
    with other credentials or another mechanism."""
    port = free_port()
    configure(inst, port, settings={"UserManager": 0})
    password_file(inst.root / "mail" / "taro", "secret")
    with inst.start("orvlrs", ports=[port]):
        for first, second in (("PLAIN", "PLAIN"), ("LOGIN", "CRAM-MD5"), ("CRAM-MD5", "LOGIN")):
            with smtplib.SMTP("127.0.0.1", port, timeout=20) as s:
                s.ehlo("client.test")
                s.user, s.password = "taro", "wrong"
                mech = {"PLAIN": s.auth_plain, "LOGIN": s.auth_login, "CRAM-MD5": s.auth_cram_md5}
                with pytest.raises(smtplib.SMTPAuthenticationError) as refused:
                    s.auth(first, mech[first], initial_response_ok=False)
                assert refused.value.smtp_code == 535
                s.password = "secret"
                code, _ = s.auth(second, mech[second], initial_response_ok=False)
                assert code == 235, (first, second)
