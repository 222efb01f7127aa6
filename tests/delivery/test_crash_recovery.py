"""The agent killed (SIGKILL, as in a power cut) at each step of a claim, a
delivery, a retry and the clean-up; after a restart every recipient has its
message at least once and the spool holds no orphan files.

CRASH_POINTS records, for each step, whether a recipient can get a second
copy: a delivery interrupted after some recipients were served is repeated
from its first recipient (a repeat is allowed, a loss never)."""
import socket

import pytest

from delivery_fixture import (Installation, agent_settings, copies, kick, leftovers,
                              queue_message, spool_files, wait_until)
from dnsmasq import Dnsmasq
from orvel_fixture import free_port

# step name: duplicates still possible after a crash there
CRASH_POINTS = {
    "claim-before-rename": False,        # nothing claimed yet
    "claim-after-rename": False,         # claimed, nothing delivered: queued again
    "fixture-after-transaction": True,   # the first recipient was just delivered
    "deliver-after-remote": True,        # the message is repeated from its start
    "setretry-after-holding": True,      # a deferral under way after a delivery
    "setretry-after-envelope": True,
    "deliver-before-cleanup": True,      # all recipients handled, files not yet gone
    "batch-after-flush": True,           # a batch's mailboxes flushed, its queue files not gone
    "cleanup-after-message": False,      # message gone: the claim is dropped
    "walk-after-message": False,         # a due unit half moved into the queue
    "walk-after-envelope": False,        # moved, its own copy not yet removed
}

RECIPIENTS = ["a@ok.test", "b@slow.test", "c@ok.test"]


def crash_at(inst, program, point, **env):
    """Runs `program` until it kills itself at `point`."""
    svc = inst.start(program, ORVEL_CRASH_POINT=point, **env)
    assert wait_until(lambda: not svc.running(), timeout=30, also=lambda: kick(inst)), \
        "the step %s was never reached:\n%s" % (point, svc.output())
    assert svc.stop() == -9, svc.output()  # killed at the step


def restart_and_check(inst, program, point, wanted, duplicates_allowed, kicks=True, **env):
    """Runs `program` again until every recipient has its message and the
    spool is empty; then no recipient is lost, none has a second copy
    unless the step allows one, and no file is left over."""
    agent_settings(inst, Compulsion=1)
    with inst.start(program, **env) as svc:
        def settled():
            return (all(copies(inst, r) >= 1 for r in wanted)
                    and not spool_files(inst, "incoming") and not spool_files(inst, "holding")
                    and not spool_files(inst, "domains"))
        assert wait_until(settled, timeout=60, also=(lambda: kick(inst)) if kicks else None), (
            "not settled after a crash at %s: %s" % (point, leftovers(inst)))
        assert svc.stop() == 0
    for r in wanted:
        n = copies(inst, r)
        assert n >= 1, "%s lost after a crash at %s" % (r, point)
        if not duplicates_allowed:
            assert n == 1, "%s got %d copies after a crash at %s" % (r, n, point)
    assert leftovers(inst) == [], "orphans after a crash at %s" % point


@pytest.mark.parametrize("point", sorted(CRASH_POINTS))
def test_crash_and_restart(point):
    with Installation() as inst:
        boxes = inst.root / "boxes"
        # First run: one worker (so only the one message in hand can be
        # repeated), b@slow.test deferred with a temporary failure.
        agent_settings(inst, Timeout=1, MaxThread=1)
        senders = []
        for n in (1, 2, 3):
            queue_message(inst, n, "sender%d@origin.test" % n,
                          [r.replace("@", "%d@" % n) for r in RECIPIENTS])
            senders.append("sender%d@origin.test" % n)
        crash_at(inst, "orvlds_fixture", point, ORVEL_FIXTURE_BOXES=boxes,
                 ORVEL_FIXTURE_RESULTS="slow.test=451")

        # Second run: every domain answers; units are tried at every pass.
        # No kicks: a kick pass takes only the receiver's names, the retry
        # units come with the time-out passes (every second).
        wanted = [r.replace("@", "%d@" % n) for n in (1, 2, 3) for r in RECIPIENTS]
        restart_and_check(inst, "orvlds_fixture", point, wanted, CRASH_POINTS[point], kicks=False,
                          ORVEL_FIXTURE_BOXES=boxes)
        assert not any(copies(inst, s) for s in senders), "a report was sent"


