#!/usr/bin/env python3
"""Benchmarks of a running installation (the one scripts/quickstart makes).

Prints one table:
  - SMTP: N messages of 5 KiB over 20 parallel sessions into orvlrs, the
    time until the last "250" and until every message lies in its mailbox,
    and the CPU time per message of orvlrs and orvlds;
  - POP3: a mailbox of N messages, login with LIST, then RETR of all;
  - IMAP: N messages in the POP3 drop; the first login + SELECT of INBOX
    (which merges them), then login + SELECT of the merged INBOX;
  - memory: resident size per idle SMTP and POP3 session, and per idle
    IMAP session that has logged in, and that has INBOX selected;
  - IDLE: the CPU time orvlimap4s spends while IMAP sessions idle on INBOX;
  - for each figure, how it grows from the smallest to the largest size.

The load generator is Python's smtplib in threads (one session per thread),
so the figures include the client's own cost; they measure, they compare
with nothing.

    bench/run                       full sizes (takes a few minutes)
    bench/run --tiny                a few messages, to check the scripts run
    bench/run --compare             side by side with a private Postfix and
                                    Dovecot (postfix's smtp-source as the load)
    bench/run --system              the whole system in one table, each row
                                    against Postfix or Dovecot where they
                                    serve the same, at 1,000 and 10,000

The installation is found through ORVEL_ROOT and the same port variables
as scripts/quickstart. The benchmark adds its own account "bench" to the
demo domain and empties that account's mailbox before each step.
"""
import poplib
import sys
import time

from benchlib.clients import (fill_mailbox, imap_login_select, bench_imap_append, message_text,
                              open_sessions, read_then_close, smtp_load)
from benchlib.figures import cpu_seconds, fmt, growth, progress, raise_file_limit, rss_bytes
from benchlib.installation import Installation, run_arguments


def wait_delivered(inst, count, deadline_s):
    """Seconds until `count` messages lie in the mailbox, or None."""
    start = time.monotonic()
    while time.monotonic() - start < deadline_s:
        if len(inst.messages()) >= count:
            return time.monotonic() - start
        time.sleep(0.05)
    return None


def bench_smtp(inst, count, sessions, size, deadline_s):
    inst.empty_mailbox()
    rs, ds = inst.pid("ORVLRS"), inst.pid("ORVLDS")
    rs_cpu0, ds_cpu0 = cpu_seconds(rs), cpu_seconds(ds)
    accept_s, failed = smtp_load(inst.smtp, inst.address, count, sessions,
                                 message_text(0, size))
    deliver_s = wait_delivered(inst, count - failed, deadline_s)
    rs_cpu1, ds_cpu1 = cpu_seconds(rs), cpu_seconds(ds)
    result = {
        "accept_s": accept_s,
        "accept_rate": count / accept_s if accept_s > 0 else None,
        "failed": failed,
        "mailbox_s": None if deliver_s is None else accept_s + deliver_s,
        "rs_cpu_ms": None, "ds_cpu_ms": None,
    }
    if None not in (rs_cpu0, rs_cpu1):
        result["rs_cpu_ms"] = (rs_cpu1 - rs_cpu0) * 1000 / count
    if None not in (ds_cpu0, ds_cpu1):
        result["ds_cpu_ms"] = (ds_cpu1 - ds_cpu0) * 1000 / count
    return result


def bench_pop3(inst, count, size):
    fill_mailbox(inst, count, size)
    start = time.monotonic()
    client = poplib.POP3(*inst.pop3, timeout=120)
    client.user(inst.address)
    client.pass_(inst.password)
    _, listing, _ = client.list()
    login_s = time.monotonic() - start
    numbers = [int(line.split()[0]) for line in listing]
    start = time.monotonic()
    for n in numbers:
        client.retr(n)
    retr_s = time.monotonic() - start
    client.quit()
    if len(numbers) != count:
        raise RuntimeError("LIST showed %d of %d messages" % (len(numbers), count))
    return {"login_list_s": login_s, "retr_s": retr_s,
            "retr_ms_per_msg": retr_s * 1000 / count if count else None}


