"""The peers the benchmarks compare with: a private Postfix and Dovecot
started on loopback ports in a temporary folder with their own
configuration, never the system's own instances; and the disk load run
beside them.
"""
import ctypes
import grp
import os
import pathlib
import pwd
import shutil
import signal
import socket
import subprocess
import tempfile
import time

from .clients import message_text, wait_port

POSTFIX_MASTER = "/usr/lib/postfix/sbin/master"
PR_SET_CHILD_SUBREAPER = 36


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# Children that outlive a server's round (the disk load): never waited for
# by reap_orphans.
LONG_LIVED = set()


def child_pids():
    me, pids = os.getpid(), []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                stat = pathlib.Path("/proc/%s/stat" % entry).read_text()
                if int(stat.rsplit(")", 1)[1].split()[1]) == me:
                    pids.append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    return pids


def reap_orphans(timeout=10):
    """Waits for every process left to this one (a subreaper) by a stopped
    server, so that their CPU time is counted."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        others = [pid for pid in child_pids() if pid not in LONG_LIVED]
        if not others:
            return
        for pid in others:
            try:
                os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                pass
        time.sleep(0.02)


class PrivateServer:
    """A server program run in the foreground as this process's child,
    listening on self.port; stopping it collects the CPU time of every
    process it started."""
    process = None

    def command(self):
        raise NotImplementedError

    def start(self):
        self.process = subprocess.Popen(self.command(), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        wait_port(self.port)

    def stop(self):
        if self.process is None:
            return
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=30)
        self.process = None
        reap_orphans()


class PrivatePostfix(PrivateServer):
    def __init__(self, top):
        self.dir = top / "postfix"
        self.port = free_port()
        self.conf = self.dir / "conf"
        self.maildir = self.dir / "vmail" / "bench"
        owner = pwd.getpwnam("postfix")
        self.uid, self.gid = owner.pw_uid, owner.pw_gid
        for sub in ("conf", "queue", "data", "vmail"):
            (self.dir / sub).mkdir(parents=True, exist_ok=True)
        os.chown(self.dir / "vmail", self.uid, self.gid)
        (self.conf / "main.cf").write_text("\n".join([
            "compatibility_level = 3.6",
            "queue_directory = %s" % (self.dir / "queue"),
            "data_directory = %s" % (self.dir / "data"),
            "mail_owner = postfix",
            "myhostname = bench.local",
            "mydestination =",
            "inet_protocols = ipv4",
            "mynetworks = 127.0.0.0/8",
            "smtpd_recipient_restrictions = permit_mynetworks, reject_unauth_destination",
            "virtual_mailbox_domains = bench.test",
            "virtual_mailbox_base = %s" % (self.dir / "vmail"),
            "virtual_mailbox_maps = static:bench/",
            "virtual_uid_maps = static:%d" % self.uid,
            "virtual_gid_maps = static:%d" % self.gid,
            "virtual_minimum_uid = %d" % self.uid,
            "alias_maps =",
            "alias_database =",
            "biff = no",
            "maillog_file = %s" % (self.dir / "postfix.log"),
            "maillog_file_prefixes = %s" % self.dir,
            "smtpd_client_connection_count_limit = 0",
            "smtpd_client_connection_rate_limit = 0",
            "default_process_limit = 100",
            "",
        ]))
        services = [
            "127.0.0.1:%d inet n - n - - smtpd" % self.port,
            "cleanup unix n - n - 0 cleanup",
            "qmgr unix n - n 300 1 qmgr",
            "rewrite unix - - n - - trivial-rewrite",
            "bounce unix - - n - 0 bounce",
            "defer unix - - n - 0 bounce",
            "trace unix - - n - 0 bounce",
            "verify unix - - n - 1 verify",
            "flush unix n - n 1000? 0 flush",
            "proxymap unix - - n - - proxymap",
            "smtp unix - - n - - smtp",
            "relay unix - - n - - smtp",
            "showq unix n - n - - showq",
            "error unix - - n - - error",
            "retry unix - - n - - error",
            "discard unix - - n - - discard",
            "local unix - n n - - local",
            "virtual unix - n n - - virtual",
            "anvil unix - - n - 1 anvil",
            "scache unix - - n - 1 scache",
            "postlog unix-dgram n - n - 1 postlogd",
        ]
        (self.conf / "master.cf").write_text("\n".join(services) + "\n")
        queue = self.dir / "queue"
        (queue / "pid").mkdir(exist_ok=True)
        for sub in ("active", "bounce", "corrupt", "defer", "deferred", "flush", "hold",
                    "incoming", "maildrop", "private", "public", "saved", "trace"):
            (queue / sub).mkdir(exist_ok=True)
            os.chown(queue / sub, self.uid, self.gid)
        postdrop = grp.getgrnam("postdrop").gr_gid
        os.chown(queue / "public", self.uid, postdrop)
        os.chown(queue / "maildrop", self.uid, postdrop)
        os.chown(self.dir / "data", self.uid, self.gid)

    def messages(self):
        n = 0
        for sub in ("new", "cur"):
            try:
                n += len(os.listdir(self.maildir / sub))
            except FileNotFoundError:
                pass
        return n

    def empty_mailbox(self):
        shutil.rmtree(self.maildir, ignore_errors=True)

    def fill(self, count, size):
        self.empty_mailbox()
        for sub in ("new", "cur", "tmp"):
            (self.maildir / sub).mkdir(parents=True, exist_ok=True)
        body = message_text(0, size)
        for i in range(count):
            (self.maildir / "new" / ("%d.F%d.bench" % (1000000000 + i, i))).write_bytes(body)
        for path in [self.maildir] + [self.maildir / s for s in ("new", "cur", "tmp")]:
            os.chown(path, self.uid, self.gid)

    def command(self):
        return [POSTFIX_MASTER, "-c", str(self.conf), "-d"]


class PrivateDovecot(PrivateServer):
    """Dovecot serving POP3, or IMAP with `protocol` "imap", on self.port."""

    def __init__(self, top, maildir_root, uid, gid, password, protocol="pop3"):
        self.dir = top / "dovecot"
        self.port = free_port()
        for sub in ("run", "state"):
            (self.dir / sub).mkdir(parents=True, exist_ok=True)
        self.conf = self.dir / "dovecot.conf"
        self.conf.write_text("""
