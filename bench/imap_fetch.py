#!/usr/bin/env python3
"""IMAP against the installation of scripts/quickstart: for INBOX of each
size, login + SELECT INBOX over a fresh connection, FETCH 1:* FLAGS,
FETCH 1:* BODY.PEEK[], UID SEARCH TEXT (a word no message holds, so every
message is read), and FETCH 1:* BODY.PEEK[1] over multipart messages; one
message per FETCH command (RFC822.SIZE, then BODY.PEEK[]) for the first
messages, as single-message retrievers ask; and the memory of idle
sessions with INBOX selected (the growth of the server's proportional
resident size, Pss, divided by the sessions), and what having INBOX
selected adds to a session per message of INBOX (against the same sessions
only logged in, before they select it). Each time is the best of
--rounds, after a round of each server that is not counted (the messages
then lie in the page cache). Prints one table with the growth from the
smallest to the largest folder (x1.00: a flat cost per message; for the per-command rows,
no cost of the folder's size).

With --compare the same figures come from a private Dovecot (IMAP) that
the benchmark starts on a loopback port in a temporary folder and stops
again (the system's own instance is never touched), taken interleaved
with ours round by round, so that load from elsewhere on the machine
falls on both alike; each row then gives the ratio theirs/ours at the
largest folder (above 1: ours is faster, or smaller). APPEND of --append
messages over one connection is added then.

    bench/imap_fetch.py                       # folders of 1000 and 10000
    bench/imap_fetch.py --sizes 1000,5000 --singles 500
    bench/imap_fetch.py --compare             # and Dovecot, best of 7
    bench/imap_fetch.py --tiny
"""
import sys

from benchlib.figures import fmt, growth
from benchlib.imap_rounds import (NOT_PER_MESSAGE, PER_COMMAND, ROWS, Dovecot, Ours, imap_places,
                                  interleaved, memory_round, multipart_text, part_round,
                                  plain_round)
from benchlib.installation import Installation, installation_arguments


def main(argv):
    p = installation_arguments(__doc__.split("\n\n")[0])
    p.add_argument("--sizes", default="1000,10000", help="INBOX sizes (comma-separated)")
    p.add_argument("--rounds", type=int, default=7, help="rounds per row; the best counts")
    p.add_argument("--singles", type=int, default=200, help="messages fetched one per command")
    p.add_argument("--sessions", type=int, default=300, help="idle sessions of the memory row")
    p.add_argument("--message-size", type=int, default=5120)
    p.add_argument("--compare", action="store_true",
                   help="the same figures from a private Dovecot, interleaved with ours")
    p.add_argument("--append", type=int, default=None,
                   help="messages appended over one connection (default: 1000 with --compare)")
    p.add_argument("--tiny", action="store_true", help="a few messages: only checks that it runs")
    args = p.parse_args(argv)
    if args.append is None:
        args.append = 1000 if args.compare else 0
    if args.tiny:
        args.sizes, args.singles, args.rounds, args.sessions = "5,10", 3, 1, 5
        args.append = min(args.append, 5)
    sizes = [int(x) for x in args.sizes.split(",")]
    ours = Ours(Installation(args))
    servers = [ours]
    places = imap_places(ours.inst, args.sessions)
    places.__enter__()
    try:
        if args.compare:
            servers.append(Dovecot(ours.password))
        results = {server.name: {} for server in servers}
        for n in sizes:
            for server in servers:
                server.fill(n, args.message_size)
            interleaved(servers, results, n, args.rounds,
                        lambda server: plain_round(server, n, args.singles))
            for server in servers:
                print("-- %s: %d sessions with INBOX selected" % (server.name, args.sessions),
                      file=sys.stderr)
                results[server.name][n].update(memory_round(server, n, args.sessions))
            for server in servers:
                server.fill(n, args.message_size, multipart_text)
            interleaved(servers, results, n, args.rounds, part_round)
        appended = {}
        if args.append:
            for server in servers:
                print("-- %s: APPEND of %d messages" % (server.name, args.append), file=sys.stderr)
                appended[server.name] = server.append_seconds(args.append, args.message_size)
    finally:
        for server in servers:
            server.close()
        places.__exit__(None, None, None)

    def grown(key, values):
        if key in PER_COMMAND:
            return growth(values[0], values[-1])
        return growth(values[0] / sizes[0], values[-1] / sizes[-1])

    theirs = results.get("Dovecot")
    head = "%-40s" % "" + "".join("%12s" % n for n in sizes) + "%9s" % "growth"
    if theirs:
        head += "".join("%14s" % ("Dovecot %d" % n) for n in sizes) + "%9s" % "growth" + "%8s" % "ratio"
    print(head)
    for label, key in ROWS:
        values = [results["ours"][n].get(key) for n in sizes]
        if all(v is None for v in values):
            continue
        flat = key not in NOT_PER_MESSAGE and None not in values
        line = "%-40s" % label + "".join("%12s" % fmt(v) for v in values) + \
            "%9s" % (grown(key, values) if flat else "")
        if theirs:
            others = [theirs[n].get(key) for n in sizes]
            line += "".join("%14s" % fmt(v) for v in others) + \
                "%9s" % (grown(key, others) if flat else "")
            if others[-1] and values[-1]:
                line += "%8.2f" % (others[-1] / values[-1])
        print(line)
    if args.append:
        line = "%-40s" % ("APPEND of %d messages (s)" % args.append) + "%12s" % fmt(appended["ours"])
        if "Dovecot" in appended:
            line += "   Dovecot %s   ratio %.2f" % (fmt(appended["Dovecot"]),
                                                   appended["Dovecot"] / appended["ours"])
        print(line)


if __name__ == "__main__":
    main(sys.argv[1:])
