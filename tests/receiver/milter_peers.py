"""Real mail filters for the receiver's milter tests and benchmark, each
started on a free loopback port with its own configuration in a folder of
the test's installation:

  ScriptFilter  milter_filter.py (python3-milter), scripted by a plan
  OpenDkim      opendkim signing for example.test with a key from
                opendkim-genkey; txt_record() is the key's DNS record
  SpamFilter    spamd (local tests only) behind spamass-milter
"""
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "pylib"))

from orvel_fixture import free_port, listening_ports, wait_until  # noqa: E402

FILTER_SCRIPT = HERE / "milter_filter.py"


def milter_line(name, port, flags="", timeouts="", family="inet", host="127.0.0.1"):
    """One INPUT_MAIL_FILTER line of milter.ini."""
    equates = ["S=%s:%d@%s" % (family, port, host)]
    if flags:
        equates.append("F=" + flags)
    if timeouts:
        equates.append("T=" + timeouts)
    return "INPUT_MAIL_FILTER(`%s', `%s')\n" % (name, ", ".join(equates))


class _Peer:
    """A program listening on `port`; stopped by stop()."""

    def __init__(self, argv, port, folder, name, ready_timeout=20):
        self.port = port
        self.out = open(folder / ("%s.out" % name), "wb")
        self.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=self.out,
                                     stderr=subprocess.STDOUT, cwd=str(folder))
        if not wait_until(lambda: port in listening_ports() or self.proc.poll() is not None,
                          ready_timeout) or self.proc.poll() is not None:
            self.stop()
            raise RuntimeError("%s did not start: %s" % (name, (folder / ("%s.out" % name))
                                                         .read_text(errors="replace")))

    # libmilter lets a terminated filter wait seconds for its sessions to
    # end; the test's filters hold nothing worth that wait.
    stop_signal = "kill"

    def stop(self):
        if self.proc.poll() is None:
            getattr(self.proc, self.stop_signal)()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.out.close()


class ScriptFilter(_Peer):
    def __init__(self, folder, plan=None, log=True):
        folder = pathlib.Path(folder)
        self.plan_path = folder / ("plan-%d.json" % id(self))
        self.log_path = folder / ("filter-%d.log" % id(self)) if log else None
        self.set_plan(plan or {})
        port = free_port()
        super().__init__(["/usr/bin/python3", str(FILTER_SCRIPT), str(port), str(self.plan_path),
                          str(self.log_path) if log else "-"], port, folder, "filter-%d" % port)

    def set_plan(self, plan):
        """The plan of the next connection; the log starts empty again, once
        every connection so far has ended (its last events logged)."""
        if self.log_path is not None and self.log_path.exists():
            wait_until(lambda: len(self.events("negotiate")) == len(self.events("close")), 10)
        self.plan_path.write_text(json.dumps(plan))
        if self.log_path is not None:
            self.log_path.write_text("")

    def events(self, ev=None):
        lines = [json.loads(l) for l in self.log_path.read_text().splitlines() if l]
        return [e for e in lines if ev is None or e["ev"] == ev]

    def wait_event(self, ev, count=1, timeout=10):
        return wait_until(lambda: len(self.events(ev)) >= count, timeout)


class OpenDkim(_Peer):
    DOMAIN = "example.test"
    SELECTOR = "sel"

    def __init__(self, folder, canonicalization="simple/simple"):
        folder = pathlib.Path(folder) / "opendkim"
        folder.mkdir(exist_ok=True)
        subprocess.run(["/usr/sbin/opendkim-genkey", "-D", str(folder), "-d", self.DOMAIN,
                        "-s", self.SELECTOR], check=True, capture_output=True, timeout=60)
        port = free_port()
        conf = folder / "opendkim.conf"
        conf.write_text("\n".join([
            "Syslog no", "Mode sv", "Canonicalization " + canonicalization,
            "Domain " + self.DOMAIN, "Selector " + self.SELECTOR,
            "KeyFile %s/%s.private" % (folder, self.SELECTOR),
            # The test's folder lies under /tmp, which everybody may write.
            "RequireSafeKeys false",
            "Socket inet:%d@127.0.0.1" % port, "PidFile %s/pid" % folder,
            "InternalHosts 127.0.0.1", ""]))
        self.folder = folder
        super().__init__(["/usr/sbin/opendkim", "-f", "-x", str(conf)], port, folder, "opendkim")

    def txt_record(self):
        """The key's TXT record as a resolver would return it."""
        text = (self.folder / ("%s.txt" % self.SELECTOR)).read_text()
        return "".join(re.findall(r'"([^"]*)"', text)).encode()


class SpamFilter:
    """spamd with the local tests only (no network look-ups), and
    spamass-milter refusing what scores 15 or more."""

    def __init__(self, folder):
        folder = pathlib.Path(folder) / "spamassassin"
        folder.mkdir(exist_ok=True)
        spamd_port, self.port = free_port(), free_port()
        user = [] if os.geteuid() != 0 else ["-u", "nobody"]
        if user:
            shutil.chown(folder, "nobody")
        self.spamd = _Peer(["/usr/sbin/spamd", "--listen=127.0.0.1:%d" % spamd_port, "--local",
                            "--max-children=1", "--nouser-config", "--syslog=stderr",
                            "--pidfile=%s/spamd.pid" % folder, *user],
                           spamd_port, folder, "spamd", ready_timeout=120)
        self.spamd.stop_signal = "terminate"  # its children end with it
        try:
            self.milter = _Peer(["/usr/sbin/spamass-milter", "-p", "inet:%d@127.0.0.1" % self.port,
                                 "-r", "15", "--", "-d", "127.0.0.1", "-p", str(spamd_port)],
                                self.port, folder, "spamass-milter")
        except Exception:
            self.spamd.stop()
            raise

    def stop(self):
        self.milter.stop()
        self.spamd.stop()