# The real SMTP client's steps, against aiosmtpd peers found through
# dnsmasq: killed after an RCPT reply (nothing was delivered yet, or, at the
# third RCPT, the first transaction was), and after the peer took the text.
CLIENT_CRASH_POINTS = {
    "smtp-after-rcpt": False,
    "smtp-after-rcpt@3": True,
    "smtp-after-data": True,
}
CLIENT_RECIPIENTS = ["a@one.test", "b@one.test", "c@two.test"]


@pytest.mark.parametrize("point", sorted(CLIENT_CRASH_POINTS))
@pytest.mark.skipif(not Dnsmasq.usable(), reason="dnsmasq on port 53 needs root")
def test_client_crash_and_restart(point):
    pytest.importorskip("aiosmtpd")
    from smtp_peer import SmtpPeer

    port = free_port()
    for address in ("127.0.0.2", "127.0.0.3"):
        with socket.socket() as s:
            s.bind((address, port))  # the peers' port is free on both
    with Installation() as inst, Dnsmasq() as dns:
        dns.mx_record("one.test", "127.0.0.2", 10)
        dns.mx_record("two.test", "127.0.0.3", 10)
        dns.start()
        boxes = inst.root / "boxes"
        with SmtpPeer("127.0.0.2", port, boxes=boxes), SmtpPeer("127.0.0.3", port, boxes=boxes):
            inst.set_name_servers([dns.address])
            agent_settings(inst, Timeout=1, MaxThread=1, PortNo=port, MXCashLiveTime=0)
            wanted = []
            for n in (1, 2):
                recipients = [r.replace("@", "%d@" % n) for r in CLIENT_RECIPIENTS]
                queue_message(inst, n, "sender%d@origin.test" % n, recipients)
                wanted += recipients
            crash_at(inst, "orvlds", point)
            restart_and_check(inst, "orvlds", point, wanted, CLIENT_CRASH_POINTS[point])


def test_crash_between_a_report_and_its_envelope():
    """Killed after a report's message is written and before its envelope:
    no envelope is ever without its message; after a restart the failed
    message is taken again, the lone report goes and the sender gets the
    report written anew, once."""
    with Installation() as inst:
        boxes = inst.root / "boxes"
        agent_settings(inst, Timeout=1, MaxThread=1, SendRefusalTime=0)
        queue_message(inst, 1, "sender@origin.test", ["a@ok.test", "b@refusing.test"])
        env = dict(ORVEL_FIXTURE_BOXES=boxes, ORVEL_FIXTURE_RESULTS="refusing.test=550",
                   ORVEL_FIXTURE_REPORTS="real")
        crash_at(inst, "orvlds_fixture", "report-after-message", **env)

        queued = spool_files(inst, "incoming")
        assert "B0000000001-E002.MSG" in queued and "B0000000001-E002.RCP" not in queued, queued
        for name in queued:
            if name.upper().endswith((".RCP", ".$CP")):
                assert name[:-4] + ".MSG" in queued, "an envelope without its message: %s" % queued

        # No kicks: the report is taken by the time-out passes.
        restart_and_check(inst, "orvlds_fixture", "report-after-message", ["a@ok.test", "sender@origin.test"],
                          True, kicks=False, **env)
        assert copies(inst, "sender@origin.test") == 1
        [report] = (boxes / "sender@origin.test").iterdir()
        text = report.read_bytes().decode()
        assert "Final-Recipient: rfc822; b@refusing.test\r\n" in text
        assert "Diagnostic-Code: smtp; 550 refused by fixture\r\n" in text
