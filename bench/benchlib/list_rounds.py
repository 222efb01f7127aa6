"""Rows of the list distribution benchmark: a throw-away installation of
ORVEL_BUILD whose delivery agent distributes one message to a list of
many members, local or routed to one smtp-sink.
"""
import base64
import os
import pathlib
import shutil
import subprocess
import time

import orvel_fixture
from orvel_fixture import Installation, free_port

from . import SOURCE
from .clients import message_text
from .figures import cpu_seconds
from .installation import agent_pid, kick_agent, queue_message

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
