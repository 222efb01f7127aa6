"""kerbo from outside, on this machine alone: its options, the install that
stores no password, and a debug run with its wake-up pipe and port."""
import re
import socket
import subprocess
import time

import pytest

from kerbo_node import PIPES_KEY, Node
from orvel_fixture import BUILD, free_port, listening_ports


@pytest.fixture
def node():
    with Node() as node:
        yield node


def run(node, *args, stdin=b""):
    return subprocess.run([str(node.kerbo), *args], input=stdin, env=node.env(),
                          capture_output=True, timeout=60, cwd=str(node.root))


def test_options(node):
    r = run(node, "-version")
    assert r.returncode == 0
    assert r.stdout.decode().startswith("ORVEL IP Watcher (1.15) \n")
    # Any other word: the usage, then the dispatcher, which fails outside
    # the service manager and says so in the event log.
    r = run(node, "-nosuch")
    out = r.stdout.decode()
    assert "kerbo -install          Inserts service.\n" in out
    assert "kerbo -debug            Executes as the console application.\n" in out
    assert "waiting...\n" in out
    assert "KERBO error 3 StartServiceCtrlDispatcher failed. KERBO error: 1063" in node.eventlog()
    # The table prompts write into the current folder.
    r = run(node, "/ENTRY", stdin="0\n\\\\nodeb\n10.0.0.2\neth1\ny\n".encode())
    assert r.returncode == 0
    assert "監視するＩＰアドレス (例. 192.168.0.2) = " in r.stdout.decode()
    assert (node.root / "ipwatch.dat").read_bytes() == b"-c=\\\\nodeb -i=10.0.0.2 -f=eth1\r\n"
    r = run(node, "-mirror", stdin=b"0\n/srv/a/\n/srv/b/\ny\n")
    assert (node.root / "mirror.dat").read_bytes() == b"/srv/a/,/srv/b/\r\n"


def test_install_asks_for_no_password_and_stores_none(node):
    r = node.install(account="vm\\mailadmin")
    out = r.stdout.decode()
    assert r.returncode == 0, out + r.stderr.decode()
    assert "ログインアカウント (例. " in out
    assert "パスワード" not in out
    assert "ORVEL IP Watcher installed." in out
    key = node.root / "registry"
    values = {p.name.lower(): p.read_bytes() for p in key.rglob("*") if p.is_file()}
    service = [v for n, v in values.items() if "objectname" in n]
    assert service and b"mailadmin" in service[0]
    assert not any("password" in n for n in values)
    r = run(node, "-remove")
    assert r.returncode == 0
    assert "ORVEL IP Watcher removed." in r.stdout.decode()


def test_debug_run_wakes_only_by_its_pipe_and_partner(node):
    port = free_port()
    node.set_value(PIPES_KEY, "ORVEL KERBO", port)
    node.set_kerbo(Interval=30, LogEnabled=1)
    node.write_settings(services=())
    node.install()
    # A watch table with no usable address: passes run and change nothing.
    node.program_file("ipwatch.dat", "-c=\\\\127.0.0.2 -i=not-an-address\n")
    kerbo = node.start_kerbo()
    try:
        assert kerbo.wait_for("Not an IPv4 address. (not-an-address)")
        deadline = time.monotonic() + 10
        while port not in listening_ports():
            assert time.monotonic() < deadline, kerbo.output()
            time.sleep(0.05)
        passes = kerbo.output().count("Check IP addrr")
        # A peer that is not the partner is refused without a pass ...
        with socket.create_connection(("127.0.0.1", port), timeout=5):
            pass
        assert not kerbo.wait_for("dwWait = 1", timeout=1)
        # ... the partner's wake-up runs one at once.
        with socket.create_connection(("127.0.0.2", port), timeout=5,
                                      source_address=("127.0.0.2", 0)):
            pass
        assert kerbo.wait_for("dwWait = 1", timeout=10), kerbo.output()
        assert kerbo.output().count("Check IP addrr") >= passes + 1
    finally:
        assert kerbo.stop() == 0
    out = kerbo.output()
    assert "Service Stoped." in out
    events = node.eventlog()
    assert "KERBO information 0 ORVEL IP Watcher (1.15)" in events
    logs = list((node.program_folder / "iplog").glob("*.log"))
    assert len(logs) == 1 and "IP released all." in logs[0].read_text()
    assert (node.program_folder / "log").is_dir()

    # The pipe's trace: each pass waits on the pipe, a wake-up lets go of
    # the partner's connection, and the end closes the handles.
    lines = [line.split("] ", 1)[-1] for line in logs[0].read_text().splitlines()]
    handle = re.search(r"^ConnectNamedPipe\(hPipe = ([0-9a-f]{8})\)$", "\n".join(lines), re.M)
    assert handle, lines
    pipe = handle.group(1)
    woken = lines.index("dwWait = 1 / bServiceTerminating = 0")
    assert lines[woken + 1:woken + 3] == ["DisconnectNamedPipe(hPipe = %s)" % pipe,
                                          "ConnectNamedPipe(hPipe = %s)" % pipe], lines
    passes = sum(line.startswith("Check IP addrr") for line in lines)
    assert lines.count("ConnectNamedPipe(hPipe = %s)" % pipe) == passes
    end = lines[lines.index("cleanup"):]
    assert len(end) == 4 and end[1] == "CloseHandle(hPipe = %s)" % pipe, end
    assert re.fullmatch(r"CloseHandle\(hServerStopEvent = [0-9a-f]{8}\)", end[2]), end
    assert end[3] == "CloseHandle(hEvents[1] = %s)" % pipe, end
    assert out.rstrip().endswith(end[3])


