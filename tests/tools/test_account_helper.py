"""orvlsysacct, the account helper, installed set-user-ID root and executable
by its group only, run by an account without root rights (as the web manager
runs it): it adds a mail-group account that then logs in to orvlpop3s, and
refuses root, a user id below UID_MIN, a non-member, "../x" and "-x".

The test makes its own accounts and groups (it runs as root) and removes them.
"""
import grp
import os
import pathlib
import poplib
import pwd
import shutil
import subprocess
import sys
import tempfile

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[0] / "pylib"))
sys.path.insert(0, str(HERE.parents[0] / "pop3"))
from orvel_fixture import BUILD  # noqa: E402
from pop3_fixture import DOMAIN, pop3_installation  # noqa: E402

HELPER = BUILD / "tools" / "orvlsysacct"
CLIENT = BUILD / "tests" / "tools" / "sysacct_client"

pytestmark = pytest.mark.skipif(os.geteuid() != 0, reason="makes machine accounts (needs root)")


def tool(*argv, check=True, **kw):
    return subprocess.run(list(argv), check=check, capture_output=True, text=True, **kw)


class Machine:
    """The accounts and groups of one test, all removed at the end."""

    def __init__(self):
        tag = "%05d" % (os.getpid() % 100000)
        self.web_group, self.web_user = "orvhw" + tag, "orvhu" + tag
        self.mail_group, self.domain_group = "orvhm" + tag, "orvhd%s.example" % tag
        self.other_group = "orvho" + tag
        self.member = "orvha" + tag          # made through the helper
        self.outsider = "orvhn" + tag        # an ordinary account, not in the mail group
        self.system = "orvhs" + tag          # a system account (uid below UID_MIN) in the mail group
        self.users = [self.web_user, self.member, self.outsider, self.system]
        self.groups = [self.web_group, self.mail_group, self.domain_group, self.other_group]
        self.folder = None

    def __enter__(self):
        for g in self.groups:
            tool("groupadd", g)
        tool("useradd", "-M", "-s", "/usr/sbin/nologin", "-G", self.web_group, self.web_user)
        tool("useradd", "-M", "-s", "/usr/sbin/nologin", self.outsider)
        tool("useradd", "-r", "-M", "-s", "/usr/sbin/nologin", "-G", self.mail_group, self.system)
        # The helper, as an installation puts it: root's folder, set-user-ID,
        # executable by the web manager's group only, beside its configuration.
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="orvh-", dir="/tmp"))
        os.chmod(self.folder, 0o755)
        self.helper = self.folder / "orvlsysacct"
        shutil.copy(HELPER, self.helper)
        os.chown(self.helper, 0, grp.getgrnam(self.web_group).gr_gid)
        os.chmod(self.helper, 0o4750)
        (self.folder / "orvlsysacct.conf").write_text("# the mail group\nMailGroup=%s\n" % self.mail_group)
        self.client = self.folder / "sysacct_client"
        shutil.copy(CLIENT, self.client)
        os.chmod(self.client, 0o755)
        return self

    def __exit__(self, *exc):
        for u in self.users:
            tool("userdel", u, check=False)
        tool("gpasswd", "-d", "root", self.mail_group, check=False)
        for g in self.groups:
            tool("groupdel", g, check=False)
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)

    def as_web_user(self, argv, password=""):
        """Runs argv as the web manager's account (no root rights)."""
        user = pwd.getpwnam(self.web_user)
        return subprocess.run([str(a) for a in argv], input=password + "\n", capture_output=True,
                              text=True, timeout=120, user=user.pw_uid, group=user.pw_gid,
                              extra_groups=[grp.getgrnam(self.web_group).gr_gid], env={})

    def helper_run(self, *args, password=""):
        return self.as_web_user([self.helper, *args], password)


def groups_of(user):
    return set(tool("id", "-nG", user).stdout.split())


def entries(users, groups):
    """The passwd and group lines of the named accounts and groups (other
    tests may change other accounts meanwhile)."""
    def lines(path, names):
        return sorted(line for line in pathlib.Path(path).read_text().splitlines()
                      if line.split(":", 1)[0] in names)
    return lines("/etc/passwd", users), lines("/etc/group", groups)


