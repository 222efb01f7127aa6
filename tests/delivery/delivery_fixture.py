"""Helpers of the delivery agent's integration tests: an installation with
orvlds (or orvlds_fixture, whose test-only steps deliver into
<root>/boxes/<recipient>/), messages queued as the receiver queues them, the
agent's pipe, and a look at what is left in the spool."""
import os
import pathlib
import socket
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "pylib"))
import orvel_fixture  # noqa: E402
from orvel_fixture import Installation  # noqa: E402,F401

orvel_fixture.PROGRAMS["orvlds_fixture"] = orvel_fixture.BUILD / "tests" / "delivery" / "orvlds_fixture"

PIPE = "ORVEL VANTDL"
FIXED_LOCKS = {"rcp.lck", "thread.lck", "lists.lck", "article.lck", "domain.lck",
               "retrydomain.lck", "retrylists.lck", "retry.lck", "dnsmx.lck"}


def queue_message(inst, number, sender, recipients):
    """Message file first, then its envelope, as the receiver hands over."""
    incoming = inst.spool / "incoming"
    incoming.mkdir(parents=True, exist_ok=True)
    name = "B%010d" % number
    (incoming / (name + ".MSG")).write_bytes(
        ("Subject: test %s\r\n\r\nbody of %s\r\n.\r\n" % (name, name)).encode())
    lines = ["Message-ID: <%s@host.test>" % name, "Return-path: %s" % sender]
    lines += ["Recipient: %s" % r for r in recipients]
    (incoming / (name + ".RCP")).write_bytes(("\r\n".join(lines) + "\r\n").encode())
    return name


def kick(inst):
    """Opens and closes the agent's pipe, as the receiver does."""
    path = inst.root / "run" / "pipe" / PIPE
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(2)
            s.connect(str(path))
        return True
    except OSError:
        return False


def copies(inst, recipient):
    box = inst.root / "boxes" / recipient.lower()
    return len(list(box.iterdir())) if box.is_dir() else 0


def spool_files(inst, folder):
    """The entries below a spool folder. The agent may remove a folder while
    it is being listed: the listing is then taken again."""
    base = inst.spool / folder
    for _ in range(20):
        if not base.is_dir():
            return []
        try:
            return sorted(str(p.relative_to(base)) for p in base.rglob("*"))
        except FileNotFoundError:
            time.sleep(0.05)
    return sorted(str(p.relative_to(base)) for p in base.rglob("*"))


def leftovers(inst):
    """Everything in the spool that is neither a log nor a fixed lock file."""
    found = []
    for folder in ("incoming", "holding", "domains", "lists", "temp", "dead"):
        found += [folder + "/" + f for f in spool_files(inst, folder)]
    found += ["exclusive/" + f for f in spool_files(inst, "exclusive") if f not in FIXED_LOCKS]
    return found


def wait_until(predicate, timeout=30, interval=0.1, also=None):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        if also:
            also()
        time.sleep(interval)
    return predicate()


def agent_settings(inst, **values):
    """Values of the agent's service key; Timeout and PortNo go below
    Parameters."""
    for name, value in values.items():
        inst.set_service("ORVLDS", name, value, parameters=name in ("Timeout", "PortNo",
                                                                    "MailOutlogEnabled"))
    inst.write_settings(services=("ORVLDS",))


def env_without_crash():
    env = dict(os.environ)
    env.pop("ORVEL_CRASH_POINT", None)
    return env
