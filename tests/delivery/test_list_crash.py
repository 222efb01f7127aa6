"""orvlds killed (SIGKILL) at each step of a list distribution and of a list
command mail; after a restart every member has the list copy at least once,
the command mail is answered, and the spool holds no orphan files.

LIST_CRASH_POINTS records whether a member may get a second copy after a
crash at that step: once a piece is published it can be delivered before
the crash, and the message is then distributed again (a repeat is
allowed, a loss never)."""
import pytest

from delivery_fixture import Installation, leftovers, wait_until
from test_crash_recovery import crash_at
from test_local_delivery import DOMAIN, account_line, mailbox, prepare, queue

MEMBERS = ["u1", "u2", "u3", "u4", "u5"]
LIST_KEY = "SOFTWARE\\TRALM\\ZEB\\Lists\\news@" + DOMAIN

LIST_CRASH_POINTS = {
    "list-after-envelopes": False,      # nothing published
    "list-after-copy": False,
    "list-after-ready": False,          # the set is complete, none of it out
    "list-after-piece-message": False,  # a piece's message out, not its envelope
    "list-after-piece": True,           # piece 1 is out and may be delivered
    "list-after-piece@2": True,
}


def list_installation(inst):
    prepare(inst, MaxThread=1)
    inst.set_value(LIST_KEY, "WhoCanSend", 2)
    inst.set_value(LIST_KEY, "MaxDivide", 2)
    for m in MEMBERS:
        inst.add_key(LIST_KEY + "\\Members\\%s@%s" % (m, DOMAIN))
    inst.write_settings(services=("ORVLDS",))
    inst.program_file(DOMAIN + ".idx", "".join(account_line(a) for a in MEMBERS + ["friend"]))
    for user in MEMBERS + ["friend"]:
        mailbox(inst, user).mkdir(parents=True)


def copies(inst, user):
    return [p for p in mailbox(inst, user).iterdir() if p.suffix.upper() == ".MSG"]


def spool_settled(inst):
    return all(not any(p.is_file() for p in (inst.spool / f).rglob("*") if p.name != "$LockFile")
               for f in ("incoming", "lists") if (inst.spool / f).is_dir())


@pytest.mark.parametrize("point", sorted(LIST_CRASH_POINTS))
def test_list_distribution_killed_and_restarted(point):
    with Installation() as inst:
        list_installation(inst)
        queue(inst, 1, "friend@" + DOMAIN, ["news@" + DOMAIN])
        crash_at(inst, "orvlds", point)
        with inst.start("orvlds") as svc:
            def settled():
                return all(copies(inst, m) for m in MEMBERS) and spool_settled(inst)
            # No kicks: pieces are taken by the time-out passes.
            assert wait_until(settled, timeout=60), \
                "not settled after a crash at %s: %s\n%s" % (point, leftovers(inst), svc.output())
            assert svc.stop() == 0
        for m in MEMBERS:
            got = copies(inst, m)
            assert got, "%s lost after a crash at %s" % (m, point)
            if not LIST_CRASH_POINTS[point]:
                assert len(got) == 1, "%s got %d copies after a crash at %s" % (m, len(got), point)
            text = got[0].read_bytes()
            assert b"\r\nX-Unsub: To leave, send text 'LEAVE' to <news-request@%s>\r\n" % DOMAIN.encode() in text
        assert not copies(inst, "friend"), "the sender was told of a failure"
        assert [f for f in leftovers(inst) if not f.endswith("$LockFile")
                and not (inst.spool / f).is_dir()] == []


def test_command_mail_killed_after_its_commands_is_answered_after_a_restart():
    with Installation() as inst:
        list_installation(inst)
        (inst.spool / "incoming").mkdir(parents=True, exist_ok=True)
        queue(inst, 1, "friend@" + DOMAIN, ["news-request@" + DOMAIN],
              "From: friend@%s\r\nSubject: join\r\n\r\nJOIN\r\nHELP\r\n" % DOMAIN)
        crash_at(inst, "orvlds", "list-command-after-commands")
        with inst.start("orvlds") as svc:
            assert wait_until(lambda: copies(inst, "friend") and spool_settled(inst), timeout=60), \
                svc.output()
            assert svc.stop() == 0
        [journal] = copies(inst, "friend")
        text = journal.read_bytes().decode()
        assert "Subject: Journal\r\n" in text
        # The JOIN ran before the crash; run again, it finds the member.
        assert "'friend@%s' is already a member of the news@%s mailing list.\r\n" % (DOMAIN, DOMAIN) in text
        assert "This mailing list processor understands the following commands:" in text