def test_helper_adds_a_mail_account_that_logs_in_and_refuses_the_rest():
    with Machine() as m:
        # Through the layer, as the web manager adds an account.
        r = m.as_web_user([m.client, m.helper, "add", m.member, "Helper Made", m.domain_group],
                          password="helper-pw-7")
        assert r.stdout == "0\n", r.stderr
        entry = pwd.getpwnam(m.member)
        assert entry.pw_uid >= 1000 and entry.pw_shell == "/usr/sbin/nologin"
        assert entry.pw_gecos == "Helper Made"
        assert {m.mail_group, m.domain_group} <= groups_of(m.member)
        r = m.as_web_user([m.client, m.helper, "check", m.member, m.mail_group], password="helper-pw-7")
        assert r.stdout == "0\n", r.stderr

        with pop3_installation(settings={"UserManager": 1, "MailGroup": m.mail_group}) as p:
            p.put_message(m.member, "B0000000001.MSG", b"Subject: hi\r\n\r\nmade by the helper\r\n.\r\n")
            with p.start():
                c = poplib.POP3("127.0.0.1", p.port, timeout=30)
                c.user("%s@%s" % (m.member, DOMAIN))
                c.pass_("helper-pw-7")
                assert c.retr(1)[1] == [b"Subject: hi", b"", b"made by the helper"]
                c.quit()

        # Refusals: nothing printed, exit 1, nothing changed.
        tool("gpasswd", "-a", "root", m.mail_group)
        touched_users = ["root", m.member, m.outsider, m.system, "x", "-x", "orvhq1", "orvhq2", "orvhq3"]
        touched_groups = ["root", "sudo", m.mail_group, m.other_group, "orvhq.example"]
        before = entries(touched_users, touched_groups)
        refused = [
            ("check-password", "--password", "root"),                       # root
            ("update-user", "--password", "root"),
            ("update-user", "--full-name=x", m.system),                     # uid below UID_MIN
            ("delete-user", m.outsider),                                    # not in the mail group
            ("update-user", "--password", m.outsider),
            ("add-user", "--password", "../x"),                             # names checked here
            ("add-user", "--password", "-x"),
            ("add-user", "--password", "--groups=" + m.other_group, "orvhq1"),  # not a domain group
            ("add-user", "--password", "--groups=sudo", "orvhq2"),
            ("add-user", "--password", "--shell=/bin/sh", "orvhq3"),         # no such option
            ("join-group", "--group=" + m.other_group, m.member),
            ("update-user", "--new-name=root", m.member),
            ("add-group", "--group=orvhq.example", ""),                      # not served here
        ]
        for args in refused:
            r = m.helper_run(*args, password="pw-9x")
            assert (r.returncode, r.stdout) == (1, ""), (args, r.stderr)
            assert r.stderr.startswith("orvlsysacct: "), args
        assert entries(touched_users, touched_groups) == before

        # A changed password travels on standard input only.
        r = m.helper_run("update-user", "--password", m.member, password="second-pw-8")
        assert r.stdout == "0\n", r.stderr
        r = m.as_web_user([m.client, m.helper, "check", m.member, m.mail_group], password="helper-pw-7")
        assert r.stdout != "0\n"
        r = m.helper_run("delete-user", m.member)
        assert r.stdout == "0\n", r.stderr
        with pytest.raises(KeyError):
            pwd.getpwnam(m.member)


def test_helper_refuses_an_unsafe_installation():
    with Machine() as m:
        # Executable by everyone: it must not serve.
        os.chmod(m.helper, 0o4755)
        r = m.helper_run("delete-user", m.outsider)
        assert r.returncode == 2 and "executable by its group only" in r.stderr
        os.chmod(m.helper, 0o4750)
        # A configuration others may change is not trusted.
        os.chmod(m.folder / "orvlsysacct.conf", 0o666)
        r = m.helper_run("delete-user", m.outsider)
        assert r.returncode == 2 and "configuration" in r.stderr
        os.chmod(m.folder / "orvlsysacct.conf", 0o644)
        # An account outside the helper's group cannot run it at all.
        user = pwd.getpwnam(m.outsider)
        with pytest.raises(PermissionError):
            subprocess.run([str(m.helper), "delete-user", m.member], user=user.pw_uid,
                           group=user.pw_gid, extra_groups=[], capture_output=True, timeout=30)
