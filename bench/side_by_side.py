#!/usr/bin/env python3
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
import statistics
import sys

from benchlib import figures, syscall_budget
from benchlib.figures import fmt, progress
from benchlib.installation import Installation, ReceiverPlaces, run_arguments
from benchlib.peers import DiskLoad, close_rivals, rivals
from benchlib.rounds import (idle_pairs, ours_round, pop3_pair, postfix_round, smtp_source,
                             wait_count)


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
                        progress("round %d: Postfix, %d messages%s" % (r + 1, args.count, label))
                        theirs = postfix_round(pf, args.count, sessions, args.message_size, 0,
                                               args.deadline)
                        progress("round %d: ours, %d messages%s" % (r + 1, args.count, label))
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
                progress("round %d: Postfix, %d messages%s" % (r + 1, args.count, label))
                theirs = postfix_round(pf, args.count, args.sessions, args.message_size, args.fill,
                                       args.deadline)
                progress("round %d: ours, %d messages%s" % (r + 1, args.count, label))
                ours = ours_round(inst, args.count, args.sessions, args.message_size, args.fill,
                                  args.deadline)
                add("CPU ms per message, all server processes" + label, ours["cpu_ms"],
                    theirs["cpu_ms"], False)
                cpu_full[0].append(ours["cpu_ms"])
                cpu_full[1].append(theirs["cpu_ms"])
            if args.pop3:
                progress("round %d: POP3 over %d messages" % (r + 1, args.pop3))
                ours, theirs = pop3_pair(inst, pf, dovecot, args.pop3, args.message_size)
                add("POP3 login+STAT+LIST s (%d messages)" % args.pop3, ours["login"],
                    theirs["login"], False)
                add("POP3 RETR of all s", ours["retr"], theirs["retr"], False)
            if args.idle_sessions:
                n = args.idle_sessions
                progress("round %d: memory of %d idle sessions" % (r + 1, n))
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
        print("%-62s%16s%12s%9s" % (name, fmt(t), fmt(o),
                                    "n/a" if ratio is None else "%.2f" % ratio))
    if args.fill:
        growth = [figures.growth(median(cpu_empty[side]), median(cpu_full[side])) for side in (1, 0)]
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


def main(argv):
    p = run_arguments(__doc__.split("\n\n")[0])
    args = p.parse_args(argv)
    if args.tiny:
        args.count, args.fill, args.pop3, args.rounds, args.sessions = 20, 50, 20, 1, 4
        args.idle_sessions = min(args.idle_sessions, 5)
        args.session_counts, args.loads = "4", "none"
        args.syscall_count, args.syscall_sessions = min(args.syscall_count, 20), 4
        args.deadline = 120
    return run(Installation(args), args)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
