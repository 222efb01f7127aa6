#!/usr/bin/env python3
"""The whole system in one table (bench/run --system).

Each row is measured at every size (1,000 and 10,000 by default) in the
same run, by the bench that owns it:

  - SMTP accept and deliver rates and CPU per message, smtp-source into
    orvlrs and into a private Postfix (side_by_side.py);
  - remote delivery from the queue to a local smtp-sink, and one message to
    a list of that many members, local and remote (remote_delivery.py and
    list_distribution.py: throw-away installations of ORVEL_BUILD);
  - POP3 over a mailbox of that many messages, and IMAP FETCH over an
    INBOX of that many, against a private Dovecot (side_by_side.py,
    imap_fetch.py);
  - memory per idle session of each server against Postfix's or Dovecot's
    whole process tree (proportional resident size), IMAP with the INBOX of
    that size selected.

The growth columns divide the cost per message (or per session) at the
largest size by the same cost at the smallest; x1.00 is flat.
"""
import argparse
import sys

from benchlib import imap_rounds, list_rounds, remote_rounds
from benchlib.figures import fmt, growth, progress, pss_bytes, raise_file_limit, tree_pss
from benchlib.installation import Installation, run_arguments
from benchlib.peers import close_rivals, rivals
from benchlib.rounds import idle_memory as session_memory
from benchlib.rounds import idle_pairs, ours_round, pop3_pair, postfix_round

# How a row's figures turn into a cost per message for its growth column.
RATE, TOTAL, EACH = "rate", "total", "each"


class Table:
    def __init__(self, sizes):
        self.sizes = sizes
        self.rows = {}  # figure -> (kind, {size: [ours, theirs]})

    def add(self, figure, kind, size, ours, theirs=None):
        self.rows.setdefault(figure, (kind, {}))[1][size] = [ours, theirs]

    def cost(self, kind, size, value):
        if value is None:
            return None
        if kind == RATE:
            return 1 / value if value else None
        if kind == TOTAL:
            return value / size
        return value

    def growth(self, kind, values, side):
        small, large = self.sizes[0], self.sizes[-1]
        if small not in values or large not in values:
            return "n/a"
        return growth(self.cost(kind, small, values[small][side]),
                      self.cost(kind, large, values[large][side]))

    def print(self, rival_note):
        columns = "".join("%11s%11s" % ("n=%d" % n, "rival") for n in self.sizes)
        head = "%-46s" % "figure" + columns + "%9s%9s" % ("growth", "rival")
        print(head)
        print("-" * len(head))
        for figure, (kind, values) in self.rows.items():
            line = "%-46s" % figure
            for n in self.sizes:
                ours, theirs = values.get(n, [None, None])
                line += "%11s%11s" % (fmt(ours), "-" if theirs is None else fmt(theirs))
            rival = any(v[1] is not None for v in values.values())
            line += "%9s%9s" % (self.growth(kind, values, 0),
                                self.growth(kind, values, 1) if rival else "-")
            print(line)
        print("(n: messages, or list members; rival: %s in the same run)" % rival_note)
        print("(growth: cost per message at n=%d divided by the cost at n=%d, x1.00 is flat;"
              % (self.sizes[-1], self.sizes[0]))
        print(" idle session rows: per session, the IMAP one with the INBOX of n selected)")


def smtp_and_pop3(table, inst, args, n, pf, dovecot):
    progress("SMTP: %d messages into Postfix, then ours" % n)
    theirs = postfix_round(pf, n, args.sessions, args.message_size, 0, args.deadline)
    ours = ours_round(inst, n, args.sessions, args.message_size, 0, args.deadline)
    table.add("SMTP accepted (msg/s)", RATE, n, ours["accept"], theirs["accept"])
    table.add("SMTP delivered into the mailbox (msg/s)", RATE, n, ours["deliver"],
              theirs["deliver"])
    table.add("SMTP CPU per message, all servers (ms)", EACH, n, ours["cpu_ms"], theirs["cpu_ms"])

    progress("POP3: a mailbox of %d messages, ours then Dovecot" % n)
    ours, theirs = pop3_pair(inst, pf, dovecot, n, args.message_size)
    table.add("POP3 login + STAT + LIST (s)", TOTAL, n, ours["login"], theirs["login"])
    table.add("POP3 RETR of every message (s)", TOTAL, n, ours["retr"], theirs["retr"])