base_dir = {d}/run
state_dir = {d}/state
log_path = {d}/dovecot.log
protocols = {protocol}
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain
mail_max_userip_connections = 10000
first_valid_uid = {uid}
mail_location = maildir:{root}/%n
pop3_uidl_format = %08Xu%08Xv
passdb {{
  driver = static
  args = password={pw}
}}
userdb {{
  driver = static
  args = uid={uid} gid={gid} home={root}/%n
}}
service {protocol}-login {{
  # One login process per connection, as Dovecot runs by default; room for
  # the hundreds of sessions of the memory rows.
  process_limit = 1024
  inet_listener {protocol} {{
    address = 127.0.0.1
    port = {port}
  }}
}}
""".format(d=self.dir, uid=uid, gid=gid, root=maildir_root, pw=password, port=self.port,
           protocol=protocol))

    def command(self):
        return ["dovecot", "-c", str(self.conf), "-F"]


def rivals(password):
    """A temporary folder with a private Postfix and, when installed, a
    private Dovecot serving POP3 from Postfix's maildirs with `password`;
    neither is started yet. The benchmark becomes the reaper of whatever
    they leave behind, so that their CPU time counts as its children's."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    top = pathlib.Path(tempfile.mkdtemp(prefix="orv-cmp-"))
    os.chmod(top, 0o755)
    pf = PrivatePostfix(top)
    dovecot = None
    if shutil.which("dovecot"):
        dovecot = PrivateDovecot(top, pf.dir / "vmail", pf.uid, pf.gid, password)
    return top, pf, dovecot


def close_rivals(top, pf, dovecot):
    pf.stop()
    if dovecot is not None:
        dovecot.stop()
    shutil.rmtree(top, ignore_errors=True)


class DiskLoad:
    """Other work on the machine while a pair of rounds runs: "none", or
    "hdd", stress-ng's disk writers (--hdd) on the file system of the
    spool, each writing and removing files of --hdd-bytes."""

    def __init__(self, kind, folder, workers):
        self.kind, self.folder, self.workers = kind, folder, workers
        self.proc = None

    def __enter__(self):
        if self.kind == "hdd":
            self.proc = subprocess.Popen(
                ["stress-ng", "--hdd", str(self.workers), "--hdd-bytes", "256m",
                 "--temp-path", str(self.folder), "--timeout", "0"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            LONG_LIVED.add(self.proc.pid)
            time.sleep(1)  # the writers are at work
        elif self.kind != "none":
            raise ValueError("unknown load %r" % self.kind)
        return self

    def __exit__(self, *exc):
        if self.proc is not None:
            self.proc.send_signal(signal.SIGINT)
            try:
                self.proc.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
            LONG_LIVED.discard(self.proc.pid)
        return False
