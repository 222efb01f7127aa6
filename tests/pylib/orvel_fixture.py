"""An installation under a temporary ORVEL_ROOT, and service programs run in
"-debug" mode inside it.

    from orvel_fixture import Installation

    with Installation() as inst:
        inst.set_service("ORVLRS", "ListenMode", 1)
        inst.set_service("ORVLRS", "ListenIP", ["127.0.0.1 %d" % port])
        inst.set_settings("DomainNamesAreLocal", ["example.test"])
        inst.write_settings()                 # through orvlbackup -i
        with inst.start("orvlrs", "ORVLRS", ports=[port]) as svc:
            ...                               # svc.output(), svc.stop()

Settings are collected as Python values (int: REG_DWORD, str: REG_SZ, list of
str: REG_MULTI_SZ, bytes: REG_BINARY) and written into the registry store by
the settings backup tool's import, as an administrator would load them.

Each service's program folder (ImagePath) is <root>/prog/, where tests put
rule and data files (ordb.dat, sslbyip.dat ...).
"""
import fcntl
import os
import pathlib
import shutil
import signal
import random
import socket
import subprocess
import tempfile
import time

BUILD = pathlib.Path(os.environ.get("ORVEL_BUILD", "build/release"))

PROGRAMS = {
    "orvlrs": BUILD / "receiver" / "orvlrs",
    "orvlds": BUILD / "delivery" / "orvlds",
    "orvlpop3s": BUILD / "pop3" / "orvlpop3s",
    "orvlimap4s": BUILD / "imap4" / "orvlimap4s",
    "orvlbackup": BUILD / "backup" / "orvlbackup",
}

SETTINGS_KEY = "SOFTWARE\\TRALM\\ZEB"
SERVICES_KEY = "SYSTEM\\CurrentControlSet\\Services"
TCPIP_KEY = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters"

# Lines that AddressSanitizer, LeakSanitizer and UBSan print.
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:")


def wait_until(condition, timeout=20.0, interval=0.02):
    """Polls `condition` until it holds; False when `timeout` seconds pass
    first. Tests wait for what they need this way, never by a fixed sleep."""
    deadline = time.monotonic() + timeout
    while True:
        if condition():
            return True
        if time.monotonic() > deadline:
            return False
        time.sleep(interval)


def day_log_text(folder):
    """The text of every day file ("<yymmdd>.log") of a log folder, oldest
    first: a test that runs across midnight finds its lines in two files."""
    folder = pathlib.Path(folder)
    if not folder.is_dir():
        return ""
    return "".join(p.read_bytes().decode(errors="replace")
                   for p in sorted(folder.glob("*.log")))


def _ephemeral_range():
    try:
        low, high = open("/proc/sys/net/ipv4/ip_local_port_range").read().split()
        return int(low), int(high)
    except (OSError, ValueError):
        return 32768, 60999


# Ports handed out to this process, each held by a lock on a file named for
# it: test programs running side by side (ctest runs several at once) each
# probe a port and start their server a moment later, and without the lock
# two of them could pick the same port in that moment. The kernel drops the
# locks when the process ends; the oldest are let go when many are held.
_PORT_LOCK_DIR = pathlib.Path(tempfile.gettempdir()) / "orvel-test-ports"
_held_ports = []
_MOST_HELD_PORTS = 256


def _claim_port(port):
    """True when no other test process holds `port`; it is then held."""
    try:
        _PORT_LOCK_DIR.mkdir()
        os.chmod(_PORT_LOCK_DIR, 0o1777)  # shared by the tests of every user
    except FileExistsError:
        pass
    try:
        fd = os.open(_PORT_LOCK_DIR / str(port), os.O_RDONLY | os.O_CREAT, 0o644)
    except PermissionError:
        return True  # another user's lock folder: the probe alone must do
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        os.close(fd)
        return False
    _held_ports.append(fd)
    if len(_held_ports) > _MOST_HELD_PORTS:
        os.close(_held_ports.pop(0))
    return True


