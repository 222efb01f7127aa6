"""orvlsc, the service-control command: start, stop and query by name, with
exit statuses a script can rely on, over a real service (the receiver)."""
import os
import pathlib
import subprocess
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "pylib"))
from orvel_fixture import BUILD, Installation, free_port  # noqa: E402

ORVLSC = BUILD / "tools" / "orvlsc"
ORVLRS = BUILD / "receiver" / "orvlrs"


def orvlsc(inst, *args):
    return subprocess.run([str(ORVLSC), *args], env=inst.env(), capture_output=True,
                          text=True, timeout=120)


@pytest.fixture
def inst():
    with Installation(prefix="orsc-") as inst:
        yield inst


@pytest.mark.parametrize("args, status, text", [
    ([], 2, "usage: orvlsc"),
    (["start"], 2, "usage: orvlsc"),
    (["restart", "ORVLRS"], 2, "usage: orvlsc"),
    (["query", "NOSUCH"], 1, "error 1060"),
    (["start", "NOSUCH"], 1, "error 1060"),
    (["stop", "../ORVLRS"], 1, "error 123"),
])
def test_refusals(inst, args, status, text):
    r = orvlsc(inst, *args)
    assert r.returncode == status
    assert text in r.stderr


def test_start_stop_query_and_their_repetitions(inst):
    port = free_port()
    inst.set_service("ORVLRS", "ListenMode", 1)
    inst.set_service("ORVLRS", "ListenIP", ["127.0.0.1 %d" % port])
    inst.set_settings("MailSpoolDir", str(inst.root / "spool"))
    inst.write_settings(services=())
    r = subprocess.run([str(ORVLRS), "-install"], env=inst.env(), capture_output=True,
                       timeout=60)
    assert r.returncode == 0, r.stdout + r.stderr

    r = orvlsc(inst, "query", "ORVLRS")
    assert (r.returncode, r.stdout) == (1, "ORVLRS: stopped\n")
    r = orvlsc(inst, "start", "ORVLRS")
    assert r.returncode == 0 and r.stdout.startswith("ORVLRS: running pid "), r.stderr
    pid = int(r.stdout.split()[-1])
    assert os.path.exists("/proc/%d" % pid)
    # Repeating a command whose state is reached is no error.
    r = orvlsc(inst, "start", "orvlrs")
    assert (r.returncode, r.stdout) == (0, "orvlrs: already running\n")
    assert orvlsc(inst, "query", "ORVLRS").returncode == 0
    r = orvlsc(inst, "stop", "ORVLRS")
    assert (r.returncode, r.stdout) == (0, "ORVLRS: stopped\n"), r.stderr
    r = orvlsc(inst, "stop", "ORVLRS")
    assert (r.returncode, r.stdout) == (0, "ORVLRS: not running\n")
    # Several names: one failure makes the status 1, the others still run.
    r = orvlsc(inst, "start", "NOSUCH", "ORVLRS")
    assert r.returncode == 1 and "ORVLRS: running" in r.stdout
    assert orvlsc(inst, "stop", "ORVLRS").returncode == 0
