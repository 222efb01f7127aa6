#!/usr/bin/env python3
"""What the receiver's end-of-data checks cost: the SMTP accept rate of
orvlrs with a check on, against the same run with the check off, as a
ratio. Each pair of runs is interleaved (off, on, off, on ...) so that the
machine's drift falls on both sides alike; the figures are the medians.

  - VirusCheck on, with 1,000 content rules in the program folder's
    mail.dat that match nothing;
  - FTM on, with 1,000, 10,000 and 100,000 stored mails in maildb (none
    like the mails sent, as in a store of other people's mail).

The benchmark makes its own installation under a temporary ORVEL_ROOT from
the built programs (ORVEL_BUILD, default build/release) and starts orvlrs in
"-debug" mode for each run, since the receiver reads these settings when it
starts. The load generator is Python's smtplib, several sessions in
threads, so the rates include the client's own cost; they measure, they
compare with nothing.

    bench/filters                     full sizes (several minutes)
    bench/filters --tiny              a few messages, to check it runs
"""
import argparse
import base64
import os
import pathlib
import shutil
import smtplib
import statistics
import sys
import threading
import time

SOURCE = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(SOURCE / "tests" / "pylib"))
# The fixture runs programs from other folders: the build folder must be
# absolute.
os.environ["ORVEL_BUILD"] = str(pathlib.Path(
    os.environ.get("ORVEL_BUILD", SOURCE / "build" / "release")).resolve())

from orvel_fixture import Installation, free_port  # noqa: E402

DOMAIN = "example.test"


def account_line(account, password="pw"):
    text = base64.b64encode("\t".join([account, password, "", "", ""]).encode())
    return text.ljust(254, b" ") + b"\r\n"


def content_rules(count):
    """Rules of every kind of attribute, none of which a benchmark mail meets."""
    rules = []
    for i in range(count):
        kind = i % 4
        if kind == 0:
            body = "Subject:never-%d" % i
        elif kind == 1:
            body = "From:nobody-%d@nowhere.test" % i
        elif kind == 2:
            body = "Body:\nmissing line %d\nBodyEnd:" % i
        else:
            body = "Unique-Header:X-Bench-%d:yes" % i
        rules.append("Virus:bench %d\n%s\nLevel:10\nVirusEnd:\n" % (i, body))
    return "".join(rules).replace("\n", "\r\n").encode()


def fill_maildb(folder, entries):
    """`entries` stored mails addressed to other recipients."""
    folder.mkdir(parents=True, exist_ok=True)
    for n in range(entries):
        name = "B%010d" % (9000000000 + n)
        with open(folder / (name + ".RCP"), "wb") as f:
            f.write(b"Message-ID: <%s@mx>\r\nReturn-path: a@remote.test\r\n"
                    b"Recipient: other%d@%s\r\n" % (name.encode(), n, DOMAIN.encode()))
        with open(folder / (name + ".MSG"), "wb") as f:
            f.write(b"Subject: stored %d\r\n\r\nStored text number %d.\r\n.\r\n" % (n, n))


def clear_sent(folder):
    """Removes the benchmark's own mails from the store, keeping the filling."""
    for p in folder.iterdir():
        if not p.name.startswith("B9"):
            p.unlink()


