"""The installation the benchmarks measure: the demo installation of
scripts/quickstart found through the same environment variables, its
account "bench", its delivery agent's queue and wake-up, and the
receiver's places raised for a run.
"""
import argparse
import os
import pathlib
import secrets
import shutil
import socket
import subprocess
import time

import demo_setup

from .clients import wait_port


class Installation:
    def __init__(self, args):
        self.root = pathlib.Path(args.root)
        self.domain = args.domain
        self.smtp = ("127.0.0.1", args.smtp_port)
        self.pop3 = ("127.0.0.1", args.pop3_port)
        self.imap = ("127.0.0.1", args.imap_port)
        self.user = "bench"
        self.address = "%s@%s" % (self.user, self.domain)
        self.password = secrets.token_hex(12)
        demo_setup.write_account(self.root, self.domain, self.user, self.password,
                                 "Benchmark")
        self.mailbox = self.root / "mailbox" / self.user
        self.mailbox.mkdir(parents=True, exist_ok=True)

    def pid(self, service):
        try:
            return int((self.root / "run" / (service + ".pid")).read_text().split()[0])
        except (OSError, ValueError, IndexError):
            return 0

    def messages(self):
        """The message files of the bench mailbox (its POP3 drop)."""
        return [p for p in self.mailbox.iterdir() if p.is_file() and p.suffix.lower() == ".msg"]

    def empty_mailbox(self):
        for p in self.mailbox.iterdir():
            if p.is_file():
                p.unlink()
        shutil.rmtree(self.mailbox / "INBOX", ignore_errors=True)


def agent_pid(root, timeout=20):
    """The pid of the delivery agent started as a service in `root`, once its
    pipe is there (it then takes wake-ups)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            pid = int((pathlib.Path(root) / "run" / "ORVLDS.pid").read_text().split()[0])
            if (pathlib.Path(root) / "run" / "pipe" / "ORVEL VANTDL").exists():
                return pid
        except (OSError, ValueError, IndexError):
            pass
        time.sleep(0.05)
    raise RuntimeError("orvlds did not start")


def queue_message(incoming, name, message, envelope):
    """Hands a message to the delivery agent's queue as the receiver does:
    the message first, then its envelope, which appears whole under its name
    (a running agent must never read an envelope half written)."""
    (incoming / (name + ".MSG")).write_bytes(message)
    part = incoming / (name + ".bench-part")
    part.write_bytes(envelope)
    part.rename(incoming / (name + ".RCP"))


def kick_agent(root):
    """Wakes the delivery agent of `root` as the receiver does."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(5)
        s.connect(str(pathlib.Path(root) / "run" / "pipe" / "ORVEL VANTDL"))


def installation_arguments(description):
    """A parser with the options that find the installation (the same
    environment variables as scripts/quickstart)."""
    env = os.environ
    p = argparse.ArgumentParser(description=description)
    p.add_argument("--root", default=env.get("ORVEL_ROOT", str(pathlib.Path.home() / "orvel-demo")))
    p.add_argument("--domain", default=env.get("ORVEL_DOMAIN", "demo.test"))
    p.add_argument("--smtp-port", type=int, default=int(env.get("ORVEL_SMTP_PORT", 2525)))
    p.add_argument("--pop3-port", type=int, default=int(env.get("ORVEL_POP3_PORT", 1110)))
    p.add_argument("--imap-port", type=int, default=int(env.get("ORVEL_IMAP_PORT", 1143)))
    return p


