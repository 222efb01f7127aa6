"""One round of the mail road into ours or into the private Postfix
(smtp-source as the load), POP3 over a filled mailbox, and the memory
of idle sessions, each as a pair of ours and theirs.
"""
import os
import poplib
import subprocess
import time

from . import clients, figures


def idle_memory(port, count, greeting, rss, login=None, after_login=None):
    """Bytes per greeted idle session: `rss()` with `count` sessions open
    (logged in with `login`, then `after_login`, when given; see
    clients.open_sessions), less `rss()` before, divided by `count`."""
    before = rss()
    socks = clients.open_sessions(("127.0.0.1", port), count, greeting, login, after_login)
    after = clients.read_then_close(socks, 0.5, rss)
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
        body = clients.message_text(0, size)
        for i in range(fill):
            (inst.mailbox / ("B%010d.MSG" % (9000000000 + i))).write_bytes(body)
    else:
        inst.empty_mailbox()
    rs, ds = inst.pid("ORVLRS"), inst.pid("ORVLDS")
    cpu0 = figures.cpu_seconds(rs) + figures.cpu_seconds(ds)
    start = time.monotonic()
    accept_s, _ = smtp_source(inst.smtp[1], inst.address, count, sessions, size)
    wait_count(lambda: len(inst.messages()), count + fill, deadline_s)
    deliver_s = time.monotonic() - start
    cpu = figures.cpu_seconds(rs) + figures.cpu_seconds(ds) - cpu0
    return {"accept": count / accept_s, "deliver": count / deliver_s,
            "cpu_ms": cpu * 1000 / count}


def postfix_round(pf, count, sessions, size, fill, deadline_s):
    if fill:
        pf.fill(fill, size)
    else:
        pf.empty_mailbox()
    cpu0 = figures.children_cpu()
    pf.start()
    start = time.monotonic()
    accept_s, client_cpu = smtp_source(pf.port, "bench@bench.test", count, sessions, size)
    wait_count(pf.messages, count + fill, deadline_s)
    deliver_s = time.monotonic() - start
    pf.stop()
    cpu = figures.children_cpu() - cpu0 - client_cpu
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
    clients.fill_mailbox(inst, count, size)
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
        theirs = idle_memory(pf.port, count, b"220", lambda: figures.tree_pss(pf.process.pid))
    finally:
        pf.stop()
    ours = idle_memory(inst.smtp[1], count, b"220", lambda: figures.pss_bytes(inst.pid("ORVLRS")))
    pairs = {"SMTP": (ours / 1024, theirs / 1024)}
    theirs = None
    if dovecot is not None:
        dovecot.start()
        try:
            theirs = idle_memory(dovecot.port, count, b"+OK",
                                 lambda: figures.tree_pss(dovecot.process.pid)) / 1024
        finally:
            dovecot.stop()
    ours = idle_memory(inst.pop3[1], count, b"+OK", lambda: figures.pss_bytes(inst.pid("ORVLPOP3S")))
    pairs["POP3"] = (ours / 1024, theirs)
    return pairs
