#!/usr/bin/env python3
"""What the approval workflow costs the SMTP receiver when it holds nothing.

Runs the same SMTP load (N messages of 5 KiB from a local sender over 20
parallel sessions) against orvlrs with MailApproval off and on, in
alternating rounds, and prints each round's accept rate and the ratio of
each "on" round to the "off" round before it. With MailApproval on, a sender
rule covers every message but its key never holds, so each message goes
through the rule, the body scan for the attachment mark and the command
check, and is then queued as usual.

    bench/approval                  4 pairs of rounds of 1000 messages
    bench/approval --rounds 2 --count 200
    bench/approval --tiny           a few messages: only checks that it runs

The installation is the one scripts/quickstart makes (ORVEL_ROOT and the
port variables as there). MailApproval is set through the settings import
and orvlrs restarted for each round; at the end MailApproval and the rule
file are put back as they were. The load generator is Python's smtplib, so
the rates include the client's cost; the figures measure, they compare with
nothing.
"""
import os
import pathlib
import statistics
import subprocess
import sys
import time

from benchlib.clients import message_text, smtp_load
from benchlib.figures import progress, raise_file_limit
from benchlib.installation import Installation, installation_arguments

import demo_setup  # found through benchlib, which puts the quick start's folder on the path

RULE_FILE = "sender.dat"
MARK = "' bench/approval: a rule that never holds"


class Site:
    def __init__(self, args):
        self.inst = Installation(args)
        self.root = self.inst.root
        self.bin = self.root / "bin"
        self.rule_file = self.bin / RULE_FILE
        self.saved_rules = self.rule_file.read_bytes() if self.rule_file.exists() else None
        self.sender = self.inst.address  # a local account: the sender rules apply

    def import_settings(self, approval):
        work = self.root / "bench-approval-import"
        (work / "backup").mkdir(parents=True, exist_ok=True)
        text = ("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB]\r\n"
                "\"MailApproval\"=dword:%08x\r\n" % approval)
        (work / "backup" / "orvl-ms.reg").write_bytes(text.encode())
        subprocess.run([str(self.bin / "orvlbackup"), "-i", "-v=1"], cwd=str(work),
                       env=dict(os.environ, ORVEL_ROOT=str(self.root)), check=True,
                       capture_output=True, timeout=60)

    def restart_receiver(self, approval):
        self.import_settings(approval)
        env = dict(os.environ, ORVEL_ROOT=str(self.root))
        for verb in ("stop", "start"):
            subprocess.run([str(self.bin / "orvlsc"), verb, "ORVLRS"], env=env, check=True,
                           capture_output=True, timeout=120)
        if not demo_setup.wait_listening([self.inst.smtp[1]]):
            raise RuntimeError("orvlrs does not listen again")

    def write_rule(self):
        # Every recipient; type 1; a subject key that no message has.
        rule = "%s\r\n*,1,sub1=*no-bench-subject-holds-this*,nobody@%s\r\n" % (MARK, self.inst.domain)
        self.rule_file.write_bytes((self.saved_rules or b"") + rule.encode())

    def restore(self, approval_before):
        if self.saved_rules is None:
            self.rule_file.unlink(missing_ok=True)
        else:
            self.rule_file.write_bytes(self.saved_rules)
        self.restart_receiver(approval_before)


def wait_drained(site, timeout):
    """Lets the delivery agent empty the queue between rounds, so every
    round starts from the same state."""
    queue = site.root / "spool" / "incoming"
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if not any(p.suffix.lower() == ".rcp" for p in queue.iterdir()):
            return
        time.sleep(0.1)


def approval_setting(root):
    """MailApproval as the registry store holds it now (0 when unset): the
    value file of SOFTWARE\\TRALM\\ZEB, whose text is its type and its
    decimal value."""
    folder = pathlib.Path(root) / "registry"
    for part in ("software", "tralm", "zeb"):
        found = [p for p in folder.iterdir() if p.is_dir() and p.name.lower() == part] \
            if folder.is_dir() else []
        if not found:
            return 0
        folder = found[0]
    for path in folder.iterdir():
        if path.name.lower() == "mailapproval.val":
            lines = path.read_text(errors="replace").split("\n")
            return int(lines[1]) if lines[0] == "REG_DWORD" and lines[1].isdigit() else 0
    return 0


def main(argv):
    p = installation_arguments(__doc__.split("\n\n")[0])
    p.add_argument("--count", type=int, default=1000, help="messages per round")
    p.add_argument("--rounds", type=int, default=4, help="pairs of rounds (off, then on)")
    p.add_argument("--sessions", type=int, default=20)
    p.add_argument("--message-size", type=int, default=5 * 1024)
    p.add_argument("--tiny", action="store_true", help="a few messages: checks that it runs")
    args = p.parse_args(argv)
    if args.tiny:
        args.count, args.rounds, args.sessions = 10, 1, 4
    raise_file_limit(args.sessions + 256)

    site = Site(args)
    before = approval_setting(site.root)
    rows = []
    try:
        site.write_rule()
        for r in range(args.rounds):
            pair = {}
            for approval in (0, 1):
                site.restart_receiver(approval)
                site.inst.empty_mailbox()
                progress("round %d, MailApproval %d: %d messages" % (r + 1, approval, args.count))
                seconds, failed = smtp_load(site.inst.smtp, site.inst.address, args.count,
                                            args.sessions, message_text(0, args.message_size),
                                            sender=site.sender)
                pair[approval] = (args.count / seconds if seconds > 0 else None, failed)
                wait_drained(site, 120)
            rows.append(pair)
    finally:
        site.restore(before)
        site.inst.empty_mailbox()

    print("%-8s%18s%18s%12s%10s" % ("round", "off (msg/s)", "on (msg/s)", "on/off", "refused"))
    ratios = []
    for i, pair in enumerate(rows, start=1):
        off, on = pair[0][0], pair[1][0]
        ratio = on / off if off and on else None
        if ratio is not None:
            ratios.append(ratio)
        print("%-8d%18s%18s%12s%10d" % (i, "%.1f" % off if off else "n/a",
                                        "%.1f" % on if on else "n/a",
                                        "%.3f" % ratio if ratio else "n/a",
                                        pair[0][1] + pair[1][1]))
    if ratios:
        print("median on/off ratio: %.3f over %d pairs of %d messages"
              % (statistics.median(ratios), len(ratios), args.count))
    return 0 if all(p[0][1] + p[1][1] == 0 for p in rows) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
