"""Two watchers on a bridge: network namespaces A and B each run kerbo and a
receiver whose greeting names its node, C is the client; the shared address
exists only inside them. Needs root; skipped where namespaces cannot be
made."""
import os
import shutil
import subprocess
import time

import pytest

from kerbo_node import Node

SUBNET = "10.231.77."
SHARED = SUBNET + "100"
NODES = {"A": SUBNET + "1", "B": SUBNET + "2"}
CLIENT = SUBNET + "3"


def ip(*args, check=True):
    return subprocess.run(["ip", *args], capture_output=True, text=True, timeout=30, check=check)


class Bridge:
    """Namespaces <prefix>A, <prefix>B and <prefix>C; C holds the bridge,
    A and B hang on it by the veth pairs vA and vB."""

    def __init__(self):
        self.prefix = "kt%d" % os.getpid()
        self.names = {n: self.prefix + n for n in "ABC"}
        self.made = []

    def make(self):
        for n in "ABC":
            ip("netns", "add", self.names[n])
            self.made.append(self.names[n])
            ip("-n", self.names[n], "link", "set", "lo", "up")
        c = self.names["C"]
        ip("-n", c, "link", "add", "br0", "type", "bridge")
        ip("-n", c, "addr", "add", CLIENT + "/24", "dev", "br0")
        ip("-n", c, "link", "set", "br0", "up")
        for n, address in NODES.items():
            ns, veth, peer = self.names[n], "v" + n, "p" + n
            ip("-n", ns, "link", "add", veth, "type", "veth", "peer", "name", peer, "netns", c)
            ip("-n", c, "link", "set", peer, "master", "br0")
            ip("-n", c, "link", "set", peer, "up")
            ip("-n", ns, "addr", "add", address + "/24", "dev", veth)
            ip("-n", ns, "link", "set", veth, "up")

    def remove(self):
        for name in reversed(self.made):
            ip("netns", "del", name, check=False)
        self.made = []

    def exec(self, node, *argv, timeout=30):
        return subprocess.run(["ip", "netns", "exec", self.names[node], *argv],
                              capture_output=True, text=True, timeout=timeout)

    def holds(self, node):
        out = ip("-n", self.names[node], "-4", "-o", "addr", "show", "dev", "v" + node,
                 check=False).stdout
        return (" " + SHARED + "/") in out

    def listens(self, node, port):
        out = self.exec(node, "cat", "/proc/net/tcp").stdout
        return any(line.split()[1].endswith(":%04X" % port) and line.split()[3] == "0A"
                   for line in out.splitlines()[1:])

    def greeting(self, timeout=15):
        """The banner a client in C gets from the shared address ("" when
        nobody answers in time)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            r = self.exec("C", "swaks", "--server", SHARED, "--quit-after", "CONNECT",
                          "--timeout", "3", timeout=20)
            for line in r.stdout.splitlines():
                if line.startswith("<-  220 "):
                    return line
            time.sleep(0.5)
        return ""


@pytest.fixture(scope="module")
def bridge():
    if os.geteuid() != 0:
        pytest.skip("network namespaces need root")
    for tool in ("ip", "arping", "swaks"):
        if shutil.which(tool) is None:
            pytest.skip("%s is not installed" % tool)
    net = Bridge()
    try:
        net.make()
    except (subprocess.CalledProcessError, OSError) as e:
        net.remove()
        detail = e.stderr.strip() if isinstance(e, subprocess.CalledProcessError) else str(e)
        pytest.skip("network namespaces cannot be made here: %s" % detail)
    yield net
    net.remove()


@pytest.fixture
def pair(bridge):
    nodes = {}
    try:
        for n in NODES:
            nodes[n] = Node(prefix="kt%s-" % n)
        yield nodes
    finally:
        for node in nodes.values():
            node.close()
        for n in NODES:
            ip("-n", bridge.names[n], "addr", "del", SHARED + "/24", "dev", "v" + n, check=False)
            ip("-n", bridge.names[n], "link", "set", "v" + n, "up", check=False)


def configure(bridge, nodes, receiver=True, svr="", **kerbo):
    """Settings and tables of both nodes; each watches the shared address
    with the other as its partner."""
    for n, node in nodes.items():
        partner = [a for m, a in NODES.items() if m != n][0]
        node.set_kerbo(**kerbo)
        if receiver:
            # The greeting names the node by its own address.
            node.set_settings("HostName", NODES[n])
            node.set_settings("DomainNamesAreLocal", ["example.test"])
            node.set_settings("MailInBoxDir", str(node.root / "mail" / "%USERNAME%"))
            # Installed, but its program cannot be started.
            for name, value in (("Type", 16), ("Start", 3), ("ErrorControl", 1),
                                ("ImagePath", str(node.program_folder / "missing-orvlrs"))):
                node.set_service("ORVLRS", name, value)
        node.write_settings(services=())
        assert node.install().returncode == 0
        node.program_file("ipwatch.dat", "-c=\\\\%s -i=%s\n" % (partner, SHARED))
        if svr:
            node.program_file("svr.dat", svr)


def start_receivers(bridge, nodes):
    receivers = {n: node.start_receiver(bridge.names[n]) for n, node in nodes.items()}
    deadline = time.monotonic() + 30
    for n in nodes:
        while not bridge.listens(n, 25):
            assert time.monotonic() < deadline, receivers[n].output()
            time.sleep(0.1)
    return receivers


def wait_holder(bridge, node, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if bridge.holds(node):
            return True
        time.sleep(0.1)
    return False


def test_failover_when_the_holder_leaves_the_network(bridge, pair):
    configure(bridge, pair, Interval=2, PingTimeout=1)
    start_receivers(bridge, pair)
    a = pair["A"].start_kerbo(bridge.names["A"])
    assert wait_holder(bridge, "A", 20), a.output()
    b = pair["B"].start_kerbo(bridge.names["B"])
    assert b.wait_for("Active IP. (%s)" % SHARED), b.output()
    assert NODES["A"] in bridge.greeting()

    ip("-n", bridge.names["A"], "link", "set", "vA", "down")
    started = time.monotonic()
    assert wait_holder(bridge, "B", 2 + 1 + 5), b.output()
    assert time.monotonic() - started <= 2 + 1 + 5
    assert NODES["B"] in bridge.greeting()
    assert b.stop() == 0
    # A stopped watcher never holds the shared address.
    assert not bridge.holds("B")


def test_service_hand_over(bridge, pair):
    configure(bridge, pair, svr="ORVLRS:25\n", Interval=3, PingTimeout=1)
    receivers = start_receivers(bridge, pair)
    a = pair["A"].start_kerbo(bridge.names["A"])
    assert wait_holder(bridge, "A", 20), a.output()
    b = pair["B"].start_kerbo(bridge.names["B"])
    assert b.wait_for("Active IP. (%s)" % SHARED), b.output()
    assert NODES["A"] in bridge.greeting()

    # A's receiver stops and its service cannot be started: B takes over.
    receivers["A"].stop()
    assert wait_holder(bridge, "B", 20), a.output() + b.output()
    assert not bridge.holds("A")
    assert "Passive IP:Port. %s:25" % SHARED in a.output()
    assert NODES["B"] in bridge.greeting()


def test_balance_alternates_and_never_both_hold(bridge, pair):
    configure(bridge, pair, receiver=False, Balance=1, ReleaseTime=2, Interval=4, PingTimeout=1)
    for n in NODES:
        pair[n].start_kerbo(bridge.names[n])
    holders = []
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        a, b = bridge.holds("A"), bridge.holds("B")
        assert not (a and b), "both hold the shared address:\n%s" % holders
        now = "A" if a else "B" if b else None
        if now and (not holders or holders[-1] != now):
            holders.append(now)
        if len(holders) >= 3:
            break
        time.sleep(0.1)
    assert len(holders) >= 3, holders


def test_address_holding_a_command_runs_nothing(bridge, pair, tmp_path):
    mark = tmp_path / "x"
    configure(bridge, pair, receiver=False, Interval=1, PingTimeout=1)
    node = pair["A"]
    node.program_file("ipwatch.dat", "-c=\\\\%s -i=;touch %s\n" % (NODES["B"], mark))
    kerbo = node.start_kerbo(bridge.names["A"])
    assert kerbo.wait_for("dwWait = 258", timeout=20)
    assert kerbo.wait_for("Not an IPv4 address. (;touch %s)" % mark)
    assert kerbo.stop() == 0
    assert not mark.exists()
    assert "Add address" not in kerbo.output() and "Delete address" not in kerbo.output()


def test_a_line_without_connection_takes_the_interface_of_the_route(bridge, pair):
    """An address outside every network of the node, routed out of vA: the
    routing table names the interface, not the node's own subnets."""
    routed = "10.231.78.100"
    configure(bridge, pair, receiver=False, Interval=1, PingTimeout=1)
    node, ns = pair["A"], bridge.names["A"]
    node.program_file("ipwatch.dat", "-c=\\\\%s -i=%s\n" % (NODES["B"], routed))
    ip("-n", ns, "route", "add", "10.231.78.0/24", "dev", "vA")
    try:
        kerbo = node.start_kerbo(ns)
        text = 'Add address "vA" %s 255.255.255.0.' % routed
        assert kerbo.wait_for(text, timeout=20), kerbo.output()
        # The line is written as the change is made: the address may show a
        # moment later.
        deadline = time.monotonic() + 10
        while True:
            out = ip("-n", ns, "-4", "-o", "addr", "show", "dev", "vA").stdout
            if (" %s/24 " % routed) in out or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        assert (" %s/24 " % routed) in out, out
        assert kerbo.stop() == 0
        # A stopped watcher gives it back from the interface it took it on.
        out = ip("-n", ns, "-4", "-o", "addr", "show", "dev", "vA").stdout
        assert (" %s/24 " % routed) not in out, out
    finally:
        ip("-n", ns, "addr", "del", routed + "/24", "dev", "vA", check=False)
        ip("-n", ns, "route", "del", "10.231.78.0/24", check=False)