def idle_memory(table, inst, args, n, pf, dovecot):
    k = args.idle_sessions
    progress("memory: %d idle SMTP and POP3 sessions" % k)
    memory = idle_pairs(inst, pf, dovecot, k)
    table.add("SMTP idle session (KiB, %d sessions)" % k, EACH, n, *memory["SMTP"])
    table.add("POP3 idle session (KiB, %d sessions)" % k, EACH, n, *memory["POP3"])


def imap_selected_memory(server, count, rss):
    login = b"a LOGIN %s %s\r\n" % (server.address.encode(), server.password.encode())
    return session_memory(server.imap[1], count, b"* OK", rss, login, b"b SELECT INBOX\r\n")


def imap(table, inst, args, n, have_dovecot):
    progress("IMAP: INBOX of %d messages, ours" % n)
    k = args.idle_sessions
    ours = imap_rounds.Ours(inst)
    try:
        mine = imap_rounds.bench_size(ours, n, args.message_size, args.singles)
        my_memory = k and imap_selected_memory(
            ours, k, lambda: pss_bytes(inst.pid("ORVLIMAP4S")))
    finally:
        ours.close()
    theirs, their_memory = {}, None
    if have_dovecot:
        progress("IMAP: INBOX of %d messages, Dovecot" % n)
        dovecot = imap_rounds.Dovecot(inst.password)
        try:
            theirs = imap_rounds.bench_size(dovecot, n, args.message_size, args.singles)
            their_memory = k and imap_selected_memory(
                dovecot, k, lambda: tree_pss(dovecot.server.process.pid))
        finally:
            dovecot.close()
    for label, key in imap_rounds.ROWS:
        if key not in mine:
            continue
        table.add("IMAP " + label, EACH if key == "single_ms" else TOTAL, n, mine[key],
                  theirs.get(key))
    if k:
        table.add("IMAP idle session, INBOX selected (KiB, %d)" % k, EACH, n, my_memory / 1024,
                  None if their_memory is None else their_memory / 1024)


def remote(table, args, n):
    progress("remote delivery: %d messages to smtp-sink" % n)
    options = argparse.Namespace(messages=n, destinations=[args.destinations],
                                 deadline=args.deadline, transports=("plain",),
                                 threads=(args.threads,))
    _, rows = remote_rounds.Bench(options).run()
    _, _, _, rate, cpu_ms = rows[0]
    label = "%d domains, MaxThread %d" % (args.destinations, args.threads)
    table.add("remote delivery to smtp-sink (msg/s)", RATE, n, rate)
    table.add("  orvlds CPU per message (ms)", EACH, n, cpu_ms)
    return label


def lists(table, args, n):
    progress("list fan-out: one message to %d members" % n)
    rows = list_rounds.Bench(argparse.Namespace(members=n, deadline=args.deadline)).run()
    for where, divide, _, delivered, _ in rows:
        table.add("list of n %s members, MaxDivide %d (s)" % (where, divide), TOTAL, n, delivered)


def run(inst, args):
    """Measures every row at each of args.sizes and prints the table."""
    sizes = [int(s) for s in args.sizes.split(",") if s]
    table = Table(sizes)
    raise_file_limit(4 * args.idle_sessions + 256)
    top, pf, dovecot = rivals(inst.password)
    try:
        for n in sizes:
            smtp_and_pop3(table, inst, args, n, pf, dovecot)
            if args.idle_sessions:
                idle_memory(table, inst, args, n, pf, dovecot)
            imap(table, inst, args, n, dovecot is not None)
    finally:
        close_rivals(top, pf, dovecot)
        inst.empty_mailbox()
    label = None
    for n in sizes:
        label = remote(table, args, n)
    for n in sizes:
        lists(table, args, n)
    table.print("Postfix for SMTP, Dovecot for POP3 and IMAP")
    print("(SMTP: smtp-source -s %d -l %d; remote delivery: %s;"
          % (args.sessions, args.message_size, label))
    print(" IMAP one message per FETCH: the first %d)" % args.singles)
    return 0


def main(argv):
    p = run_arguments(__doc__.split("\n\n")[0])
    args = p.parse_args(argv)
    if args.sizes == p.get_default("sizes"):
        args.sizes = "1000,10000"
    if args.tiny:
        args.sizes, args.sessions, args.singles, args.deadline = "10,20", 4, 3, 120
        args.idle_sessions = min(args.idle_sessions, 5)
    return run(Installation(args), args)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
