#!/usr/bin/env python3
"""Remote delivery benchmark: messages per second from the delivery agent's
queue to local SMTP sinks, and orvlds CPU time per message.

A throw-away installation (its own ORVEL_ROOT) runs the built orvlds as a
service (through orvlsc, so no console traces are written). Its queue is
filled with N messages of 5 KiB, one recipient each, spread over D
recipient domains, then the agent is woken once; the clock runs until every
message has its outlog line and the queue is empty.

  - transports: plain SMTP into Postfix's smtp-sink (127.0.0.2), and
    STARTTLS into aiosmtpd (127.0.0.3; smtp-sink has no TLS), which is a
    Python server: its own cost limits that row's rate, the CPU figure is
    orvlds' alone;
  - destinations (recipient domains): 1, 20 and 100;
  - MaxThread: 2 and 20.

Routes come from MX records of a dnsmasq on a loopback address when run as
root, else from gateway.dat entries for the same domains.

    bench/remote                    full size (2000 messages a row)
    bench/remote --messages 500
    bench/remote --tiny             a few messages: only checks that it runs

The programs are taken from ORVEL_BUILD (default build/release). The figures
measure; they compare with nothing.
"""
import argparse
import os
import pathlib
import shutil
import socket
import subprocess
import sys
import time

SOURCE = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(SOURCE / "tests" / "pylib"))
sys.path.insert(0, str(SOURCE / "bench"))
from orvel_bench import (agent_pid, cpu_seconds, kick_agent, message_text,  # noqa: E402
                         queue_message)
import orvel_fixture  # noqa: E402
from dnsmasq import Dnsmasq  # noqa: E402
from orvel_fixture import Installation, free_port, make_self_signed_certificate  # noqa: E402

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


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--messages", type=int, default=2000, help="messages per row")
    parser.add_argument("--destinations", default=",".join(map(str, DESTINATIONS)),
                        help="recipient domain counts, comma-separated")
    parser.add_argument("--deadline", type=int, default=600, help="seconds a row may take")
    parser.add_argument("--tiny", action="store_true", help="a few messages, to check it runs")
    args = parser.parse_args()
    args.destinations = [int(d) for d in args.destinations.split(",")]
    if args.tiny:
        args.messages, args.deadline = 8, 120
    for program in ("/usr/sbin/smtp-sink",):
        if not os.access(program, os.X_OK):
            sys.exit("%s is missing (Debian package postfix)" % program)
    routing, rows = Bench(args).run()
    print("Remote delivery: %d messages of %d KiB a row, one recipient each; routes by %s"
          % (args.messages, SIZE // 1024, routing))
    print("%-10s %-10s %12s %10s %10s %20s" % ("transport", "sink", "destinations", "MaxThread",
                                              "msg/s", "orvlds CPU/msg (ms)"))
    for transport, destinations, max_thread, rate, cpu in rows:
        print("%-10s %-10s %12d %10d %10s %20s" % (
            transport, "smtp-sink" if transport == "plain" else "aiosmtpd", destinations, max_thread,
            "n/a" if rate is None else "%.1f" % rate, "n/a" if cpu is None else "%.3f" % cpu))


if __name__ == "__main__":
    main()