def bench_imap(inst, count, size):
    fill_mailbox(inst, count, size)
    merge_s, exists = imap_login_select(inst)
    if exists != count:
        raise RuntimeError("SELECT showed %d of %d messages" % (exists, count))
    select_s, exists = imap_login_select(inst)
    if exists != count:
        raise RuntimeError("SELECT showed %d of %d messages" % (exists, count))
    return {"merge_select_s": merge_s, "select_s": select_s}


def idle_sessions(address, pid, count, greeting, login=None, after_login=None):
    """Resident bytes per idle session: RSS with `count` sessions open (see
    open_sessions), minus RSS before, divided by `count`."""
    before = rss_bytes(pid)
    socks = open_sessions(address, count, greeting, login, after_login)
    after = read_then_close(socks, 0.5, lambda: rss_bytes(pid))
    if before is None or after is None:
        return None
    return max(0, after - before) / count


def idle_cpu(inst, count, seconds):
    """CPU milliseconds of orvlimap4s over `seconds` while `count` sessions
    idle on INBOX (IDLE sent, "+ idling" received)."""
    pid = inst.pid("ORVLIMAP4S")
    login = b"a LOGIN %s %s\r\n" % (inst.address.encode(), inst.password.encode())
    socks = open_sessions(inst.imap, count, b"* OK", login, b"b SELECT INBOX\r\n", b"c IDLE\r\n")
    before = cpu_seconds(pid)
    after = read_then_close(socks, seconds, lambda: cpu_seconds(pid))
    if before is None or after is None:
        return None
    return (after - before) * 1000


