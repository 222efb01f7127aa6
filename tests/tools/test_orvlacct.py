"""orvlacct, the account-database command: an account it writes is one the
real services know. orvlpop3s logs it in with its password (poplib), orvlrs
accepts mail for it from a client signed in with SMTP AUTH (swaks) and
refuses mail for an account it did not write; a deleted account no longer
logs in."""
import os
import pathlib
import poplib
import stat
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[0] / "pylib"))
sys.path.insert(0, str(HERE.parents[1] / "scripts" / "quickstart.d"))
from orvel_fixture import BUILD, Installation, free_port  # noqa: E402
import demo_setup  # noqa: E402

ORVLACCT = BUILD / "tools" / "orvlacct"
DOMAIN = "example.test"


def orvlacct(inst, *args, password=None):
    return subprocess.run([str(ORVLACCT), *args], env=inst.env(), capture_output=True, text=True,
                          input=(password + "\n") if password is not None else "", timeout=60)


def pop3_login(port, user, password):
    c = poplib.POP3("127.0.0.1", port, timeout=30)
    try:
        c.user(user)
        c.pass_(password)
        c.quit()
        return True
    except poplib.error_proto:
        return False


def swaks(port, user, password, to):
    r = subprocess.run(["swaks", "--server", "127.0.0.1:%d" % port, "--ehlo", "client.test",
                        "--from", user, "--to", to, "--auth", "PLAIN", "--auth-user", user,
                        "--auth-password", password, "--timeout", "20"],
                       capture_output=True, text=True, timeout=60)
    return r.stdout


def test_accounts_written_by_orvlacct_log_in():
    with Installation(prefix="oac-") as inst:
        smtp, pop3 = free_port(), free_port()
        accounts, mail = inst.root / "accounts", inst.root / "mail"
        accounts.mkdir()
        inst.set_settings("DomainNamesAreLocal", [DOMAIN])
        inst.set_settings("HostName", "localhost")
        inst.set_settings("UserManager", 0)
        inst.set_settings("Membership", str(accounts))
        inst.set_settings("SecureAccountDB", 1)
        inst.set_settings("MailInBoxDir", str(mail) + "/%USERNAME%")
        for service, port in (("ORVLRS", smtp), ("ORVLPOP3S", pop3)):
            inst.set_service(service, "ListenMode", 1)
            inst.set_service(service, "ListenIP", ["127.0.0.1 %d" % port])
            inst.set_service(service, "PortNo", port, parameters=True)
        inst.set_service("ORVLRS", "SMTPAUTHMode", "PLAIN LOGIN")
        inst.write_settings(services=("ORVLRS", "ORVLPOP3S"))

        r = orvlacct(inst, "set", DOMAIN, "NewUser", "New User", password="first-pw-1")
        assert r.returncode == 0, r.stderr
        db = accounts / "example.test.idx"
        assert r.stdout == "%s\n" % db
        assert db.stat().st_size == 256 and stat.S_IMODE(db.stat().st_mode) == 0o600
        assert b"first-pw-1" not in db.read_bytes()  # SecureAccountDB scrambles it
        # Set again: the same record gets the new password and keeps its name.
        r = orvlacct(inst, "set", DOMAIN, "newuser", password="second-pw-2")
        assert r.returncode == 0, r.stderr
        assert db.stat().st_size == 256
        # SMTP AUTH checks the mailbox's password file, which the quick start writes.
        demo_setup.write_password_file(mail / "newuser", "second-pw-2")

        for args, password, status, text in [
            ((), None, 2, "usage: orvlacct"),
            (("set", DOMAIN), "x", 2, "usage: orvlacct"),
            (("set", "../x", "taro"), "x", 1, "cannot name a file"),
            (("set", DOMAIN, "a/b"), "x", 1, "cannot be stored"),
            (("set", DOMAIN, "taro"), "", 1, "needs a password"),
            (("delete", DOMAIN, "nobody"), None, 1, "no such account"),
        ]:
            r = orvlacct(inst, *args, password=password)
            assert (r.returncode, text in r.stderr) == (status, True), (args, r.stderr)
        assert db.stat().st_size == 256

        with inst.start("orvlpop3s", ports=[pop3]), inst.start("orvlrs", ports=[smtp]):
            assert pop3_login(pop3, "newuser@" + DOMAIN, "second-pw-2")
            assert not pop3_login(pop3, "newuser@" + DOMAIN, "first-pw-1")
            out = swaks(smtp, "newuser@" + DOMAIN, "second-pw-2", "newuser@" + DOMAIN)
            assert "235 " in out and "<-  250 " in out.split("DATA")[-1], out
            out = swaks(smtp, "newuser@" + DOMAIN, "second-pw-2", "other@" + DOMAIN)
            assert "<** 550" in out, out

            r = orvlacct(inst, "delete", DOMAIN, "NEWUSER")
            assert r.returncode == 0, r.stderr
            assert db.stat().st_size == 0
            assert not pop3_login(pop3, "newuser@" + DOMAIN, "second-pw-2")
