#!/usr/bin/env python3
"""List distribution benchmark: one message to a list of N members, with
the built orvlds.

A throw-away installation (its own ORVEL_ROOT) runs orvlds as a service
(through orvlsc, so no console traces are written). For each row a list of
N members is made, one message to it is queued as the receiver hands it
over, and the agent is woken; then

  - "pieces queued": the time until the list message has left the queue,
    i.e. its distribution wrote every piece and the lists walk moved them
    into the queue;
  - "delivered": the time until every member's copy has its outlocallog
    or outlog line;
  - orvlds CPU for the whole row.

Rows: members all local (one domain, an account each in the own account
database), and all remote in 100 domains routed by gateway.dat to one
smtp-sink; each with the list's MaxDivide 0 (pieces by domain,
DomainDivide 2) and 100.

    bench/lists                 10,000 members
    bench/lists --members 2000
    bench/lists --tiny          a few members: only checks that it runs

The programs are taken from ORVEL_BUILD (default build/release). The figures
measure; they compare with nothing.
"""
import argparse
import os
import sys

from benchlib.list_rounds import REMOTE_DOMAINS, Bench


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--members", type=int, default=10000, help="members of each list")
    parser.add_argument("--deadline", type=int, default=1200, help="seconds a row may take")
    parser.add_argument("--tiny", action="store_true", help="a few members, to check it runs")
    args = parser.parse_args()
    if args.tiny:
        args.members, args.deadline = 12, 120
    if not os.access("/usr/sbin/smtp-sink", os.X_OK):
        sys.exit("/usr/sbin/smtp-sink is missing (Debian package postfix)")
    rows = Bench(args).run()
    print("List distribution: one message of 5 KiB to %d members; remote members in %d domains "
          "routed by gateway.dat to one smtp-sink" % (args.members, REMOTE_DOMAINS))
    print("%-8s %10s %18s %15s %16s" % ("members", "MaxDivide", "pieces queued (s)", "delivered (s)",
                                         "orvlds CPU (s)"))
    for where, divide, queued, delivered, cpu in rows:
        print("%-8s %10d %18.2f %15.2f %16s" % (where, divide, queued, delivered,
                                                 "n/a" if cpu is None else "%.2f" % cpu))


if __name__ == "__main__":
    main()
