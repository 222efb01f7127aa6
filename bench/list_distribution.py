#!/usr/bin/env python3
"""List distribution benchmark: one message to a list of N members, with
the built orvlds.

A throw-away installation (its own ORVEL_ROOT) runs orvlds as a service
(through orvlsc, so no console traces are written). For each row a list of
N members is made, one message to it is queued as the receiver hands it
over, and the agent is woken; then

  - "pieces queued": the time until the list message has left the queue,
    i.e. its distribution wrote every piece and the lists walk moved them
    into the queue;
  - "delivered": the time until every member's copy has its outlocallog
    or outlog line;
  - orvlds CPU for the whole row.

Rows: members all local (one domain, an account each in the own account
database), and all remote in 100 domains routed by gateway.dat to one
smtp-sink; each with the list's MaxDivide 0 (pieces by domain,
DomainDivide 2) and 100.

    bench/lists                 10,000 members
    bench/lists --members 2000
    bench/lists --tiny          a few members: only checks that it runs

The programs are taken from ORVEL_BUILD (default build/release). The figures
measure; they compare with nothing.
"""
import argparse
import base64
import os
import pathlib
import shutil
import subprocess
import sys
import time

SOURCE = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(SOURCE / "tests" / "pylib"))
sys.path.insert(0, str(SOURCE / "bench"))
from orvel_bench import (agent_pid, cpu_seconds, kick_agent, message_text,  # noqa: E402
                         queue_message)
import orvel_fixture  # noqa: E402
from orvel_fixture import Installation, free_port  # noqa: E402

LOCAL = "local.bench"
SINK = "127.0.0.2"
REMOTE_DOMAINS = 100
DIVIDES = (0, 100)


def account_line(account):
    text = base64.b64encode(("%s\tpw\t\t\t" % account).encode()).decode()
    return text.ljust(254) + "\r\n"


