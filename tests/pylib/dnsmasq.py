"""A throw-away dnsmasq on a loopback address of its own, port 53, answering
only the records it is given (NXDOMAIN for other names of its zones).

    from dnsmasq import Dnsmasq
    with Dnsmasq() as dns:
        dns.host_record("9.2.0.192.bl.example.test", "127.0.0.2")
        dns.ptr_record("127.0.0.1", "client.example.test")
        dns.mx_record("two.test", "127.0.0.2", 10)    # an address works as a name
        dns.cname("alias.test", "two.test")
        dns.forward("silent.test", "127.0.0.1", 5300)
        dns.start()                 # or dns.start(address) on a chosen one
        dns.address        # e.g. "127.53.7.9": a NameServer entry

Port 53 needs root; tests skip themselves with Dnsmasq.usable() false.
"""
import ipaddress
import os
import random
import socket
import subprocess
import time

PROGRAM = "/usr/sbin/dnsmasq"


def _free_on_53(address):
    for kind in (socket.SOCK_DGRAM, socket.SOCK_STREAM):
        s = socket.socket(socket.AF_INET, kind)
        try:
            s.bind((address, 53))
        except OSError:
            return False
        finally:
            s.close()
    return True


def _udp_bound(address, port):
    wanted = "%08X:%04X" % (int.from_bytes(socket.inet_aton(address), "little"), port)
    try:
        with open("/proc/net/udp") as f:
            return any(line.split()[1] == wanted for line in list(f)[1:])
    except OSError:
        return False


class Dnsmasq:
    def __init__(self, zones=("test", "in-addr.arpa", "ip6.arpa")):
        self.zones = list(zones)
        self.records = []
        self.proc = None
        self.address = None

    @staticmethod
    def usable():
        return os.access(PROGRAM, os.X_OK) and os.geteuid() == 0

    def host_record(self, name, address):
        self.records.append("--host-record=%s,%s" % (name, address))

    def ptr_record(self, address, name):
        self.records.append("--ptr-record=%s,%s" % (ipaddress.ip_address(address).reverse_pointer,
                                                     name))

    def mx_record(self, domain, exchange, preference):
        self.records.append("--mx-host=%s,%s,%d" % (domain, exchange, preference))

    def cname(self, alias, target):
        self.records.append("--cname=%s,%s" % (alias, target))

    def forward(self, zone, address, port):
        """Questions below `zone` go to the server at address#port."""
        self.records.append("--server=/%s/%s#%d" % (zone, address, port))

    @staticmethod
    def free_address():
        """A loopback address on which port 53 is free."""
        for _ in range(50):
            candidate = "127.%d.%d.%d" % (random.randint(60, 250), random.randint(1, 250),
                                          random.randint(2, 250))
            if _free_on_53(candidate):
                return candidate
        raise RuntimeError("no free loopback address for dnsmasq")

    def start(self, address=None):
        """Starts on `address` (e.g. one a forward() named before), else on
        a free one."""
        self.address = address or self.free_address()
        args = [PROGRAM, "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv",
                "--no-hosts", "--bind-interfaces", "--listen-address=" + self.address,
                "--port=53", "--pid-file=", "--user=root", "--cache-size=0"]
        args += ["--local=/%s/" % zone for zone in self.zones]
        args += self.records
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("dnsmasq ended at start")
            if _udp_bound(self.address, 53):
                return self
            time.sleep(0.02)
        self.stop()
        raise RuntimeError("dnsmasq did not start")

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
