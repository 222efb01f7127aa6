"""The mail road side by side: the running installation against a private
Postfix (and Dovecot for POP3) started by the benchmark on loopback, in the
same run, interleaved round by round, as medians and ratios (ours divided
by theirs; above 1 is better for every row).

Load: postfix's smtp-source (-s sessions -m count -l size) against orvlrs
and against the private Postfix, which delivers into a maildir through its
virtual delivery agent, at each of --session-counts (1, 20 and 100
sessions) and under each of --loads: nothing else, and stress-ng's disk
writers (--hdd) on the same file system, started before the pair of rounds
and stopped after it. Figures per round:
  - accepted msg/s: count / seconds until smtp-source ends (the last 250);
  - delivered msg/s: count / seconds until every message lies in its mailbox;
  - CPU ms per message of all server processes (orvlrs + orvlds from /proc;
    Postfix: master and every process under it, collected as this process's
    children, less smtp-source's own);
  - the same into a mailbox that already holds --fill messages;
  - POP3 over --pop3 messages: login + STAT + LIST (the second login, when
    both servers have seen the mailbox once) and RETR of every message;
  - memory per idle session: --idle-sessions greeted SMTP and POP3 sessions
    held open, the growth of the proportional resident size (Pss) of orvlrs
    or orvlpop3s against that of Postfix's or Dovecot's whole process tree,
    divided by the sessions.
Then, once, the system calls per message (syscall_budget.py): strace -c
over orvlrs and orvlds, and over Postfix's process tree, for
--syscall-count messages.

The private Postfix and Dovecot run in a temporary folder with their own
configuration, queue and ports, and are stopped after each round; the
system's own instances are never started or touched.
"""
import ctypes
import grp
import os
import pathlib
import poplib
import pwd
import resource
import shutil
import signal
import socket
import statistics
import subprocess
import tempfile
import time

import orvel_bench as ob
import syscall_budget

POSTFIX_MASTER = "/usr/lib/postfix/sbin/master"
PR_SET_CHILD_SUBREAPER = 36


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("nothing listens on port %d" % port)


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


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
        body = ob.message_text(0, size)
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


def pss_bytes(pid):
    """Proportional resident bytes of a process (its shared pages divided
    among their users), so that a process per session is not charged the
    whole of its shared libraries each time."""
    try:
        for line in pathlib.Path("/proc/%d/smaps_rollup" % pid).read_text().splitlines():
            if line.startswith("Pss:"):
                return int(line.split()[1]) * 1024
    except (OSError, ValueError, IndexError):
        pass
    return ob.rss_bytes(pid) or 0


