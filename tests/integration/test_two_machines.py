"""Two installations with computer names of their own on one shared spool
(`Clustering` 1), each set up by the quick start's two-machine option: the
mail sent to both under load, while both receivers and both delivery agents
are killed again and again, all arrives and no message number goes to two
messages; one machine's receiver wakes the other's delivery agent over the
network; a counter lock that cannot be taken makes the receivers refuse
mail rather than number it without the lock.

As root each installation runs in a UTS namespace with its own host name;
otherwise the test-hook environment ORVEL_COMPUTER_NAME names it. Both
listen on loopback addresses of their own (127.0.0.2 and 127.0.0.3)."""
import os
import pathlib
import random
import shutil
import tempfile
import time
import uuid

import pytest

from road import DOMAIN, DemoInstallation, SmtpLoad, demo_setup, missing_programs, numbers_shared, smtp_send, wait_for
from orvel_fixture import free_ports

REQUIRED = ("ORVLRS", "ORVLDS", "ORVLPOP3S")
pytestmark = pytest.mark.skipif(bool(missing_programs(*REQUIRED)),
                                reason="service programs not built: %s"
                                % missing_programs(*REQUIRED))

SCALE = max(1, int(os.environ.get("ORVEL_KILL_LOOP_SCALE", "1")))
USERS = ["tm%d" % i for i in range(4)]
AS_ROOT = os.geteuid() == 0 and shutil.which("unshare") is not None


class Machine(DemoInstallation):
    """One installation of the pair: its own root, its computer name and
    address; the spool, mailboxes and accounts in the shared folder."""

    def __init__(self, name, address, partner, shared):
        super().__init__()
        self.name, self.address, self.partner = name, address, partner
        self.data = shared

    def env(self, **extra):
        more = dict(ORVEL_SHARED=str(self.data), ORVEL_ADDRESS=self.address,
                    ORVEL_PARTNER=self.partner)
        if not AS_ROOT:
            more["ORVEL_COMPUTER_NAME"] = self.name
        more.update(extra)
        return super().env(**more)

    def wrap(self, argv):
        if not AS_ROOT:
            return argv
        # A UTS namespace of its own: the host name is this machine's.
        return ["unshare", "--uts", "--", "sh", "-c", 'hostname "$0" && exec "$@"', self.name, *argv]

    def start(self, service):
        self.orvlsc("start", service)
        if service == "ORVLRS" and not demo_setup.wait_listening([self.smtp_port]):
            raise RuntimeError("%s: the receiver does not listen again" % self.name)

    def events(self):
        path = self.root / "log" / "eventlog"
        return path.read_text(errors="replace") if path.exists() else ""


@pytest.fixture
def pair():
    shared = pathlib.Path(tempfile.mkdtemp(prefix="ors-", dir="/tmp"))
    a = Machine("orvela", "127.0.0.2", "127.0.0.3", shared)
    b = Machine("orvelb", "127.0.0.3", "127.0.0.2", shared)
    try:
        a.quickstart()
        b.quickstart()
        # The wake-up pipe's port, free on this host for the test's run.
        port, = free_ports(1, "127.0.0.2")
        for m in (a, b):
            m.pipe_port = port
            m.import_settings('REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ORVEL\\Pipes]\n'
                              '"ORVEL VANTDL"=dword:%08x\n' % port)
            m.orvlsc("stop", "ORVLDS")
            m.start("ORVLDS")
        for user in USERS:
            a.add_account(user, user + "-pw-5T1")
        yield a, b
    finally:
        for m in (b, a):
            m.close()
        shutil.rmtree(shared, ignore_errors=True)


def delivered(shared):
    """(token, message number) of every copy in the test's mailboxes."""
    copies = []
    for user in USERS:
        folder = shared / "mailbox" / user
        for path in sorted(folder.glob("*.MSG")) if folder.is_dir() else []:
            data = path.read_bytes()
            token = data.split(b"token ", 1)[1][:32].decode() if b"token " in data else None
            number = data.split(b"id <", 1)[1][:11] if b"id <" in data else None
            copies.append((token, number))
    return copies


def queue_settled(spool):
    return not any(p.suffix.lower() in (".rcp", ".$cp") for p in (spool / "incoming").iterdir())


