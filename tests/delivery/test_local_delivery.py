"""orvlds delivering queued messages into local mailboxes: a user of each
account source (own account database, the machine's accounts, an LDAP
directory), aliases, the outlocallog line, and mailbox control files with a
plug-in command, automatic replies and discarding; plug-in lines that would
run a program of the suite or write outside the mailbox run nothing."""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import time

import pytest

from delivery_fixture import Installation, agent_settings, kick, orvel_fixture, wait_until

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "fixtures"))
from slapd import ADMIN_DN, ADMIN_PASSWORD, Slapd  # noqa: E402

DOMAIN = "example.test"
STAMP = r"\d\d/[A-Z][a-z][a-z]/\d{4}:\d\d:\d\d:\d\d"


def account_line(account, group="", home=""):
    """One record of the own account database: Base64 of the tab-separated
    fields, padded with blanks to 254 characters, then CR LF."""
    import base64
    text = base64.b64encode(("%s\tpw\t\t%s\t%s" % (account, group, home)).encode()).decode()
    return text.ljust(254) + "\r\n"


def prepare(inst, **agent):
    """Settings of a small installation: mailboxes below <root>/mail, the
    own account database in the program folder."""
    inst.set_settings("DomainNamesAreLocal", [DOMAIN])
    inst.set_settings("MailInBoxDir", str(inst.root / "mail" / "%USERNAME%"))
    inst.set_settings("UserManager", 0)
    inst.set_settings("PostMaster", "postmaster")
    values = dict(Timeout=1, MailSendLocallogEnabled=1, MailFaillogEnabled=1)
    values.update(agent)
    agent_settings(inst, **values)


def queue(inst, number, sender, recipients, text=None):
    incoming = inst.spool / "incoming"
    incoming.mkdir(parents=True, exist_ok=True)
    name = "B%010d" % number
    body = text or ("Received: from client by mail.%s\r\nFrom: %s\r\nSubject: test %d\r\n\r\n"
                    "line one\r\n..a stuffed line\r\n.\r\n" % (DOMAIN, sender, number))
    (incoming / (name + ".MSG")).write_bytes(body.encode())
    lines = ["Message-ID: <%s@mail.%s>" % (name, DOMAIN), "Return-path: %s" % sender]
    lines += ["Recipient: %s" % r for r in recipients]
    (incoming / (name + ".RCP")).write_bytes(("\r\n".join(lines) + "\r\n").encode())
    return name, body.encode()


def mailbox(inst, user):
    return inst.root / "mail" / user


def log_lines(inst, folder):
    base = inst.spool / folder
    if not base.is_dir():
        return []
    lines = []
    for path in sorted(base.glob("*.log")):
        lines += path.read_text().splitlines()
    return lines


def deliver(inst, done, timeout=30, **env):
    with inst.start("orvlds", **env) as svc:
        assert svc.wait_for_output("-------------------\n")
        ok = wait_until(done, timeout=timeout, also=lambda: kick(inst))
        assert ok, svc.output()


def test_account_database_users_and_aliases():
    with Installation() as inst:
        prepare(inst, XUIDL=1)
        inst.set_value("SOFTWARE\\TRALM\\ZEB\\Aliases\\info", "Alias", "info@" + DOMAIN)
        inst.set_value("SOFTWARE\\TRALM\\ZEB\\Aliases\\info", "MappedTo", "hanako@" + DOMAIN)
        inst.write_settings(services=("ORVLDS",))
        inst.program_file(DOMAIN + ".idx", "".join(account_line(a) for a in ("taro", "Hanako")))
        for user in ("taro", "hanako"):
            mailbox(inst, user).mkdir(parents=True)
        name, body = queue(inst, 1, "friend@remote.test",
                           ["taro@" + DOMAIN, "info@" + DOMAIN, "saburo@" + DOMAIN])

        deliver(inst, lambda: not (inst.spool / "incoming" / (name + ".MSG")).exists())

        # Byte for byte the spool message, headed by its X-UIDL line.
        for user in ("taro", "hanako"):
            assert sorted(p.name for p in mailbox(inst, user).iterdir()) == [name + ".MSG"]
            assert (mailbox(inst, user) / (name + ".MSG")).read_bytes() == \
                b"X-UIDL: B0000000001.MSG\r\n" + body
        local = log_lines(inst, "outlocallog")
        assert len(local) == 2
        for line, to in zip(local, ["taro@" + DOMAIN, "hanako@" + DOMAIN]):
            assert re.fullmatch(r"B0000000001@mail\.example\.test sent on \[%s\] to  %s from "
                                r"friend@remote\.test to %s" % (STAMP, re.escape(DOMAIN), re.escape(to)),
                                line), line
        failed = log_lines(inst, "faillog")
        assert len(failed) == 1
        assert re.fullmatch(r"B0000000001@mail\.example\.test send fail on \[%s\] from friend@remote\.test "
                            r"to saburo@example\.test \[ Your message has encountered delivery problems to "
                            r"local user\.\]" % STAMP, failed[0]), failed[0]


