"""A demo installation made by scripts/quickstart from the build under test,
with its services started through the service manager, for the tests that
follow mail from SMTP to POP3.

    with DemoInstallation() as demo:
        demo.add_account("alice", "secret")
        demo.import_settings(ALIASES_AND_LISTS)    # REGEDIT4 text
        demo.send("from@x.test", ["alice@demo.test"], message_bytes)
        demo.wait_mailbox("alice", 1)
"""
import os
import pathlib
import random
import re
import shutil
import signal
import smtplib
import socket
import subprocess
import sys
import tempfile
import threading
import time
import uuid

SOURCE = pathlib.Path(os.environ.get("ORVEL_SOURCE", pathlib.Path(__file__).resolve().parents[2]))
BUILD = pathlib.Path(os.environ.get("ORVEL_BUILD", SOURCE / "build" / "release"))
sys.path.insert(0, str(SOURCE / "scripts" / "quickstart.d"))
import demo_setup  # noqa: E402
sys.path.insert(0, str(SOURCE / "tests" / "pylib"))
from orvel_fixture import free_ports, wait_until  # noqa: E402

DOMAIN = "demo.test"
PROGRAMS = {"ORVLRS": "receiver/orvlrs", "ORVLDS": "delivery/orvlds",
            "ORVLPOP3S": "pop3/orvlpop3s", "ORVLIMAP4S": "imap4/orvlimap4s"}


def missing_programs(*services):
    """The service programs of `services` that the build lacks."""
    return [s for s in services if not (BUILD / PROGRAMS[s]).exists()]




def smtp_send(port, recipient, token, host="127.0.0.1"):
    """One message over a plain SMTP session: the message number that the
    354 reply names when the message got "250", else None. A refused
    command raises ConnectionError with the reply."""
    with socket.create_connection((host, port), timeout=10) as sock:
        f = sock.makefile("rb")

        def reply():
            while True:
                line = f.readline()
                if len(line) < 4 or line[3:4] != b"-":
                    return line

        def command(text, code):
            sock.sendall(text + b"\r\n")
            line = reply()
            if not line.startswith(code):
                raise ConnectionError(line)
            return line

        if not reply().startswith(b"220"):
            return None
        command(b"EHLO kill-loop.test", b"250")
        command(b"MAIL FROM:<loop@outside.test>", b"250")
        command(b"RCPT TO:<%s>" % recipient.encode(), b"250")
        ready = command(b"DATA", b"354")
        number = re.search(rb"<(B\d{10})", ready).group(1)
        sock.sendall(b"Subject: kill loop\r\n\r\ntoken %s\r\n.\r\n" % token.encode())
        if not reply().startswith(b"250"):
            return None
        return number


class SmtpLoad:
    """`sessions` sessions that send one message after another: session i
    to targets[i % len] ((host, port)) for recipients[i % len]. Every
    message that got 250 is kept in `accepted` as token -> message number.
    A refused message is sent again with its token when `retry` is set (as
    a client that queues it does), else the next one has a new token."""

    def __init__(self, targets, recipients, sessions=32, pause=(0.05, 0.15), retry=False):
        self.targets, self.recipients, self.pause, self.retry = targets, recipients, pause, retry
        self.accepted = {}
        self.refusals = []
        self.guard = threading.Lock()
        self.stop = threading.Event()
        self.threads = [threading.Thread(target=self.run, args=(i,)) for i in range(sessions)]

    def run(self, index):
        rng = random.Random(index)
        host, port = self.targets[index % len(self.targets)]
        recipient = self.recipients[index % len(self.recipients)]
        token = uuid.uuid4().hex
        while not self.stop.is_set():
            try:
                number = smtp_send(port, recipient, token, host=host)
            except ConnectionError as e:
                number = None
                with self.guard:
                    self.refusals.append(str(e))
            except (OSError, AttributeError):
                number = None
                time.sleep(0.05)  # the server is down: try again soon
            if number is not None:
                with self.guard:
                    self.accepted[token] = number
            if number is not None or not self.retry:
                token = uuid.uuid4().hex
            time.sleep(rng.uniform(*self.pause))

    def count(self):
        with self.guard:
            return len(self.accepted)

    def __enter__(self):
        for t in self.threads:
            t.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        for t in self.threads:
            t.join()


def wait_for(condition, timeout):
    return wait_until(condition, timeout, 0.2)


def numbers_shared(accepted, copies):
    """What the delivered copies ((token, message number) pairs) get wrong
    about the accepted messages (token -> number): numbers that stand for
    two messages, and accepted messages whose copies carry another number."""
    by_number = {}
    for token, number in copies:
        by_number.setdefault(number, set()).add(token)
    wrong = {n: t for n, t in by_number.items() if len(t) > 1}
    wrong.update({n: by_number.get(n) for t, n in accepted.items() if by_number.get(n) != {t}})
    return wrong


def message(token, subject="road test", sender="Sender <sender@outside.test>"):
    """A message with 8-bit-free but varied text: a long line, a line that
    starts with a dot (dot-stuffed on the wire), trailing blanks, an empty
    line inside the body."""
    return ("From: %s\r\n"
            "To: someone@demo.test\r\n"
            "Subject: %s %s\r\n"
            "Message-ID: <%s@outside.test>\r\n"
            "Date: Thu, 17 Dec 2026 09:00:00 +0900\r\n"
            "\r\n"
            "first line %s\r\n"
            ".a line that starts with a dot\r\n"
            "..two dots\r\n"
            "trailing blanks   \r\n"
            "\r\n"
            "%s\r\n"
            "last line\r\n" % (sender, subject, token, token, token, "x" * 900)).encode()


def split_delivered(data, original):
    """The header lines the road added in front of the original message, or
    None when the original does not end the delivered text exactly."""
    if not data.endswith(original):
        return None
    return data[: len(data) - len(original)]


