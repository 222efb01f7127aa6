"""Rows of the remote delivery benchmark: a throw-away installation of
ORVEL_BUILD whose delivery agent sends a filled queue to local SMTP
sinks, timed until every message has its outlog line.
"""
import os
import pathlib
import shutil
import socket
import subprocess
import time

import orvel_fixture
from dnsmasq import Dnsmasq
from orvel_fixture import Installation, free_port, make_self_signed_certificate

from . import SOURCE
from .clients import message_text
from .figures import cpu_seconds
from .installation import agent_pid, kick_agent, queue_message

SIZE = 5 * 1024
SINKS = {"plain": "127.0.0.2", "STARTTLS": "127.0.0.3"}
DESTINATIONS = (1, 20, 100)
THREADS = (2, 20)


def domain(transport, index):
    return "d%d.%s.bench.test" % (index, "plain" if transport == "plain" else "tls")


class Bench:
    def __init__(self, args):
        self.args = args
        # The whole-system table asks for fewer rows than the default.
        self.transports = getattr(args, "transports", tuple(SINKS))
        self.threads = getattr(args, "threads", THREADS)
        self.build = pathlib.Path(os.environ.get("ORVEL_BUILD", SOURCE / "build" / "release"))
        orvel_fixture.BUILD = self.build
        orvel_fixture.PROGRAMS["orvlbackup"] = self.build / "backup" / "orvlbackup"
        self.orvlsc = self.build / "tools" / "orvlsc"
        self.inst = Installation(prefix="orb-")
        self.port = self.shared_port()
        self.dns = None
        self.sinks = []
        self.number = 0

    def shared_port(self):
        for _ in range(50):
            port = free_port()
            try:
                for address in SINKS.values():
                    with socket.socket() as s:
                        s.bind((address, port))
                return port
            except OSError:
                continue
        raise RuntimeError("no port free on every sink address")

    # Set-up -----------------------------------------------------------------

    def start_sinks(self):
        sink = ["/usr/sbin/smtp-sink"]
        if os.geteuid() == 0:
            sink += ["-u", "nobody"]
        self.sinks.append(subprocess.Popen(sink + ["%s:%d" % (SINKS["plain"], self.port), "512"],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        if "STARTTLS" in self.transports:
            from smtp_peer import SmtpPeer  # aiosmtpd
            cert = make_self_signed_certificate(self.inst.root)
            self.tls_sink = SmtpPeer(SINKS["STARTTLS"], self.port, certificate=cert,
                                     starttls=True, keep=False).start()
        for address in (SINKS[t] for t in self.transports):
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                try:
                    socket.create_connection((address, self.port), timeout=1).close()
                    break
                except OSError:
                    time.sleep(0.05)

    def routes(self):
        domains = [(t, domain(t, i)) for t in SINKS for i in range(max(DESTINATIONS))]
        if Dnsmasq.usable():
            self.dns = Dnsmasq()
            for transport, name in domains:
                self.dns.mx_record(name, SINKS[transport], 10)
            self.dns.start()
            self.inst.set_name_servers([self.dns.address])
            return "MX records (dnsmasq)"
        table = "".join("*.%s.bench.test,%s:%d\n" % ("plain" if t == "plain" else "tls", a, self.port)
                        for t, a in SINKS.items())
        self.inst.program_file("gateway.dat", table)
        return "gateway.dat"

    def install(self, max_thread):
        prog = self.inst.program_folder / "orvlds"
        if not prog.exists():
            shutil.copy2(self.build / "delivery" / "orvlds", prog)
            subprocess.run([str(prog), "-install"], env=self.inst.env(), check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for name, value in dict(Timeout=600, PortNo=self.port, MailOutlogEnabled=1, ESMTP=1,
                                MaxThread=max_thread).items():
            self.inst.set_service("ORVLDS", name, value,
                                  parameters=name in ("Timeout", "PortNo", "MailOutlogEnabled"))
        self.inst.set_service("ORVLDS", "ImagePath", str(prog))
        self.inst.set_settings("DomainNamesAreLocal", ["local.bench"])
        self.inst.set_settings("HostName", "mail.local.bench")
        self.inst.write_settings(services=("ORVLDS",))

    def service(self, verb):
        subprocess.run([str(self.orvlsc), verb, "ORVLDS"], env=self.inst.env(), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)

    # One row ----------------------------------------------------------------

    def outlog_lines(self):
        folder = self.inst.spool / "outlog"
        return sum(p.read_bytes().count(b"\n") for p in folder.glob("*.log")) if folder.is_dir() else 0

    def left_behind(self):
        """What a row that did not finish leaves to look at: the queue's files
        and the ends of the delivery log and the event log."""
        incoming = self.inst.spool / "incoming"
        text = "queue: %s\n" % sorted(p.name for p in incoming.iterdir())
        for folder in (self.inst.spool / "outlog", self.inst.root / "log" / "eventlog"):
            for path in sorted(folder.glob("*")) if folder.is_dir() else []:
                if path.is_file():
                    lines = path.read_bytes().decode("latin-1").splitlines()
                    text += "%s:\n%s\n" % (path, "\n".join(lines[-12:]))
        return text

    def row(self, pid, transport, destinations, count):
        incoming = self.inst.spool / "incoming"
        incoming.mkdir(parents=True, exist_ok=True)
        before = self.outlog_lines()
        text = message_text(0, SIZE) + b".\r\n"
        for i in range(count):
            self.number += 1
            name = "B%010d" % self.number
            envelope = "Message-ID: <%s@mail.local.bench>\r\nReturn-path: load@origin.bench\r\n" \
                       "Recipient: user%d@%s\r\n" % (name, i, domain(transport, i % destinations))
            queue_message(incoming, name, text, envelope.encode())
        cpu0 = cpu_seconds(pid)
        start = time.monotonic()
        kick_agent(self.inst.root)
        deadline = start + self.args.deadline
        while time.monotonic() < deadline:
            if self.outlog_lines() - before >= count and not any(incoming.iterdir()):
                break
            time.sleep(0.02)
        else:
            raise RuntimeError("%s to %d destinations: not delivered in %ds (%d of %d)\n%s"
                               % (transport, destinations, self.args.deadline,
                                  self.outlog_lines() - before, count, self.left_behind()))
        seconds = time.monotonic() - start
        cpu1 = cpu_seconds(pid)
        cpu_ms = None if None in (cpu0, cpu1) else (cpu1 - cpu0) * 1000 / count
        return count / seconds if seconds > 0 else None, cpu_ms

    def run(self):
        rows = []
        try:
            self.start_sinks()
            routing = self.routes()
            for max_thread in self.threads:
                self.install(max_thread)
                self.service("start")
                pid = agent_pid(self.inst.root)
                try:
                    for transport in self.transports:
                        for destinations in self.args.destinations:
                            rate, cpu = self.row(pid, transport, destinations, self.args.messages)
                            rows.append((transport, destinations, max_thread, rate, cpu))
                finally:
                    self.service("stop")
        finally:
            for sink in self.sinks:
                sink.terminate()
                sink.wait()
            if hasattr(self, "tls_sink"):
                self.tls_sink.stop()
            if self.dns is not None:
                self.dns.stop()
            self.inst.close()
        return routing, rows