def tree_pss(root_pid):
    """Proportional resident bytes of a process and every process below it."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = pathlib.Path("/proc/%s/stat" % entry).read_text()
        except OSError:
            continue
        parents[int(entry)] = int(stat.rsplit(")", 1)[1].split()[1])
    tree, grown = {root_pid}, True
    while grown:
        below = {pid for pid, parent in parents.items() if parent in tree} - tree
        grown = bool(below)
        tree |= below
    return sum(pss_bytes(pid) for pid in tree)


def idle_memory(port, count, greeting, rss, login=None, after_login=None):
    """Bytes per greeted idle session: `rss()` with `count` sessions open
    (logged in with `login`, then `after_login`, when given; see
    ob.open_sessions), less `rss()` before, divided by `count`."""
    before = rss()
    socks = ob.open_sessions(("127.0.0.1", port), count, greeting, login, after_login)
    after = ob.read_then_close(socks, 0.5, rss)
    return max(0, after - before) / count


def smtp_source(port, recipient, count, sessions, size):
    """Seconds until smtp-source ends, and its own CPU seconds."""
    start = time.monotonic()
    proc = subprocess.Popen(["smtp-source", "-s", str(sessions), "-m", str(count),
                             "-l", str(size), "-f", "load@bench.test", "-t", recipient,
                             "127.0.0.1:%d" % port],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = status
    elapsed = time.monotonic() - start
    if status != 0:
        raise RuntimeError("smtp-source failed (status %d)" % status)
    return elapsed, usage.ru_utime + usage.ru_stime


def wait_count(counter, count, deadline_s):
    start = time.monotonic()
    while time.monotonic() - start < deadline_s:
        if counter() >= count:
            return time.monotonic() - start
        time.sleep(0.02)
    raise RuntimeError("only %d of %d messages delivered" % (counter(), count))


def ours_round(inst, count, sessions, size, fill, deadline_s):
    if fill:
        # Prefilled under numbers the delivery agent does not hand out soon.
        inst.empty_mailbox()
        body = ob.message_text(0, size)
        for i in range(fill):
            (inst.mailbox / ("B%010d.MSG" % (9000000000 + i))).write_bytes(body)
    else:
        inst.empty_mailbox()
    rs, ds = inst.pid("ORVLRS"), inst.pid("ORVLDS")
    cpu0 = ob.cpu_seconds(rs) + ob.cpu_seconds(ds)
    start = time.monotonic()
    accept_s, _ = smtp_source(inst.smtp[1], inst.address, count, sessions, size)
    wait_count(lambda: len(inst.messages()), count + fill, deadline_s)
    deliver_s = time.monotonic() - start
    cpu = ob.cpu_seconds(rs) + ob.cpu_seconds(ds) - cpu0
    return {"accept": count / accept_s, "deliver": count / deliver_s,
            "cpu_ms": cpu * 1000 / count}


def postfix_round(pf, count, sessions, size, fill, deadline_s):
    if fill:
        pf.fill(fill, size)
    else:
        pf.empty_mailbox()
    cpu0 = children_cpu()
    pf.start()
    start = time.monotonic()
    accept_s, client_cpu = smtp_source(pf.port, "bench@bench.test", count, sessions, size)
    wait_count(pf.messages, count + fill, deadline_s)
    deliver_s = time.monotonic() - start
    pf.stop()
    cpu = children_cpu() - cpu0 - client_cpu
    return {"accept": count / accept_s, "deliver": count / deliver_s,
            "cpu_ms": cpu * 1000 / count}


def pop3_session(port, user, password):
    start = time.monotonic()
    client = poplib.POP3("127.0.0.1", port, timeout=300)
    client.user(user)
    client.pass_(password)
    client.stat()
    _, listing, _ = client.list()
    login_s = time.monotonic() - start
    start = time.monotonic()
    for line in listing:
        client.retr(int(line.split()[0]))
    retr_s = time.monotonic() - start
    client.quit()
    return login_s, retr_s, len(listing)


def pop3_round(port, user, password, count):
    pop3_session(port, user, password)  # indexes and caches made
    login_s, retr_s, listed = pop3_session(port, user, password)
    if listed != count:
        raise RuntimeError("LIST showed %d of %d messages" % (listed, count))
    return {"login": login_s, "retr": retr_s}


def pop3_pair(inst, pf, dovecot, count, size):
    """pop3_round of ours and of Dovecot (all None without it) over a
    mailbox of `count` messages of `size` bytes."""
    ob.fill_mailbox(inst, count, size)
    ours = pop3_round(inst.pop3[1], inst.address, inst.password, count)
    inst.empty_mailbox()
    if dovecot is None:
        return ours, {"login": None, "retr": None}
    pf.fill(count, size)
    dovecot.start()
    try:
        theirs = pop3_round(dovecot.port, "bench", inst.password, count)
    finally:
        dovecot.stop()
    pf.empty_mailbox()
    return ours, theirs


def idle_pairs(inst, pf, dovecot, count):
    """KiB per greeted idle session, (ours, theirs) for "SMTP" against
    Postfix and "POP3" against Dovecot (None without it)."""
    pf.start()
    try:
        theirs = idle_memory(pf.port, count, b"220", lambda: tree_pss(pf.process.pid))
    finally:
        pf.stop()
    ours = idle_memory(inst.smtp[1], count, b"220", lambda: pss_bytes(inst.pid("ORVLRS")))
    pairs = {"SMTP": (ours / 1024, theirs / 1024)}
    theirs = None
    if dovecot is not None:
        dovecot.start()
        try:
            theirs = idle_memory(dovecot.port, count, b"+OK",
                                 lambda: tree_pss(dovecot.process.pid)) / 1024
        finally:
            dovecot.stop()
    ours = idle_memory(inst.pop3[1], count, b"+OK", lambda: pss_bytes(inst.pid("ORVLPOP3S")))
    pairs["POP3"] = (ours / 1024, theirs)
    return pairs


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


class ReceiverPlaces:
    """The receiver's places for the largest session count: the demo
    installation admits 100 sessions (AcceptLimit) and 50 from one address
    (AcceptLimitPerAddress's default), and smtp-source's sessions all come
    from 127.0.0.1; Postfix exempts loopback clients from its per-client
    limit. Both are raised to twice the sessions for the run (orvlrs reads
    them at start) and put back after it."""

    SERVICE = "ORVLRS"
    KEY = "SYSTEM\\CurrentControlSet\\Services\\" + SERVICE
    NAMES = (("AcceptLimit", 0), ("AcceptLimitPerAddress", 50))

    def address(self):
        return self.inst.smtp

    def __init__(self, inst, sessions):
        self.inst, self.places = inst, 2 * sessions
        self.before = {name: self.current(name, fallback) for name, fallback in self.NAMES}

    def current(self, name, fallback):
        path = self.inst.root / "registry" / self.KEY.replace("\\", "/") / (name + ".val")
        try:
            return int(path.read_text().split()[1])
        except (OSError, ValueError, IndexError):
            return fallback

    def admits(self, values):
        return all(v == 0 or v >= self.places for v in values.values())

    def apply(self, values):
        work = self.inst.root / "bench-places-import"
        (work / "backup").mkdir(parents=True, exist_ok=True)
        text = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\%s]\r\n" % self.KEY
        text += "".join("\"%s\"=dword:%08x\r\n" % kv for kv in values.items())
        (work / "backup" / "orvl-ms.reg").write_bytes(text.encode())
        env = dict(os.environ, ORVEL_ROOT=str(self.inst.root))
        subprocess.run([str(self.inst.root / "bin" / "orvlbackup"), "-i", "-v=1"], cwd=str(work),
                       env=env, check=True, capture_output=True, timeout=60)
        for verb in ("stop", "start"):
            subprocess.run([str(self.inst.root / "bin" / "orvlsc"), verb, self.SERVICE], env=env,
                           check=True, capture_output=True, timeout=120)
        wait_port(self.address()[1])

    def __enter__(self):
        if not self.admits(self.before):
            self.apply({name: self.places for name, _ in self.NAMES})
        return self

    def __exit__(self, *exc):
        if not self.admits(self.before):
            self.apply(self.before)
        return False


def load_label(sessions, load):
    return " (%d session%s%s)" % (sessions, "" if sessions == 1 else "s",
                                  "" if load == "none" else ", %s load" % load)


def run(inst, args):
    top, pf, dovecot = rivals(inst.password)
    rows = {}

    def add(name, ours, theirs, higher_is_better):
        rows.setdefault(name, ([], [], higher_is_better))
        rows[name][0].append(ours)
        rows[name][1].append(theirs)

    session_counts = [int(s) for s in args.session_counts.split(",") if s]
    loads = [l for l in args.loads.split(",") if l]
    cpu_empty, cpu_full = ([], []), ([], [])
    places = ReceiverPlaces(inst, max(session_counts + [args.sessions, args.syscall_sessions]))
    try:
        places.__enter__()
        for r in range(args.rounds):
            for load in loads:
                with DiskLoad(load, top, args.hdd_workers):
                    for sessions in session_counts:
                        label = load_label(sessions, load)
                        ob.progress("round %d: Postfix, %d messages%s" % (r + 1, args.count, label))
                        theirs = postfix_round(pf, args.count, sessions, args.message_size, 0,
                                               args.deadline)
                        ob.progress("round %d: ours, %d messages%s" % (r + 1, args.count, label))
                        ours = ours_round(inst, args.count, sessions, args.message_size, 0,
                                          args.deadline)
                        add("accepted msg/s" + label, ours["accept"], theirs["accept"], True)
                        add("delivered into the mailbox msg/s" + label, ours["deliver"],
                            theirs["deliver"], True)
                        add("CPU ms per message, all server processes" + label, ours["cpu_ms"],
                            theirs["cpu_ms"], False)
                        if load == "none" and sessions == args.sessions:
                            cpu_empty[0].append(ours["cpu_ms"])
                            cpu_empty[1].append(theirs["cpu_ms"])
            if args.fill:
                label = " (mailbox of %d)" % args.fill
                ob.progress("round %d: Postfix, %d messages%s" % (r + 1, args.count, label))
                theirs = postfix_round(pf, args.count, args.sessions, args.message_size, args.fill,
                                       args.deadline)
                ob.progress("round %d: ours, %d messages%s" % (r + 1, args.count, label))
                ours = ours_round(inst, args.count, args.sessions, args.message_size, args.fill,
                                  args.deadline)
                add("CPU ms per message, all server processes" + label, ours["cpu_ms"],
                    theirs["cpu_ms"], False)
                cpu_full[0].append(ours["cpu_ms"])
                cpu_full[1].append(theirs["cpu_ms"])
            if args.pop3:
                ob.progress("round %d: POP3 over %d messages" % (r + 1, args.pop3))
                ours, theirs = pop3_pair(inst, pf, dovecot, args.pop3, args.message_size)
                add("POP3 login+STAT+LIST s (%d messages)" % args.pop3, ours["login"],
                    theirs["login"], False)
                add("POP3 RETR of all s", ours["retr"], theirs["retr"], False)
            if args.idle_sessions:
                n = args.idle_sessions
                ob.progress("round %d: memory of %d idle sessions" % (r + 1, n))
                memory = idle_pairs(inst, pf, dovecot, n)
                add("SMTP idle session kB (%d sessions)" % n, *memory["SMTP"], False)
                if dovecot is not None:
                    add("POP3 idle session kB (%d sessions)" % n, *memory["POP3"], False)
    finally:
        close_rivals(top, pf, dovecot)
        inst.empty_mailbox()
        places.__exit__(None, None, None)

    def median(values):
        values = [v for v in values if v is not None]
        return statistics.median(values) if values else None

    head = "%-62s%16s%12s%9s" % ("figure (median of %d rounds)" % args.rounds,
                                 "Postfix/Dovecot", "ours", "ratio")
    print(head)
    print("-" * len(head))
    for name, (ours, theirs, higher) in rows.items():
        o, t = median(ours), median(theirs)
        ratio = None
        if o and t:
            ratio = o / t if higher else t / o
        print("%-62s%16s%12s%9s" % (name, ob.fmt(t), ob.fmt(o),
                                    "n/a" if ratio is None else "%.2f" % ratio))
    if args.fill:
        growth = [ob.growth(median(cpu_empty[side]), median(cpu_full[side])) for side in (1, 0)]
        print("%-62s%16s%12s%9s" % ("growth of CPU per message into a mailbox of %d" % args.fill,
                                    growth[0], growth[1], ""))
    print("(ratio: ours against theirs, above 1 is better; smtp-source -m %d -l %d, sessions as"
          " given; hdd load: stress-ng --hdd %d)" % (args.count, args.message_size, args.hdd_workers))
    if args.syscall_count:
        print()
        top, pf, dovecot = rivals(inst.password)
        try:
            syscall_budget.run(inst, pf, args, smtp_source, wait_count)
        finally:
            close_rivals(top, pf, dovecot)
            inst.empty_mailbox()
    return 0