def added_lines_are_headers(prefix):
    text = prefix.decode(errors="replace")
    return all(re.match(r"^([!-9;-~]+:|[ \t])", line) for line in text.split("\r\n") if line)


class DemoInstallation:
    def __init__(self, domain=DOMAIN):
        self.domain = domain
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="orq-", dir="/tmp"))
        (self.smtp_port, self.smtps_port, self.pop3_port, self.pop3s_port, self.imap_port,
         self.imaps_port) = free_ports(6)
        self.bin = self.root / "bin"
        self.data = self.root  # the spool, the mailboxes and the accounts
        self.quickstart_output = ""

    @property
    def spool(self):
        return self.data / "spool"

    def wrap(self, argv):
        """The command line that runs `argv` for this installation (a
        subclass may run it in a namespace of its own)."""
        return argv

    # Set-up ---------------------------------------------------------------

    def env(self, **extra):
        env = dict(os.environ, ORVEL_ROOT=str(self.root), ORVEL_BUILD=str(BUILD),
                   ORVEL_DOMAIN=self.domain,
                   ORVEL_SMTP_PORT=str(self.smtp_port), ORVEL_SMTPS_PORT=str(self.smtps_port),
                   ORVEL_POP3_PORT=str(self.pop3_port), ORVEL_POP3S_PORT=str(self.pop3s_port),
                   ORVEL_IMAP_PORT=str(self.imap_port), ORVEL_IMAPS_PORT=str(self.imaps_port))
        env.update(extra)
        return env

    def quickstart(self, *args, check=True, **env):
        r = subprocess.run(self.wrap([str(SOURCE / "scripts" / "quickstart"), *args]),
                           env=self.env(**env), capture_output=True, text=True, timeout=300)
        self.quickstart_output = r.stdout + r.stderr
        if check and r.returncode != 0:
            raise RuntimeError("scripts/quickstart %s failed:\n%s" % (" ".join(args),
                                                                       self.quickstart_output))
        return r

    def demo_password(self):
        return (self.root / "demo-password").read_text().strip()

    def add_account(self, user, password):
        demo_setup.write_account(self.root, self.domain, user, password)
        self.mailbox(user).mkdir(parents=True, exist_ok=True)

    def import_settings(self, regedit4_text):
        work = self.root / "import-test"
        (work / "backup").mkdir(parents=True, exist_ok=True)
        text = "\r\n".join(regedit4_text.strip().splitlines()) + "\r\n"
        (work / "backup" / "orvl-ms.reg").write_bytes(text.encode())
        subprocess.run([str(self.bin / "orvlbackup"), "-i", "-v=1"], cwd=str(work),
                       env=self.env(), check=True, capture_output=True, timeout=60)

    # Services -------------------------------------------------------------

    def orvlsc(self, *args, check=True):
        r = subprocess.run(self.wrap([str(self.bin / "orvlsc"), *args]), env=self.env(),
                           capture_output=True, text=True, timeout=120)
        if check and r.returncode != 0:
            raise RuntimeError("orvlsc %s: %s%s" % (" ".join(args), r.stdout, r.stderr))
        return r

    def restart(self, *services):
        """Stops and starts the services (by default every one; settings are
        read at start) and waits until the listeners are back."""
        names = [n for n in ["ORVLRS", "ORVLIMAP4S", "ORVLPOP3S", "ORVLDS"]
                 if not services or n in services]
        self.orvlsc("stop", *names)
        self.orvlsc("start", *reversed(names))
        ports = [self.smtp_port, self.smtps_port, self.pop3_port, self.pop3s_port, self.imap_port,
                 self.imaps_port]
        if not demo_setup.wait_listening(ports):
            raise RuntimeError("the services do not listen again")

    def pid(self, service):
        try:
            return int((self.root / "run" / (service + ".pid")).read_text().split()[0])
        except (OSError, ValueError, IndexError):
            return 0

    def kill(self, service):
        """SIGKILL to the service's process; waits until it is gone."""
        pid = self.pid(service)
        os.kill(pid, signal.SIGKILL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                return
            # A killed child of a detached start is reaped by init; a zombie
            # still answers kill(0), so look at its state too.
            try:
                state = pathlib.Path("/proc/%d/stat" % pid).read_text().rsplit(")", 1)[1].split()[0]
                if state in ("Z", "X"):
                    return
            except (OSError, IndexError):
                return
            time.sleep(0.05)

    # Mail -----------------------------------------------------------------

    def smtp(self):
        client = smtplib.SMTP("127.0.0.1", self.smtp_port, timeout=30)
        client.ehlo("client.test")
        return client

    def mailbox(self, user):
        return self.data / "mailbox" / user

    def mailbox_files(self, user):
        folder = self.mailbox(user)
        if not folder.is_dir():
            return []
        return sorted(p for p in folder.iterdir() if p.is_file() and p.suffix.lower() == ".msg")

    def wait_mailbox(self, user, count, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if len(self.mailbox_files(user)) >= count:
                return True
            time.sleep(0.1)
        return False

    def wait_queue_empty(self, timeout=60):
        queue = self.spool / "incoming"
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not any(p.suffix.lower() == ".rcp" for p in queue.iterdir()):
                return True
            time.sleep(0.1)
        return False

    def log_lines(self, log):
        """Every line of the daily files of a spool log folder."""
        folder = self.spool / log
        lines = []
        if folder.is_dir():
            for f in sorted(folder.glob("*.log")):
                lines.extend(f.read_text(errors="replace").splitlines())
        return lines

    # Life -----------------------------------------------------------------

    def close(self):
        if (self.bin / "orvlsc").exists():
            self.quickstart("stop", check=False)
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
