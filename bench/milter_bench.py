#!/usr/bin/env python3
"""What mail filters cost orvlrs: the SMTP accept rate and the receiver's CPU
time per message, for three receivers measured in interleaved rounds:

  1. MILTER off;
  2. one python3-milter filter that answers every step and changes nothing;
  3. opendkim signing every message.

Each receiver runs in a throw-away installation of its own (the test
fixtures' way: a temporary ORVEL_ROOT, orvlrs in "-debug" mode on a loopback
port), with its filter on loopback too. Rounds go 1, 2, 3, 1, 2, 3 ... so that
a change in the machine's load falls on all three alike; each figure is the
median of its rounds, and the ratios are to the first receiver.

    bench/run-milter                    500 messages a round, 5 rounds
    bench/run-milter --messages 2000 --rounds 7 --sessions 10
    bench/run-milter --tiny             a few messages: only checks that it runs

The programs come from ORVEL_BUILD (default build/release). The load is
Python's smtplib, one thread per session, so the rate includes the client's
own cost; the figures measure, they compare with nothing outside this table.
"""
import argparse
import os
import pathlib
import statistics
import sys

SOURCE = pathlib.Path(__file__).resolve().parents[1]
os.environ.setdefault("ORVEL_BUILD", str(SOURCE / "build" / "release"))
sys.path.insert(0, str(SOURCE / "tests" / "pylib"))
sys.path.insert(0, str(SOURCE / "tests" / "receiver"))

from benchlib.clients import smtp_load  # noqa: E402
from benchlib.figures import cpu_seconds  # noqa: E402
from milter_peers import OpenDkim, ScriptFilter, milter_line  # noqa: E402
from orvel_fixture import Installation  # noqa: E402
from test_mail_flow import Receiver  # noqa: E402

RECIPIENT = "taro@example.test"


def message(size):
    # From the signing domain, so that opendkim signs every message.
    head = ("From: Load <load@example.test>\r\nTo: %s\r\nSubject: milter bench\r\n"
            "Date: Mon, 1 Jun 2026 10:00:00 +0900\r\n"
            "Message-ID: <bench@example.test>\r\n\r\n" % RECIPIENT)
    line = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\r\n"
    body = (line * (size // len(line) + 1))[: max(0, size - len(head))]
    return (head + body).encode()


class Setup:
    """One receiver of the comparison, with its filter."""

    def __init__(self, name, make_filter):
        self.name = name
        self.inst = Installation(prefix="orvb-")
        self.peer = make_filter(self.inst.root) if make_filter else None
        settings = {"MILTER": 1} if self.peer else {}
        files = {"milter.ini": milter_line("f", self.peer.port, "T", "R:30s;E:1m")} if self.peer else {}
        self.rx = Receiver(self.inst, settings=settings, files=files)
        self.rates, self.cpu_ms, self.refused = [], [], 0

    def round(self, count, sessions, text):
        pid = self.rx.svc.proc.pid
        cpu0 = cpu_seconds(pid)
        seconds, refused = smtp_load(("127.0.0.1", self.rx.port), RECIPIENT, count, sessions,
                                     text, sender="load@remote.test")
        cpu1 = cpu_seconds(pid)
        self.refused += refused
        self.rates.append(count / seconds if seconds > 0 else 0.0)
        if cpu0 is not None and cpu1 is not None:
            self.cpu_ms.append((cpu1 - cpu0) * 1000 / count)
        # The queue is emptied between rounds, so every round starts alike.
        for p in self.rx.queue.iterdir():
            if p.is_file() and not p.name.startswith("$"):
                p.unlink()

    def close(self):
        self.rx.close()
        if self.peer:
            self.peer.stop()
        self.inst.close()


def ratio(value, first):
    return "x%.2f" % (value / first) if first else "n/a"


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--messages", type=int, default=500, help="messages per round and receiver")
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--sessions", type=int, default=10)
    p.add_argument("--size", type=int, default=5 * 1024, help="message size in bytes")
    p.add_argument("--tiny", action="store_true", help="a few messages: checks that it runs")
    args = p.parse_args(argv)
    if args.tiny:
        args.messages, args.rounds, args.sessions = 10, 1, 2
    text = message(args.size)
    makers = [("MILTER off", None),
              ("python3-milter, no change", lambda root: ScriptFilter(root, log=False)),
              ("opendkim signing", OpenDkim)]
    setups = []
    try:
        for name, make in makers:
            setups.append(Setup(name, make))
        for r in range(args.rounds):
            for s in setups:
                sys.stderr.write("-- round %d: %s\n" % (r + 1, s.name))
                s.round(args.messages, args.sessions, text)
    finally:
        for s in setups:
            s.close()

    rate = [statistics.median(s.rates) for s in setups]
    cpu = [statistics.median(s.cpu_ms) if s.cpu_ms else None for s in setups]
    print("%d messages of %d bytes a round over %d sessions, %d rounds interleaved (medians)"
          % (args.messages, args.size, args.sessions, args.rounds))
    head = "%-28s%16s%8s%22s%8s%10s" % ("receiver", "accepted msg/s", "ratio",
                                       "orvlrs CPU ms/msg", "ratio", "refused")
    print(head)
    print("-" * len(head))
    for i, s in enumerate(setups):
        cpu_text = "n/a" if cpu[i] is None else "%.3f" % cpu[i]
        cpu_ratio = "n/a" if cpu[i] is None or cpu[0] is None else ratio(cpu[i], cpu[0])
        print("%-28s%16.1f%8s%22s%8s%10d" % (s.name, rate[i], ratio(rate[i], rate[0]), cpu_text,
                                             cpu_ratio, s.refused))
    return 1 if any(s.refused for s in setups) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