class Bench:
    def __init__(self, args):
        self.args = args
        self.inst = Installation(prefix="orv-bench-")
        self.port = free_port()
        self.sent = 0
        inst = self.inst
        inst.set_settings("DomainNamesAreLocal", [DOMAIN])
        inst.set_settings("HostName", "localhost")
        inst.set_settings("UserManager", 0)
        inst.set_settings("MailInBoxDir", str(inst.root / "mail" / "%USERNAME%"))
        inst.set_service("ORVLRS", "ListenMode", 1)
        inst.set_service("ORVLRS", "ListenIP", ["127.0.0.1 %d" % self.port])
        inst.set_service("ORVLRS", "PortNo", self.port, parameters=True)
        inst.program_file("%s.idx" % DOMAIN, account_line("taro"))
        (inst.root / "mail" / "taro").mkdir(parents=True)

    def configure(self, **values):
        for name, value in values.items():
            self.inst.set_service("ORVLRS", name, value)
        self.inst.write_settings()

    def send_all(self, count):
        """Sends `count` distinct mails over the sessions; the accept rate."""
        sessions = self.args.sessions
        refused = []
        start_number = self.sent
        self.sent += count

        def worker(k):
            with smtplib.SMTP("127.0.0.1", self.port, timeout=600) as s:
                s.ehlo("bench.test")
                for i in range(k, count, sessions):
                    n = start_number + i
                    # Lines that begin differently: no two mails are alike
                    # for the first-time-mail check.
                    text = ("From: a@remote.test\r\nSubject: bench %d\r\n\r\n"
                            "%s a benchmark mail with a line of its own.\r\n"
                            "%s see http://www.example.test/page/%d for more.\r\n"
                            % (n, os.urandom(8).hex(), os.urandom(8).hex(), n))
                    s.mail("a@remote.test")
                    s.rcpt("taro@" + DOMAIN)
                    code, _ = s.data(text.encode())
                    if code != 250:
                        refused.append(code)

        threads = [threading.Thread(target=worker, args=(k,)) for k in range(sessions)]
        began = time.monotonic()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        elapsed = time.monotonic() - began
        if refused:
            raise RuntimeError("the receiver refused %d benchmark mails: %s" % (len(refused), refused[:5]))
        return count / elapsed

    def run(self, count, **values):
        self.configure(**values)
        queue = self.inst.spool / "incoming"
        with self.inst.start("orvlrs", ports=[self.port]):
            rate = self.send_all(count)
        if queue.is_dir():
            shutil.rmtree(queue)
        return rate

    def pair(self, count, off, on, before_on=None):
        """Interleaved runs; (median off, median on) in messages per second."""
        offs, ons = [], []
        for _ in range(self.args.rounds):
            offs.append(self.run(count, **off))
            if before_on:
                before_on()
            ons.append(self.run(count, **on))
            progress(".")
        return statistics.median(offs), statistics.median(ons)

    def close(self):
        self.inst.close()


def progress(text):
    sys.stderr.write(text)
    sys.stderr.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--messages", type=int, default=200,
                        help="mails per run (fewer for the larger stores)")
    parser.add_argument("--sessions", type=int, default=4, help="parallel SMTP sessions")
    parser.add_argument("--rounds", type=int, default=3, help="off/on pairs per figure")
    parser.add_argument("--rules", type=int, default=1000, help="content rules")
    parser.add_argument("--stores", default="1000,10000,100000", help="maildb sizes")
    parser.add_argument("--tiny", action="store_true", help="a few mails, to check it runs")
    args = parser.parse_args()
    if args.tiny:
        args.messages, args.rounds, args.stores = 8, 1, "100"
    stores = [int(s) for s in args.stores.split(",") if s]

    bench = Bench(args)
    rows = []
    try:
        bench.inst.program_file("mail.dat", content_rules(args.rules))
        progress("VirusCheck, %d rules " % args.rules)
        off, on = bench.pair(args.messages, {"VirusCheck": 0}, {"VirusCheck": 1})
        rows.append(("VirusCheck on, %s rules matching nothing" % format(args.rules, ","), off, on))
        progress("\n")

        maildb = bench.inst.spool / "maildb"
        for entries in stores:
            if maildb.exists():
                shutil.rmtree(maildb)
            progress("FTM, %d entries: filling " % entries)
            fill_maildb(maildb, entries)
            count = max(10, min(args.messages, 2000000 // max(entries, 1)))
            off, on = bench.pair(count, {"VirusCheck": 0, "FTM": 0},
                                 {"VirusCheck": 0, "FTM": 1, "FTMExpire": 10},
                                 before_on=lambda: clear_sent(maildb))
            rows.append(("FTM on, %s entries in maildb" % format(entries, ","), off, on))
            progress("\n")
    finally:
        bench.close()

    print("%-46s %12s %12s %8s" % ("check", "off (msg/s)", "on (msg/s)", "on/off"))
    for label, off, on in rows:
        print("%-46s %12.1f %12.1f %8.3f" % (label, off, on, on / off if off else float("nan")))


if __name__ == "__main__":
    main()