class Bench:
    def __init__(self, args):
        self.args = args
        self.build = pathlib.Path(os.environ.get("ORVEL_BUILD", SOURCE / "build" / "release"))
        orvel_fixture.BUILD = self.build
        orvel_fixture.PROGRAMS["orvlbackup"] = self.build / "backup" / "orvlbackup"
        self.orvlsc = self.build / "tools" / "orvlsc"
        self.inst = Installation(prefix="orl-")
        self.port = free_port(SINK)
        self.sink = None
        self.number = 0

    def members(self, where):
        n = self.args.members
        if where == "local":
            return ["m%d@%s" % (i, LOCAL) for i in range(n)]
        return ["m%d@d%d.remote.bench" % (i, i % REMOTE_DOMAINS) for i in range(n)]

    def install(self):
        prog = self.inst.program_folder / "orvlds"
        shutil.copy2(self.build / "delivery" / "orvlds", prog)
        subprocess.run([str(prog), "-install"], env=self.inst.env(), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for name, value in dict(Timeout=1, MailOutlogEnabled=1, MailSendLocallogEnabled=1,
                                MaxThread=20, DomainDivide=2).items():
            self.inst.set_service("ORVLDS", name, value,
                                  parameters=name in ("Timeout", "MailOutlogEnabled"))
        self.inst.set_service("ORVLDS", "ImagePath", str(prog))
        self.inst.set_settings("DomainNamesAreLocal", [LOCAL])
        self.inst.set_settings("HostName", "mail." + LOCAL)
        self.inst.set_settings("UserManager", 0)
        self.inst.set_settings("AutoCreateInboxDir", 1)
        self.inst.set_settings("MailInBoxDir", str(self.inst.root / "mail" / "%USERNAME%"))
        for where in ("local", "remote"):
            for divide in DIVIDES:
                key = "SOFTWARE\\TRALM\\ZEB\\Lists\\%s%d@%s" % (where, divide, LOCAL)
                self.inst.set_value(key, "WhoCanSend", 2)
                self.inst.set_value(key, "MaxDivide", divide)
                for member in self.members(where):
                    self.inst.add_key(key + "\\Members\\" + member)
        self.inst.write_settings(services=("ORVLDS",))
        self.inst.program_file(LOCAL + ".idx",
                               "".join(account_line("m%d" % i) for i in range(self.args.members)))
        self.inst.program_file("gateway.dat", "*.remote.bench,%s:%d\n" % (SINK, self.port))

    def service(self, verb):
        subprocess.run([str(self.orvlsc), verb, "ORVLDS"], env=self.inst.env(), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)

    def delivered_lines(self):
        """Recipients with a log line: an outlog line names every recipient
        of its transaction after its last " to ", an outlocallog line one."""
        count = 0
        for log in ("outlog", "outlocallog"):
            folder = self.inst.spool / log
            if folder.is_dir():
                for p in folder.glob("*.log"):
                    for line in p.read_bytes().splitlines():
                        if b" to " in line:
                            count += len(line.rsplit(b" to ", 1)[1].split())
        return count

    def row(self, pid, where, divide):
        incoming = self.inst.spool / "incoming"
        incoming.mkdir(parents=True, exist_ok=True)
        before = self.delivered_lines()
        self.number += 1
        name = "B%010d" % self.number
        queue_message(incoming, name, message_text(self.number, 5 * 1024) + b".\r\n",
                      ("Message-ID: <%s@mail.%s>\r\nReturn-path: load@origin.bench\r\n"
                       "Recipient: %s%d@%s\r\n" % (name, LOCAL, where, divide, LOCAL)).encode())
        cpu0 = cpu_seconds(pid)
        start = time.monotonic()
        kick_agent(self.inst.root)
        deadline = start + self.args.deadline
        queued = None
        while time.monotonic() < deadline:
            if queued is None and not (incoming / (name + ".RCP")).exists() \
                    and not (incoming / (name + ".$CP")).exists():
                queued = time.monotonic() - start
            if queued is not None and self.delivered_lines() - before >= self.args.members:
                break
            time.sleep(0.01)
        else:
            raise RuntimeError("%s members, MaxDivide %d: %d of %d delivered in %ds"
                               % (where, divide, self.delivered_lines() - before, self.args.members,
                                  self.args.deadline))
        delivered = time.monotonic() - start
        cpu1 = cpu_seconds(pid)
        return queued, delivered, None if None in (cpu0, cpu1) else cpu1 - cpu0

    def run(self):
        rows = []
        try:
            sink = ["/usr/sbin/smtp-sink"]
            if os.geteuid() == 0:
                sink += ["-u", "nobody"]
            self.sink = subprocess.Popen(sink + ["%s:%d" % (SINK, self.port), "512"],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.install()
            self.service("start")
            try:
                pid = agent_pid(self.inst.root)
                for where in ("local", "remote"):
                    for divide in DIVIDES:
                        rows.append((where, divide) + self.row(pid, where, divide))
            finally:
                self.service("stop")
        finally:
            if self.sink is not None:
                self.sink.terminate()
                self.sink.wait()
            self.inst.close()
        return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--members", type=int, default=10000, help="members of each list")
    parser.add_argument("--deadline", type=int, default=1200, help="seconds a row may take")
    parser.add_argument("--tiny", action="store_true", help="a few members, to check it runs")
    args = parser.parse_args()
    if args.tiny:
        args.members, args.deadline = 12, 120
    if not os.access("/usr/sbin/smtp-sink", os.X_OK):
        sys.exit("/usr/sbin/smtp-sink is missing (Debian package postfix)")
    rows = Bench(args).run()
    print("List distribution: one message of 5 KiB to %d members; remote members in %d domains "
          "routed by gateway.dat to one smtp-sink" % (args.members, REMOTE_DOMAINS))
    print("%-8s %10s %18s %15s %16s" % ("members", "MaxDivide", "pieces queued (s)", "delivered (s)",
                                         "orvlds CPU (s)"))
    for where, divide, queued, delivered, cpu in rows:
        print("%-8s %10d %18.2f %15.2f %16s" % (where, divide, queued, delivered,
                                                 "n/a" if cpu is None else "%.2f" % cpu))


if __name__ == "__main__":
    main()