def test_a_crash_between_the_batch_flush_and_the_queue_removal():
    """Killed after a batch's mailbox folders are flushed and before its
    queue files go: the restart delivers the batch again, and every
    message still lies in each mailbox once (a copy in place is kept), the
    queue empty."""
    with Installation() as inst:
        prepare(inst, MaxThread=1)
        users = ("taro", "hanako")
        inst.program_file(DOMAIN + ".idx", "".join(account_line(a) for a in users))
        for user in users:
            mailbox(inst, user).mkdir(parents=True)
        names = [queue(inst, n, "friend@remote.test", [u + "@" + DOMAIN for u in users])[0]
                 for n in range(1, 6)]
        incoming = inst.spool / "incoming"

        svc = inst.start("orvlds", ORVEL_CRASH_POINT="batch-after-flush")
        assert wait_until(lambda: not svc.running(), timeout=30, also=lambda: kick(inst)), svc.output()
        assert svc.stop() == -9, svc.output()
        assert any(incoming.glob("*.MSG")), "the batch left the queue before the crash"

        deliver(inst, lambda: not any(incoming.iterdir()))
        for user in users:
            assert sorted(p.name for p in mailbox(inst, user).iterdir()) == [n + ".MSG" for n in names]


def run(argv):
    return subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode


@pytest.fixture
def system_user():
    if os.geteuid() != 0 or shutil.which("useradd") is None:
        pytest.skip("accounts can only be made as root")
    sfx = str(os.getpid() % 100000)
    group, user = "orvlzeb" + sfx, "orvlusr" + sfx
    assert run(["groupadd", group]) == 0
    assert run(["useradd", "-M", "-d", "/nonexistent/" + user, "-G", group, user]) == 0
    yield group, user
    run(["userdel", user])
    run(["groupdel", group])


def test_a_user_of_the_machines_accounts(system_user):
    group, user = system_user
    with Installation() as inst:
        prepare(inst)
        inst.set_settings("UserManager", 1)
        inst.set_settings("MailGroup", group)
        inst.write_settings(services=("ORVLDS",))
        mailbox(inst, user).mkdir(parents=True)
        name, body = queue(inst, 2, "friend@remote.test", ["%s@%s" % (user, DOMAIN)])
        deliver(inst, lambda: (mailbox(inst, user) / (name + ".MSG")).exists())
        assert (mailbox(inst, user) / (name + ".MSG")).read_bytes() == body


def test_a_user_of_the_directory():
    server = Slapd()
    try:
        server.start()
    except RuntimeError as e:
        server.close()
        pytest.skip(str(e))
    try:
        with Installation() as inst:
            prepare(inst)
            for name, value in [("UserManager", 1), ("LDAP", 1), ("Membership", "127.0.0.1"),
                                ("LDAPPort", server.port), ("LDAPAdminID", ADMIN_DN),
                                ("LDAPAdminPW", ADMIN_PASSWORD),
                                ("LDAPSchemaDC", "ou=people,dc=example,dc=test"),
                                ("LDAPSchemaFilter", "(&(objectClass=posixAccount))"),
                                ("LDAPSchemaID", "uid")]:
                inst.set_settings(name, value)
            inst.write_settings(services=("ORVLDS",))
            mailbox(inst, "taro").mkdir(parents=True)
            name, body = queue(inst, 3, "friend@remote.test", ["taro@" + DOMAIN, "nobody@" + DOMAIN])
            deliver(inst, lambda: not (inst.spool / "incoming" / (name + ".MSG")).exists())
            assert (mailbox(inst, "taro") / (name + ".MSG")).read_bytes() == body
            assert len(log_lines(inst, "outlocallog")) == 1
            assert len(log_lines(inst, "faillog")) == 1
    finally:
        server.close()