def free_port(address="127.0.0.1"):
    """A TCP port nobody listens on at the moment and no other test process
    was given.

    Chosen below the kernel's ephemeral range: a port the kernel handed out
    for bind(0) can be taken as the source port of another test's outgoing
    connection before the server under test binds it.
    """
    low, _ = _ephemeral_range()
    top = max(low, 2048)
    family = socket.AF_INET6 if ":" in address else socket.AF_INET
    for _ in range(200):
        port = random.randrange(1024, top)
        with socket.socket(family, socket.SOCK_STREAM) as s:
            try:
                s.bind((address, port))
            except OSError:
                continue
        if _claim_port(port):
            return port
    raise RuntimeError("no free TCP port below %d on %s" % (top, address))


def free_ports(count, address="127.0.0.1"):
    """`count` distinct free ports."""
    ports = []
    while len(ports) < count:
        port = free_port(address)
        if port not in ports:
            ports.append(port)
    return ports


def dropped_at_connect(port, address="127.0.0.1"):
    """True when a server on `port` closes a new connection without a word
    (a locked-out client address)."""
    with socket.create_connection((address, port), timeout=10) as s:
        try:
            return s.recv(1024) == b""
        except ConnectionResetError:
            return True


def listening_ports():
    """The local TCP ports in LISTEN state (IPv4 and IPv6)."""
    ports = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    fields = line.split()
                    if fields[3] == "0A":
                        ports.add(int(fields[1].rsplit(":", 1)[1], 16))
        except OSError:
            pass
    return ports


def make_self_signed_certificate(folder, name="localhost"):
    """A throw-away certificate and key (PEM files) in folder."""
    folder = pathlib.Path(folder)
    cert, key = folder / "cert.pem", folder / "key.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=" + name, "-keyout", str(key), "-out", str(cert)],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def _hex_bytes(data):
    return ",".join("%02x" % b for b in data)


def _reg_line(name, value):
    if isinstance(value, bool) or isinstance(value, int):
        return '"%s"=dword:%08x' % (name, value & 0xFFFFFFFF)
    if isinstance(value, str):
        return '"%s"=hex(1):%s' % (name, _hex_bytes(value.encode() + b"\0"))
    if isinstance(value, (list, tuple)):
        data = b"".join(v.encode() + b"\0" for v in value) + b"\0"
        return '"%s"=hex(7):%s' % (name, _hex_bytes(data))
    if isinstance(value, (bytes, bytearray)):
        return '"%s"=hex:%s' % (name, _hex_bytes(value))
    raise TypeError("unsupported setting type: %r" % (value,))


