#!/usr/bin/python3
"""A mail filter built on python3-milter (libmilter), scripted by a plan file
and writing what it was shown to a log, for the receiver's milter tests.

    milter_filter.py PORT PLAN LOG

PLAN is read afresh for every connection (JSON):
  "noreply":    stages the filter asks not to answer ("connect", "hello",
                "envfrom", "envrcpt", "data", "header", "eoh", "body")
  "nocallback": stages the filter asks not to be shown (the same names)
  "leadspc":    header values with their leading space (true/false)
  "replies":    stage -> action; for "envfrom" and "envrcpt" also
                {"<address>": action, "*": action}
                actions: "continue", "accept", "reject", "tempfail", "discard",
                "skip", "reply:<code> <text>", "hang" (never answers),
                "progress:<n>" (n progress notices 0.3 s apart, then continue)
  "eom":        changes made at the end of the message, in order:
                ["addrcpt", a], ["addrcpt_par", a], ["delrcpt", a], ["chgfrom", a],
                ["addheader", name, value], ["insheader", index, name, value],
                ["chgheader", name, index, value], ["replacebody", text],
                ["quarantine", reason], ["progress", n]
LOG gets one JSON line per event: {"conn": n, "ev": stage, ...}; bytes are
given as latin-1 text. A LOG of "-" logs nothing (a filter that only
answers, for the benchmark).
"""
import json
import sys
import threading
import time

import Milter

PORT, PLAN, LOG = int(sys.argv[1]), sys.argv[2], sys.argv[3]
lock = threading.Lock()
counter = [0]

NO_STEP = {"connect": Milter.P_NOCONNECT, "hello": Milter.P_NOHELO, "envfrom": Milter.P_NOMAIL,
           "envrcpt": Milter.P_NORCPT, "data": Milter.P_NODATA, "header": Milter.P_NOHDRS,
           "eoh": Milter.P_NOEOH, "body": Milter.P_NOBODY}
NO_REPLY = {"connect": Milter.P_NR_CONN, "hello": Milter.P_NR_HELO, "envfrom": Milter.P_NR_MAIL,
            "envrcpt": Milter.P_NR_RCPT, "data": Milter.P_NR_DATA, "header": Milter.P_NR_HDR,
            "eoh": Milter.P_NR_EOH, "body": Milter.P_NR_BODY}
CODES = {"continue": Milter.CONTINUE, "accept": Milter.ACCEPT, "reject": Milter.REJECT,
         "tempfail": Milter.TEMPFAIL, "discard": Milter.DISCARD, "skip": Milter.SKIP}
MACROS = ["j", "{client_addr}", "{mail_addr}", "{mail_host}", "{rcpt_addr}", "{rcpt_host}", "i"]


def text(b):
    return b.decode("latin-1") if isinstance(b, (bytes, bytearray)) else b


class Filter(Milter.Base):
    def __init__(self):
        super().__init__()
        with lock:
            counter[0] += 1
            self.conn = counter[0]
        with open(PLAN) as f:
            self.plan = json.load(f)

    def log_event(self, ev, **fields):
        if LOG == "-":
            return
        fields.update(conn=self.conn, ev=ev)
        macros = {m: self.getsymval(m) for m in MACROS}
        fields["macros"] = {k: v for k, v in macros.items() if v is not None}
        with lock, open(LOG, "a") as f:
            f.write(json.dumps(fields) + "\n")

    def negotiate(self, opts):
        self._actions, offered = opts[0], opts[1]
        want = Milter.P_SKIP
        if self.plan.get("leadspc"):
            want |= Milter.P_HDR_LEADSPC
        for stage in self.plan.get("noreply", []):
            want |= NO_REPLY[stage]
        for stage in self.plan.get("nocallback", []):
            want |= NO_STEP[stage]
        opts[1] = self._protocol = offered & want
        opts[2] = opts[3] = 0
        self.log_event("negotiate", actions=opts[0], offered=offered, protocol=opts[1])
        return Milter.CONTINUE

    def answer(self, stage, key=None):
        if stage in self.plan.get("noreply", []):
            return Milter.NOREPLY
        action = self.plan.get("replies", {}).get(stage, "continue")
        if isinstance(action, dict):
            action = action.get(key, action.get("*", "continue"))
        if action == "hang":
            time.sleep(3600)
        if action.startswith("progress:"):
            for _ in range(int(action.split(":")[1])):
                self.progress()
                time.sleep(0.3)
            return Milter.CONTINUE
        if action.startswith("reply:"):
            code, rest = action[6:].split(" ", 1)
            xcode, msg = rest.split(" ", 1)
            self.setreply(code, xcode, msg)
            return Milter.REJECT if code.startswith("5") else Milter.TEMPFAIL
        return CODES[action]

    def connect(self, hostname, family, hostaddr):
        self.log_event("connect", host=hostname, family=int(family), addr=list(hostaddr))
        return self.answer("connect")

    def hello(self, name):
        self.log_event("hello", name=name)
        return self.answer("hello")

    def envfrom(self, f, *params):
        self.log_event("envfrom", addr=f, params=list(params))
        return self.answer("envfrom", f)

    def envrcpt(self, to, *params):
        self.log_event("envrcpt", addr=to, params=list(params))
        return self.answer("envrcpt", to)

    def data(self):
        self.log_event("data")
        return self.answer("data")

    def header_bytes(self, name, value):
        self.log_event("header", name=text(name), value=text(value))
        return self.answer("header")

    def eoh(self):
        self.log_event("eoh")
        return self.answer("eoh")

    def body(self, chunk):
        self.log_event("body", chunk=text(chunk))
        return self.answer("body")

    def eom(self):
        self.log_event("eom")
        for op in self.plan.get("eom", []):
            name, args = op[0], op[1:]
            if name == "addrcpt":
                self.addrcpt(args[0])
            elif name == "addrcpt_par":
                self.addrcpt(args[0], "NOTIFY=NEVER")
            elif name == "delrcpt":
                self.delrcpt(args[0])
            elif name == "chgfrom":
                self.chgfrom(args[0])
            elif name == "addheader":
                self.addheader(args[0], args[1])
            elif name == "insheader":
                self.addheader(args[1], args[2], args[0])
            elif name == "chgheader":
                self.chgheader(args[0], args[1], args[2])
            elif name == "replacebody":
                self.replacebody(args[0].encode("latin-1"))
            elif name == "quarantine":
                self.quarantine(args[0])
            elif name == "progress":
                for _ in range(args[0]):
                    self.progress()
                    time.sleep(0.3)
        return self.answer("eom")

    def abort(self):
        self.log_event("abort")
        return Milter.CONTINUE

    def close(self):
        self.log_event("close")
        return Milter.CONTINUE


if __name__ == "__main__":
    Milter.factory = Filter
    Milter.runmilter("orveltest", "inet:%d@127.0.0.1" % PORT, timeout=60)