def test_plug_in_command_reply_once_and_discard():
    with Installation() as inst:
        prepare(inst)
        inst.write_settings(services=("ORVLDS",))
        inst.program_file(DOMAIN + ".idx", "".join(account_line(a) for a in ("taro", "hanako", "jiro")))
        for user in ("taro", "hanako", "jiro"):
            mailbox(inst, user).mkdir(parents=True)
        build = orvel_fixture.BUILD
        shutil.copy(build / "plugin" / "sluice.so", inst.program_folder / "sluice.so")
        shutil.copy(build / "tests" / "plugin" / "sluice_probe", inst.program_folder / "append")

        # taro: a plug-in command appending the message to a file whose name
        # a shell would take apart.
        target = inst.root / "got; touch pwned && echo $(id) | cat > x"
        (mailbox(inst, "taro") / "zeb.ctl").write_bytes(
            ('[AutoProcess]\r\nModule=sluice.so append+-a "%s" $MAIL$\r\n' % target).encode())
        # jiro: an automatic reply, once per sender, and no copy kept.
        (mailbox(inst, "jiro") / "ZEB.CTL").write_bytes(
            b"[autoreply]\r\nSubject=Away\r\nCopyReplies=yes\r\n\r\n[Delivery]\r\nDiscard=yes\r\n")
        (mailbox(inst, "jiro") / "AUTORPLY.TXT").write_bytes(b"I am away.\r\n.hidden dot line\r\n")

        first, body = queue(inst, 4, "hanako@" + DOMAIN, ["taro@" + DOMAIN, "jiro@" + DOMAIN])
        second, _ = queue(inst, 5, "hanako@" + DOMAIN, ["jiro@" + DOMAIN])

        def replies():
            return sorted(p.name for p in mailbox(inst, "hanako").iterdir())

        def queued(name):
            return (inst.spool / "incoming" / (name + ".MSG")).exists()

        # Leaving deliver() stops the agent: wait for both messages, or a stop
        # in the middle of the first one would put its rest back in the queue.
        deliver(inst, lambda: replies() and not queued(first) and not queued(second))
        # Later passes must not add a second reply.
        settle = time.monotonic() + 3
        deliver(inst, lambda: time.monotonic() > settle)

        assert target.read_bytes() == body
        assert not (inst.root / "x").exists()
        assert not list(inst.root.rglob("pwned"))
        assert (mailbox(inst, "taro") / (first + ".MSG")).read_bytes() == body
        assert not list(mailbox(inst, "jiro").glob("*.MSG"))
        # One reply, to whichever of the two messages a worker took first.
        assert len(replies()) == 1 and replies()[0] in (first + "-Y002.MSG", second + "-Y001.MSG")
        reply = (mailbox(inst, "hanako") / replies()[0]).read_bytes().decode()
        assert reply.startswith("Subject: Away\r\nFrom: jiro@example.test\r\nTo: hanako@example.test\r\n"
                                "Auto-Submitted: auto-replied\r\n")
        assert "\r\nI am away.\r\n..hidden dot line\r\n" in reply
        assert (mailbox(inst, "jiro") / "NOREPLY.TXT").read_bytes() == b"hanako@example.test\r\n" * 2


def test_refused_plug_in_lines_run_nothing_and_the_mail_arrives():
    with Installation() as inst:
        prepare(inst)
        inst.write_settings(services=("ORVLDS",))
        users = ("taro", "hanako", "jiro")
        inst.program_file(DOMAIN + ".idx", "".join(account_line(a) for a in users))
        build = orvel_fixture.BUILD
        shutil.copy(build / "plugin" / "sluice.so", inst.program_folder / "sluice.so")
        # The probe stands in for the suite's orvlsc, so a run would leave its
        # arguments behind; and for a program of the administrator's.
        for name in ("orvlsc", "probe"):
            shutil.copy(build / "tests" / "plugin" / "sluice_probe", inst.program_folder / name)
        lines = {
            # A program of the suite, its output wherever the line says.
            "taro": "sluice.so orvlsc+query ORVLRS > x",
            # An allowed program whose output would leave the mailbox.
            "hanako": "sluice.so probe+-p $MAIL$ > ../escaped.txt",
            # The same program writing into the mailbox: it runs.
            "jiro": "sluice.so probe+-p $MAIL$ > printed.txt",
        }
        for user, line in lines.items():
            mailbox(inst, user).mkdir(parents=True)
            (mailbox(inst, user) / "zeb.ctl").write_bytes(("[AutoProcess]\r\nModule=%s\r\n" % line).encode())
        name, body = queue(inst, 6, "friend@remote.test", ["%s@%s" % (u, DOMAIN) for u in users])
        args = inst.root / "args.txt"

        deliver(inst, lambda: not (inst.spool / "incoming" / (name + ".MSG")).exists(),
                SLUICE_PROBE_ARGS=args)

        for user in users:
            assert (mailbox(inst, user) / (name + ".MSG")).read_bytes() == body
        # Only jiro's program ran, once.
        ran = args.read_text().splitlines()
        assert len(ran) == 3 and ran[0] == "-p" and ran[1].endswith(name + ".MSG") and ran[2] == "--"
        assert (mailbox(inst, "jiro") / "printed.txt").read_bytes() == body
        assert not list(inst.root.rglob("x")) and not list(inst.root.rglob("escaped.txt"))
        events = [l for l in (inst.root / "log" / "eventlog").read_text().splitlines()
                  if "Plug-in line not run" in l]
        assert len(events) == 2
        assert all(" ORVLDS warning " in e for e in events)
        assert any("a program of the suite" in e and "orvlsc+query" in e and
                   str(mailbox(inst, "taro")) in e for e in events)
        assert any("a redirection outside its folder" in e and str(mailbox(inst, "hanako")) in e
                   for e in events)
