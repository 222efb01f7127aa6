#!/usr/bin/env python3
"""IMAP FETCH against the installation of scripts/quickstart: for INBOX of
each size, FETCH 1:* FLAGS and FETCH 1:* BODY.PEEK[] in one command each,
and one message per FETCH command (RFC822.SIZE, then BODY.PEEK[]) for the
first messages, as single-message retrievers ask. Prints one table with the
growth from the smallest to the largest folder (x1.00: a flat cost per
message; for the per-command rows, no cost of the folder's size).

    bench/imap_fetch.py                       # folders of 1000 and 10000
    bench/imap_fetch.py --sizes 1000,5000 --singles 500
    bench/imap_fetch.py --tiny
"""
import socket
import sys
import time

from orvel_bench import (Installation, fill_mailbox, fmt, growth, imap_login_select,
                         installation_arguments, read_line, until_tagged)


def session(inst):
    s = socket.create_connection(inst.imap, timeout=600)
    read_line(s)
    s.sendall(b"a LOGIN %s %s\r\n" % (inst.address.encode(), inst.password.encode()))
    until_tagged(s, b"a")
    s.sendall(b"b SELECT INBOX\r\n")
    until_tagged(s, b"b")
    return s


def timed(s, command, tag=b"t"):
    start = time.monotonic()
    s.sendall(tag + b" " + command + b"\r\n")
    reply = until_tagged(s, tag)
    if not reply.rstrip().split(b"\r\n")[-1].startswith(tag + b" OK"):
        raise RuntimeError("%s: %r" % (command, reply[-200:]))
    return time.monotonic() - start


def bench_size(inst, count, size, singles):
    fill_mailbox(inst, count, size)
    imap_login_select(inst)  # merges the drop into INBOX
    s = session(inst)
    try:
        flags_s = timed(s, b"FETCH 1:* FLAGS")
        body_s = timed(s, b"FETCH 1:* BODY.PEEK[]")
        n = min(singles, count)
        start = time.monotonic()
        for i in range(1, n + 1):
            timed(s, b"FETCH %d RFC822.SIZE" % i)
            timed(s, b"FETCH %d BODY.PEEK[]" % i)
        single_s = time.monotonic() - start
    finally:
        s.close()
    return {"flags_s": flags_s, "body_s": body_s, "single_ms": single_s * 1000 / n if n else None}


def main(argv):
    p = installation_arguments(__doc__.split("\n\n")[0])
    p.add_argument("--sizes", default="1000,10000", help="INBOX sizes (comma-separated)")
    p.add_argument("--singles", type=int, default=1000, help="messages fetched one per command")
    p.add_argument("--message-size", type=int, default=5120)
    p.add_argument("--tiny", action="store_true", help="a few messages: only checks that it runs")
    args = p.parse_args(argv)
    if args.tiny:
        args.sizes, args.singles = "5,10", 3
    sizes = [int(x) for x in args.sizes.split(",")]
    inst = Installation(args)
    results = {}
    for n in sizes:
        print("-- INBOX of %d messages" % n, file=sys.stderr)
        results[n] = bench_size(inst, n, args.message_size, args.singles)
    inst.empty_mailbox()
    rows = [("FETCH 1:* FLAGS (s)", "flags_s"), ("FETCH 1:* BODY.PEEK[] (s)", "body_s"),
            ("one message per FETCH (ms/message)", "single_ms")]
    print("%-38s" % "" + "".join("%14s" % n for n in sizes) + "%10s" % "growth")
    for label, key in rows:
        values = [results[n][key] for n in sizes]
        if key == "single_ms":
            grow = growth(values[0], values[-1])
        else:
            grow = growth(values[0] / sizes[0], values[-1] / sizes[-1])
        print("%-38s" % label + "".join("%14s" % fmt(v) for v in values) + "%10s" % grow)


if __name__ == "__main__":
    main(sys.argv[1:])
