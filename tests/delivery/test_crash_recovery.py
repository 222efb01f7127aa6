"""The agent killed (SIGKILL, as in a power cut) at each step of a claim, a
delivery, a retry and the clean-up; after a restart every recipient has its
message at least once and the spool holds no orphan files.

CRASH_POINTS records, for each step, whether a recipient can get a second
copy: a delivery interrupted after some recipients were served is repeated
from its first recipient (a repeat is allowed, a loss never)."""
import pytest

from delivery_fixture import (Installation, agent_settings, copies, kick, leftovers,
                              queue_message, spool_files, wait_until)

# step name: duplicates still possible after a crash there
CRASH_POINTS = {
    "claim-before-rename": False,        # nothing claimed yet
    "claim-after-rename": False,         # claimed, nothing delivered: queued again
    "fixture-after-transaction": True,   # the first recipient was just delivered
    "deliver-after-remote": True,        # the message is repeated from its start
    "setretry-after-holding": True,      # a deferral under way after a delivery
    "setretry-after-envelope": True,
    "deliver-before-cleanup": True,      # all recipients handled, files not yet gone
    "cleanup-after-message": False,      # message gone: the claim is dropped
    "walk-after-message": False,         # a due unit half moved into the queue
    "walk-after-envelope": False,        # moved, its own copy not yet removed
}

RECIPIENTS = ["a@ok.test", "b@slow.test", "c@ok.test"]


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
        svc = inst.start("orvlds_fixture", ORVEL_CRASH_POINT=point,
                         ORVEL_FIXTURE_BOXES=boxes, ORVEL_FIXTURE_RESULTS="slow.test=451")
        assert wait_until(lambda: not svc.running(), timeout=30, also=lambda: kick(inst)), \
            "the step %s was never reached:\n%s" % (point, svc.output())
        svc.stop()

        # Second run: every domain answers; units are tried at every pass.
        agent_settings(inst, Compulsion=1)
        wanted = [r.replace("@", "%d@" % n) for n in (1, 2, 3) for r in RECIPIENTS]
        with inst.start("orvlds_fixture", ORVEL_FIXTURE_BOXES=boxes) as svc:
            def settled():
                return (all(copies(inst, r) >= 1 for r in wanted)
                        and not spool_files(inst, "incoming") and not spool_files(inst, "holding")
                        and not spool_files(inst, "domains"))
            # No kicks here: a kick pass takes only the receiver's names,
            # the retry units come with the time-out passes (every second).
            assert wait_until(settled, timeout=60), (
                "not settled after a crash at %s: %s" % (point, leftovers(inst)))
            assert svc.stop() == 0

        for r in wanted:
            n = copies(inst, r)
            assert n >= 1, "%s lost after a crash at %s" % (r, point)
            if not CRASH_POINTS[point]:
                assert n == 1, "%s got %d copies after a crash at %s" % (r, n, point)
        assert leftovers(inst) == [], "orphans after a crash at %s" % point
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
def test_client_crash_and_restart(point):
    import socket
    import sys
    from delivery_fixture import orvel_fixture
    sys.path.insert(0, str(orvel_fixture.pathlib.Path(__file__).resolve().parents[1] / "pylib"))
    from dnsmasq import Dnsmasq
    if not Dnsmasq.usable():
        pytest.skip("dnsmasq on port 53 needs root")
    pytest.importorskip("aiosmtpd")
    from smtp_peer import SmtpPeer

    port = orvel_fixture.free_port()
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
            svc = inst.start("orvlds", ORVEL_CRASH_POINT=point)
            assert wait_until(lambda: not svc.running(), timeout=30, also=lambda: kick(inst)), \
                "the step %s was never reached:\n%s" % (point, svc.output())
            assert svc.stop() == -9, svc.output()  # killed at the step

            agent_settings(inst, Compulsion=1)
            with inst.start("orvlds") as svc:
                def settled():
                    return (all(copies(inst, r) >= 1 for r in wanted)
                            and not spool_files(inst, "incoming") and not spool_files(inst, "holding")
                            and not spool_files(inst, "domains"))
                assert wait_until(settled, timeout=60, also=lambda: kick(inst)), (
                    "not settled after a crash at %s: %s" % (point, leftovers(inst)))
                assert svc.stop() == 0
            for r in wanted:
                n = copies(inst, r)
                assert n >= 1, "%s lost after a crash at %s" % (r, point)
                if not CLIENT_CRASH_POINTS[point]:
                    assert n == 1, "%s got %d copies after a crash at %s" % (r, n, point)
            assert leftovers(inst) == [], "orphans after a crash at %s" % point
