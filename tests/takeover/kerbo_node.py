"""One machine of a watcher pair: an installation with the kerbo program in
its program folder, installed there as the service KERBO, its settings and
tables, and kerbo (and a receiver) run in "-debug" mode, optionally inside a
network namespace."""
import os
import pathlib
import shutil
import signal
import subprocess
import time

from orvel_fixture import BUILD, PROGRAMS, Installation

KERBO = BUILD / "takeover" / "kerbo"
KERBO_KEY = "SOFTWARE\\ORVEL\\KERBO"
PIPES_KEY = "SOFTWARE\\ORVEL\\Pipes"
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:")


class Program:
    """A program in "-debug" mode (in a namespace when `netns` is given);
    its console output goes to a file."""

    def __init__(self, node, argv, netns=None):
        self.log_path = node.root / ("%s.%d.out" % (pathlib.Path(argv[0]).name, time.monotonic_ns()))
        self._log = open(self.log_path, "wb")
        prefix = ["ip", "netns", "exec", netns] if netns else []
        self.proc = subprocess.Popen(prefix + [str(a) for a in argv], env=node.env(),
                                     stdin=subprocess.DEVNULL, stdout=self._log,
                                     stderr=subprocess.STDOUT, cwd=str(node.root))

    def output(self):
        return self.log_path.read_bytes().decode(errors="replace")

    def wait_for(self, text, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.output():
                return True
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        return text in self.output()

    def stop(self, timeout=20):
        """Ctrl+C and the program's end; its exit status. A sanitizer report
        fails the test."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
        try:
            status = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            status = None
        self._log.close()
        out = self.output()
        for mark in SANITIZER_MARKS:
            assert mark not in out, "sanitizer report:\n" + out
        return status

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self._log.close()


class Node(Installation):
    """An installation whose program folder holds kerbo, installed as KERBO."""

    def __init__(self, prefix="krb-"):
        super().__init__(prefix=prefix)
        self.kerbo = self.program_folder / "kerbo"
        shutil.copy(KERBO, self.kerbo)
        self.programs = []

    def install(self, account=""):
        return subprocess.run([str(self.kerbo), "-install"], input=(account + "\n").encode(),
                              env=self.env(), capture_output=True, timeout=60)

    def set_kerbo(self, **values):
        for name, value in values.items():
            self.set_value(KERBO_KEY, name, value)

    def start_kerbo(self, netns=None):
        program = Program(self, [self.kerbo, "-debug"], netns)
        self.programs.append(program)
        return program

    def start_receiver(self, netns=None):
        program = Program(self, [PROGRAMS["orvlrs"], "-debug"], netns)
        self.programs.append(program)
        return program

    def eventlog(self):
        path = self.root / "log" / "eventlog"
        return path.read_text(errors="replace") if path.exists() else ""

    def close(self):
        for program in self.programs:
            if program.proc.poll() is None:
                program.kill()
        super().close()