def listens_on(address, port):
    wanted = "%s:%04X" % ("".join("%02X" % int(x) for x in reversed(address.split("."))), port)
    with open("/proc/net/tcp") as f:
        return any(line.split()[1] == wanted and line.split()[3] == "0A" for line in f.readlines()[1:])


def test_two_watchers_share_a_host_on_addresses_of_their_own():
    """Each installation names its address under SOFTWARE\\ORVEL\\Pipes: both
    watchers listen on the one port, each on its own address, and each is
    woken by the other's address only."""
    port = free_port()
    addresses = {"A": "127.0.0.2", "B": "127.0.0.3"}
    with Node(prefix="krA-") as a, Node(prefix="krB-") as b:
        nodes = {"A": a, "B": b}
        watchers = {}
        try:
            for name, node in nodes.items():
                partner = addresses["B" if name == "A" else "A"]
                node.set_value(PIPES_KEY, "ORVEL KERBO", port)
                node.set_value(PIPES_KEY, "Address", addresses[name])
                node.set_kerbo(Interval=30)
                node.write_settings(services=())
                node.install()
                node.program_file("ipwatch.dat", "-c=\\\\%s -i=not-an-address\n" % partner)
                watchers[name] = node.start_kerbo()
            for name, watcher in watchers.items():
                assert watcher.wait_for("Not an IPv4 address. (not-an-address)"), watcher.output()
                deadline = time.monotonic() + 10
                while not listens_on(addresses[name], port):
                    assert time.monotonic() < deadline, watcher.output()
                    time.sleep(0.05)
            assert not listens_on("127.0.0.1", port)
            # A's address wakes B; B's own address does not.
            with socket.create_connection((addresses["B"], port), timeout=5,
                                          source_address=(addresses["B"], 0)):
                pass
            assert not watchers["B"].wait_for("dwWait = 1", timeout=1)
            with socket.create_connection((addresses["B"], port), timeout=5,
                                          source_address=(addresses["A"], 0)):
                pass
            assert watchers["B"].wait_for("dwWait = 1", timeout=10), watchers["B"].output()
        finally:
            for watcher in watchers.values():
                assert watcher.stop() == 0


def test_pipe_that_cannot_be_made_stops_the_watcher(node):
    port = free_port()
    node.set_value(PIPES_KEY, "ORVEL KERBO", port)
    node.write_settings(services=())
    node.install()
    with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as busy:
        busy.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
        busy.bind(("::", port))
        busy.listen(1)
        kerbo = node.start_kerbo()
        assert kerbo.proc.wait(timeout=30) == 0
        kerbo.stop()
    assert "KERBO error 3 The named pipe could not be made. KERBO error:" in node.eventlog()
    assert "cleanup" in kerbo.output()


def test_runs_under_the_service_manager(node):
    port = free_port()
    node.set_value(PIPES_KEY, "ORVEL KERBO", port)
    node.set_kerbo(LogEnabled=1)
    node.write_settings(services=())
    node.install()
    sc = [str(BUILD / "tools" / "orvlsc")]
    r = subprocess.run(sc + ["start", "KERBO"], env=node.env(), capture_output=True, text=True,
                       timeout=120)
    assert r.returncode == 0, r.stdout + r.stderr
    try:
        r = subprocess.run(sc + ["query", "KERBO"], env=node.env(), capture_output=True,
                           text=True, timeout=60)
        assert r.returncode == 0, r.stdout + r.stderr
    finally:
        r = subprocess.run(sc + ["stop", "KERBO"], env=node.env(), capture_output=True,
                           text=True, timeout=120)
    assert r.returncode == 0, r.stdout + r.stderr
    logs = list((node.program_folder / "iplog").glob("*.log"))
    text = logs[0].read_text()
    assert "IP released all." in text and "Service Stoped." in text and "cleanup" in text
