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


def test_boot_start_brings_up_automatic_services_after_their_dependencies(inst):
    port = free_port()
    inst.set_service("ORVLRS", "ListenMode", 1)
    inst.set_service("ORVLRS", "ListenIP", ["127.0.0.1 %d" % port])
    inst.set_settings("MailSpoolDir", str(inst.root / "spool"))
    inst.write_settings(services=())
    for program in (ORVLRS, BUILD / "delivery" / "orvlds"):
        r = subprocess.run([str(program), "-install"], env=inst.env(), capture_output=True,
                           timeout=60)
        assert r.returncode == 0, r.stdout + r.stderr
    # The receiver wakes the delivery agent: it depends on it, and on the
    # network, which is no service here.
    inst.set_service("ORVLRS", "DependOnService", ["Tcpip", "ORVLDS"])
    inst.write_settings(services=())

    # Installed with demand start, nothing comes up at boot.
    r = orvlsc(inst, "start-auto")
    assert (r.returncode, r.stdout, r.stderr) == (0, "", "")
    assert orvlsc(inst, "config", "ORVLRS", "sometimes").returncode == 2
    r = orvlsc(inst, "config", "ORVLRS", "auto")
    assert (r.returncode, r.stdout) == (0, "ORVLRS: start auto\n"), r.stderr
    try:
        r = orvlsc(inst, "start-auto")
        assert r.returncode == 0, r.stderr
        started = [line.split(":")[0] for line in r.stdout.splitlines()]
        assert started == ["ORVLDS", "ORVLRS"], r.stdout
        assert orvlsc(inst, "query", "ORVLDS", "ORVLRS").returncode == 0
        # A second boot start finds everything running.
        r = orvlsc(inst, "start-auto")
        assert r.returncode == 0 and r.stdout.count("already running") == 2, r.stdout
    finally:
        r = orvlsc(inst, "stop-all")
    assert r.returncode == 0, r.stderr
    stopped = [line.split(":")[0] for line in r.stdout.splitlines()]
    assert stopped == ["ORVLRS", "ORVLDS"], r.stdout

    # A disabled dependency keeps its dependant down and says why.
    assert orvlsc(inst, "config", "ORVLDS", "disabled").returncode == 0
    r = orvlsc(inst, "start-auto")
    assert r.returncode == 1
    assert "ORVLRS: not started, it depends on ORVLDS" in r.stderr
    assert orvlsc(inst, "query", "ORVLRS").stdout == "ORVLRS: stopped\n"