class Service:
    """A service program running in "-debug" mode; its console output goes to
    a file that output() reads."""

    def __init__(self, inst, program, args, env):
        self.inst = inst
        self.log_path = inst.root / ("%s.%d.out" % (program, time.monotonic_ns()))
        self._log = open(self.log_path, "wb")
        self.proc = subprocess.Popen([str(PROGRAMS[program])] + list(args), env=env,
                                     stdin=subprocess.DEVNULL, stdout=self._log,
                                     stderr=subprocess.STDOUT, cwd=str(inst.root))

    def output(self):
        return self.log_path.read_bytes().decode(errors="replace")

    def wait_for_output(self, text, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.output():
                return True
            if self.proc.poll() is not None:
                return text in self.output()
            time.sleep(0.02)
        return False

    def wait_listening(self, ports, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("the program ended at start:\n" + self.output())
            if set(ports) <= listening_ports():
                return
            time.sleep(0.02)
        raise RuntimeError("the program did not listen on %s:\n%s" % (ports, self.output()))

    def running(self):
        return self.proc.poll() is None

    def interrupt(self):
        """Ctrl+C, as a console user stops a program in debug mode."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)

    def stop(self, timeout=15):
        """Ctrl+C, then waits for the end; returns the exit status (None when
        the program had to be killed). A sanitizer report in the program's
        output fails the test."""
        self.interrupt()
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None
        finally:
            self._log.close()
            self.check_sanitizer_report()

    def check_sanitizer_report(self):
        out = self.output()
        for mark in SANITIZER_MARKS:
            if mark in out:
                raise AssertionError("sanitizer report in the program's output:\n" + out)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            self.stop()
        else:
            self._log.close()
            self.check_sanitizer_report()


class Installation:
    """A fresh ORVEL_ROOT with a program folder, settings written through the
    settings backup tool, and service programs started inside it."""

    def __init__(self, prefix="orv-"):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix=prefix, dir="/tmp"))
        self.program_folder = self.root / "prog"
        self.program_folder.mkdir()
        self.spool = self.root / "spool"
        self._keys = {}

    # Settings -------------------------------------------------------------

    def set_value(self, key, name, value):
        self._keys.setdefault(key, {})[name] = value

    def add_key(self, key):
        """A key without values of its own (a list member, say)."""
        self._keys.setdefault(key, {})

    def set_settings(self, name, value):
        """A value of the shared settings key SOFTWARE\\TRALM\\ZEB."""
        self.set_value(SETTINGS_KEY, name, value)

    def set_service(self, service, name, value, parameters=False):
        key = SERVICES_KEY + "\\" + service + ("\\Parameters" if parameters else "")
        self.set_value(key, name, value)

    def set_name_servers(self, servers):
        self.set_value(TCPIP_KEY, "NameServer", " ".join(servers))

    def regedit4_text(self):
        lines = ["REGEDIT4", ""]
        for key, values in self._keys.items():
            lines.append("[HKEY_LOCAL_MACHINE\\%s]" % key)
            lines.extend(_reg_line(name, value) for name, value in values.items())
            lines.append("")
        return "\r\n".join(lines) + "\r\n"

    def write_settings(self, services=("ORVLRS",)):
        """Loads the collected settings into the registry store. Each named
        service gets its ImagePath in the program folder unless one was set."""
        for service in services:
            key = SERVICES_KEY + "\\" + service
            self._keys.setdefault(key, {}).setdefault(
                "ImagePath", str(self.program_folder / service.lower()))
        work = self.root / "import"
        (work / "backup").mkdir(parents=True, exist_ok=True)
        (work / "backup" / "orvl-ms.reg").write_bytes(self.regedit4_text().encode())
        r = subprocess.run([str(PROGRAMS["orvlbackup"]), "-i", "-v=3"], cwd=str(work),
                           env=self.env(), capture_output=True, timeout=60)
        if r.returncode != 0:
            raise RuntimeError("settings import failed: %s %s" % (r.stdout, r.stderr))

    # Files ----------------------------------------------------------------

    def program_file(self, name, text):
        """Writes a rule or data file into the program folder (CR LF lines)."""
        path = self.program_folder / name
        if isinstance(text, str):
            text = text.replace("\r\n", "\n").replace("\n", "\r\n").encode()
        path.write_bytes(text)
        return path

    def env(self, **extra):
        env = dict(os.environ, ORVEL_ROOT=str(self.root))
        # A sanitizer build checks each program for leaks when it ends (the
        # services just before they leave), unless the caller said otherwise;
        # stop() fails the test on the report.
        env.setdefault("ASAN_OPTIONS", "detect_leaks=1")
        env.update({k: str(v) for k, v in extra.items()})
        return env

    # Programs -------------------------------------------------------------

    def start(self, program, ports=(), args=("-debug",), **env):
        """Starts a program in "-debug" mode and waits until it listens on
        every TCP port of `ports`."""
        svc = Service(self, program, args, self.env(**env))
        if ports:
            try:
                svc.wait_listening(ports)
            except Exception:
                svc.stop()
                raise
        return svc

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