def run_arguments(description):
    """The options of bench/run, one parser for its three tables (the plain
    one, --compare and --system), so that each script takes all of them.
    bench/run picks the script by the full option names, so none may be
    abbreviated."""
    p = installation_arguments(description)
    p.allow_abbrev = False
    p.add_argument("--sizes", default="1000,5000,10000",
                   help="message counts of the SMTP and POP3 steps (comma-separated)")
    p.add_argument("--sessions", type=int, default=20)
    p.add_argument("--message-size", type=int, default=5 * 1024)
    p.add_argument("--idle", type=int, default=1000, help="idle sessions per server")
    p.add_argument("--idle-imap", type=int, default=300,
                   help="idle logged-in IMAP sessions")
    p.add_argument("--idle-cmd", type=int, default=50, help="IMAP sessions idling on INBOX")
    p.add_argument("--idle-seconds", type=float, default=60,
                   help="how long the CPU time of the idling sessions is taken")
    p.add_argument("--deadline", type=float, default=600,
                   help="seconds to wait for the last delivery")
    p.add_argument("--tiny", action="store_true",
                   help="a few messages only: checks that the benchmarks run")
    p.add_argument("--compare", action="store_true",
                   help="side by side with a private Postfix and Dovecot (see side_by_side.py)")
    p.add_argument("--count", type=int, default=5000, help="--compare: messages a round")
    p.add_argument("--fill", type=int, default=20000,
                   help="--compare: messages already in the mailbox for the growth rows (0: none)")
    p.add_argument("--pop3", type=int, default=10000, help="--compare: messages of the POP3 rows")
    p.add_argument("--rounds", type=int, default=3, help="--compare: interleaved rounds")
    p.add_argument("--idle-sessions", type=int, default=50,
                   help="--compare: greeted idle sessions of the memory rows (0: none)")
    p.add_argument("--session-counts", default="1,20,100",
                   help="--compare: parallel SMTP sessions of the rate rows (comma-separated)")
    p.add_argument("--loads", default="none,hdd",
                   help="--compare: other work on the machine during the rate rows: none, "
                        "hdd (stress-ng's disk writers), comma-separated")
    p.add_argument("--hdd-workers", type=int, default=2,
                   help="--compare: stress-ng --hdd workers of the hdd load")
    p.add_argument("--syscall-count", type=int, default=1000,
                   help="--compare: messages of the system call budget run under strace "
                        "(0: no such run)")
    p.add_argument("--syscall-sessions", type=int, default=20,
                   help="--compare: sessions of the system call budget run")
    p.add_argument("--system", action="store_true",
                   help="the whole system in one table, against Postfix and Dovecot "
                        "(see whole_system.py); --sizes default 1000,10000")
    p.add_argument("--singles", type=int, default=1000,
                   help="--system: IMAP messages fetched one per command")
    p.add_argument("--destinations", type=int, default=20,
                   help="--system: recipient domains of the remote delivery row")
    p.add_argument("--threads", type=int, default=20,
                   help="--system: MaxThread of the remote delivery row")
    return p


class ReceiverPlaces:
    """The receiver's places for the largest session count: the demo
    installation admits 100 sessions (AcceptLimit) and 50 from one address
    (AcceptLimitPerAddress's default), and smtp-source's sessions all come
    from 127.0.0.1; Postfix exempts loopback clients from its per-client
    limit. Both are raised to twice the sessions for the run (orvlrs reads
    them at start) and put back after it."""

    SERVICE = "ORVLRS"
    KEY = "SYSTEM\\CurrentControlSet\\Services\\" + SERVICE
    NAMES = (("AcceptLimit", 0), ("AcceptLimitPerAddress", 50))

    def address(self):
        return self.inst.smtp

    def __init__(self, inst, sessions):
        self.inst, self.places = inst, 2 * sessions
        self.before = {name: self.current(name, fallback) for name, fallback in self.NAMES}

    def current(self, name, fallback):
        path = self.inst.root / "registry" / self.KEY.replace("\\", "/") / (name + ".val")
        try:
            return int(path.read_text().split()[1])
        except (OSError, ValueError, IndexError):
            return fallback

    def admits(self, values):
        return all(v == 0 or v >= self.places for v in values.values())

    def apply(self, values):
        work = self.inst.root / "bench-places-import"
        (work / "backup").mkdir(parents=True, exist_ok=True)
        text = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\%s]\r\n" % self.KEY
        text += "".join("\"%s\"=dword:%08x\r\n" % kv for kv in values.items())
        (work / "backup" / "orvl-ms.reg").write_bytes(text.encode())
        env = dict(os.environ, ORVEL_ROOT=str(self.inst.root))
        subprocess.run([str(self.inst.root / "bin" / "orvlbackup"), "-i", "-v=1"], cwd=str(work),
                       env=env, check=True, capture_output=True, timeout=60)
        for verb in ("stop", "start"):
            subprocess.run([str(self.inst.root / "bin" / "orvlsc"), verb, self.SERVICE], env=env,
                           check=True, capture_output=True, timeout=120)
        wait_port(self.address()[1])

    def __enter__(self):
        if not self.admits(self.before):
            self.apply({name: self.places for name, _ in self.NAMES})
        return self

    def __exit__(self, *exc):
        if not self.admits(self.before):
            self.apply(self.before)
        return False