def main(argv):
    p = run_arguments(__doc__.split("\n\n")[0])
    args = p.parse_args(argv)
    if args.compare or args.system:
        p.error("--compare and --system are the tables of side_by_side.py and whole_system.py;"
                " bench/run picks them")
    if args.tiny:
        args.sizes, args.sessions, args.idle, args.deadline = "10,20", 4, 10, 120
        args.idle_imap = 10
        args.idle_cmd, args.idle_seconds = 5, 2
    sizes = [int(s) for s in args.sizes.split(",") if s]
    raise_file_limit(2 * max(args.idle, args.idle_imap) + 256)

    inst = Installation(args)
    rows = []  # (figure, {size: value}, how its growth is counted)
    smtp, pop3 = {}, {}
    for n in sizes:
        progress("SMTP: %d messages over %d sessions" % (n, args.sessions))
        smtp[n] = bench_smtp(inst, n, args.sessions, args.message_size, args.deadline)
    for n in sizes:
        progress("POP3: a mailbox of %d messages" % n)
        pop3[n] = bench_pop3(inst, n, args.message_size)
    imap = {}
    for n in sizes:
        progress("IMAP: %d messages merged into INBOX, then SELECT" % n)
        imap[n] = bench_imap(inst, n, args.message_size)
    append = {}
    for n in sizes:
        progress("IMAP: %d messages appended to INBOX" % n)
        append[n] = bench_imap_append(inst, n, args.message_size)
    progress("memory: %d idle IMAP sessions with INBOX of %d selected" % (args.idle_imap, sizes[-1]))
    login_line = b"a LOGIN %s %s\r\n" % (inst.address.encode(), inst.password.encode())
    idle_selected = idle_sessions(inst.imap, inst.pid("ORVLIMAP4S"), args.idle_imap, b"* OK",
                                  login_line, b"b SELECT INBOX\r\n")
    inst.empty_mailbox()
    progress("memory: %d idle sessions per server" % args.idle)
    idle_smtp = idle_sessions(inst.smtp, inst.pid("ORVLRS"), args.idle, b"220")
    idle_pop3 = idle_sessions(inst.pop3, inst.pid("ORVLPOP3S"), args.idle, b"+OK")
    progress("memory: %d idle IMAP sessions, logged in" % args.idle_imap)
    idle_imap = idle_sessions(inst.imap, inst.pid("ORVLIMAP4S"), args.idle_imap, b"* OK",
                              b"a LOGIN %s %s\r\n" % (inst.address.encode(), inst.password.encode()))
    progress("IDLE: %d IMAP sessions idling on INBOX for %g s" % (args.idle_cmd, args.idle_seconds))
    idling_cpu = idle_cpu(inst, args.idle_cmd, args.idle_seconds)

    def per(n, value):
        return None if value is None else value / n

    rows.append(("SMTP accepted (msg/s)", {n: smtp[n]["accept_rate"] for n in sizes}, "rate"))
    rows.append(("SMTP until last 250 (s)", {n: smtp[n]["accept_s"] for n in sizes}, "total"))
    rows.append(("SMTP until all in mailbox (s)", {n: smtp[n]["mailbox_s"] for n in sizes}, "total"))
    rows.append(("SMTP refused messages", {n: smtp[n]["failed"] for n in sizes}, None))
    rows.append(("orvlrs CPU per message (ms)", {n: smtp[n]["rs_cpu_ms"] for n in sizes}, "each"))
    rows.append(("orvlds CPU per message (ms)", {n: smtp[n]["ds_cpu_ms"] for n in sizes}, "each"))
    rows.append(("POP3 login + LIST (s)", {n: pop3[n]["login_list_s"] for n in sizes}, "total"))
    rows.append(("POP3 RETR all (s)", {n: pop3[n]["retr_s"] for n in sizes}, "total"))
    rows.append(("POP3 RETR per message (ms)", {n: pop3[n]["retr_ms_per_msg"] for n in sizes}, "each"))
    rows.append(("IMAP login + SELECT, merge (s)", {n: imap[n]["merge_select_s"] for n in sizes},
                 "total"))
    rows.append(("IMAP login + SELECT (s)", {n: imap[n]["select_s"] for n in sizes}, "total"))
    rows.append(("IMAP APPEND all (s)", append, "total"))

    head = "%-32s" % "figure" + "".join("%14s" % ("n=%d" % n) for n in sizes) + "%22s" % "per-message growth"
    print(head)
    print("-" * len(head))
    for name, values, kind in rows:
        line = "%-32s" % name + "".join("%14s" % fmt(values[n]) for n in sizes)
        small, large = sizes[0], sizes[-1]
        if kind == "total":
            g = growth(per(small, values[small]), per(large, values[large]))
        elif kind == "rate":
            # the cost per message is the inverse of the rate
            g = growth(1 / values[small] if values[small] else None,
                       1 / values[large] if values[large] else None)
        elif kind == "each":
            g = growth(values[small], values[large])
        else:
            g = ""
        print(line + "%22s" % g)
    print("%-32s%14s" % ("RSS per idle SMTP session (KiB)",
                         fmt(None if idle_smtp is None else idle_smtp / 1024)) +
          "   (%d sessions)" % args.idle)
    print("%-32s%14s" % ("RSS per idle POP3 session (KiB)",
                         fmt(None if idle_pop3 is None else idle_pop3 / 1024)) +
          "   (%d sessions)" % args.idle)
    print("%-32s%14s" % ("RSS per idle IMAP session (KiB)",
                         fmt(None if idle_imap is None else idle_imap / 1024)) +
          "   (%d sessions, logged in)" % args.idle_imap)
    print("%-32s%14s" % ("RSS per selected IMAP (KiB)",
                         fmt(None if idle_selected is None else idle_selected / 1024)) +
          "   (%d sessions, INBOX of %d selected)" % (args.idle_imap, sizes[-1]))
    print("%-32s%14s" % ("orvlimap4s CPU while idling (ms)", fmt(idling_cpu)) +
          "   (%d sessions idling on INBOX for %g s)" % (args.idle_cmd, args.idle_seconds))
    print("(growth: cost per message at n=%d divided by the cost at n=%d; x1.00 is flat)"
          % (sizes[-1], sizes[0]))
    failed = any(smtp[n]["mailbox_s"] is None for n in sizes)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
