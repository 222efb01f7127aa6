#!/usr/bin/env python3
"""Remote delivery benchmark: messages per second from the delivery agent's
queue to local SMTP sinks, and orvlds CPU time per message.

A throw-away installation (its own ORVEL_ROOT) runs the built orvlds as a
service (through orvlsc, so no console traces are written). Its queue is
filled with N messages of 5 KiB, one recipient each, spread over D
recipient domains, then the agent is woken once; the clock runs until every
message has its outlog line and the queue is empty.

  - transports: plain SMTP into Postfix's smtp-sink (127.0.0.2), and
    STARTTLS into aiosmtpd (127.0.0.3; smtp-sink has no TLS), which is a
    Python server: its own cost limits that row's rate, the CPU figure is
    orvlds' alone;
  - destinations (recipient domains): 1, 20 and 100;
  - MaxThread: 2 and 20.

Routes come from MX records of a dnsmasq on a loopback address when run as
root, else from gateway.dat entries for the same domains.

    bench/remote                    full size (2000 messages a row)
    bench/remote --messages 500
    bench/remote --tiny             a few messages: only checks that it runs

The programs are taken from ORVEL_BUILD (default build/release). The figures
measure; they compare with nothing.
"""
import argparse
import os
import sys

from benchlib.remote_rounds import DESTINATIONS, SIZE, Bench


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--messages", type=int, default=2000, help="messages per row")
    parser.add_argument("--destinations", default=",".join(map(str, DESTINATIONS)),
                        help="recipient domain counts, comma-separated")
    parser.add_argument("--deadline", type=int, default=600, help="seconds a row may take")
    parser.add_argument("--tiny", action="store_true", help="a few messages, to check it runs")
    args = parser.parse_args()
    args.destinations = [int(d) for d in args.destinations.split(",")]
    if args.tiny:
        args.messages, args.deadline = 8, 120
    for program in ("/usr/sbin/smtp-sink",):
        if not os.access(program, os.X_OK):
            sys.exit("%s is missing (Debian package postfix)" % program)
    routing, rows = Bench(args).run()
    print("Remote delivery: %d messages of %d KiB a row, one recipient each; routes by %s"
          % (args.messages, SIZE // 1024, routing))
    print("%-10s %-10s %12s %10s %10s %20s" % ("transport", "sink", "destinations", "MaxThread",
                                              "msg/s", "orvlds CPU/msg (ms)"))
    for transport, destinations, max_thread, rate, cpu in rows:
        print("%-10s %-10s %12d %10d %10s %20s" % (
            transport, "smtp-sink" if transport == "plain" else "aiosmtpd", destinations, max_thread,
            "n/a" if rate is None else "%.1f" % rate, "n/a" if cpu is None else "%.3f" % cpu))


if __name__ == "__main__":
    main()