def listens_on(address, port):
    wanted = "%s:%04X" % ("".join("%02X" % int(x) for x in reversed(address.split("."))), port)
    with open("/proc/net/tcp") as f:
        return any(line.split()[1] == wanted and line.split()[3] == "0A" for line in f.readlines()[1:])


def test_each_machine_keeps_its_own_name_and_wakes_the_other_agent(pair):
    a, b = pair
    spool = a.spool
    # Logs and the receivers' work folders per computer name.
    for m in (a, b):
        assert (spool / "inlog" / m.name).is_dir(), m.name
        assert (spool / "temp" / m.name).is_dir(), m.name
    port = a.pipe_port
    # Each delivery agent listens for its partner on its own address only.
    assert listens_on("127.0.0.2", port) and listens_on("127.0.0.3", port)

    # B's agent passes only every 300 s by itself; A's is down. The first
    # message after A's receiver starts wakes B's agent through its port.
    b.import_settings('REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\ORVLDS\\'
                      'Parameters]\n"Timeout"=dword:0000012c\n')
    b.orvlsc("stop", "ORVLDS")
    a.orvlsc("stop", "ORVLDS", "ORVLRS")
    b.start("ORVLDS")
    time.sleep(2)  # B's first pass, which every start runs, is over
    a.start("ORVLRS")
    token = uuid.uuid4().hex
    assert smtp_send(a.smtp_port, "%s@%s" % (USERS[0], DOMAIN), token, host=a.address)
    assert wait_for(lambda: token in {t for t, _ in delivered(a.data)}, 30), \
        "B's agent was not woken by A's receiver"
    a.start("ORVLDS")


def test_a_counter_lock_that_cannot_be_taken_refuses_mail_once_logged(pair):
    a, b = pair
    lock = a.spool / "cluster" / "msg.lck"
    # No number without the lock: once each receiver has to take a block
    # while msg.lck cannot be locked, MAIL is refused for now.
    for m in (a, b):
        m.orvlsc("stop", "ORVLRS")
    lock.unlink()
    lock.mkdir()
    try:
        for m in (a, b):
            m.start("ORVLRS")
            for _ in range(3):
                with pytest.raises(ConnectionError, match="451"):
                    smtp_send(m.smtp_port, "%s@%s" % (USERS[1], DOMAIN), uuid.uuid4().hex, host=m.address)
            assert m.events().count("msg.lck cannot be locked") == 1, m.events()
    finally:
        lock.rmdir()
    for m in (a, b):
        token = uuid.uuid4().hex
        assert smtp_send(m.smtp_port, "%s@%s" % (USERS[1], DOMAIN), token, host=m.address)
        assert wait_for(lambda: token in {t for t, _ in delivered(m.data)}, 60)


def test_both_machines_under_load_and_kill_9_lose_nothing_and_share_no_number(pair):
    a, b = pair
    machines = (a, b)
    kills = 0
    targets = [(m.address, m.smtp_port) for m in machines]
    with SmtpLoad(targets, ["%s@%s" % (u, DOMAIN) for u in USERS]) as load:
        rng = random.Random(5901)
        for _ in range(4 * SCALE):
            for m in machines:
                for service in ("ORVLRS", "ORVLDS"):
                    time.sleep(rng.uniform(0.3, 1.0))
                    m.kill(service)
                    m.start(service)
                    kills += 1
    accepted = load.accepted

    assert len(accepted) > 100, "too little mail got through to judge"
    numbers = list(accepted.values())
    assert len(set(numbers)) == len(numbers), "a message number was handed out twice"
    assert wait_for(lambda: queue_settled(a.spool), 180)
    got = lambda: {t for t, _ in delivered(a.data)}  # noqa: E731
    assert wait_for(lambda: set(accepted) <= got(), 120), \
        "%d of %d messages that got 250 were never delivered after %d kills" % (
            len(set(accepted) - got()), len(accepted), kills)
    assert not numbers_shared(accepted, delivered(a.data))
    for m in machines:
        temp = a.spool / "temp" / m.name
        assert wait_for(lambda: not any(temp.iterdir()), 60), list(temp.iterdir())
