"""The mail road under kill -9. The receiver is killed again and again while
32 sessions send mail, the delivery agent while it works through a long
queue, both in turn while 20 sessions send without a pause, and the IMAP4
server while 32 sessions read, flag and append; each is started again
through the service manager, which a pid file left by the killed process
must never stop. Afterwards every message that got "250" is in its mailbox
(exactly once where only the receiver was killed), no message number went to
two messages, every append that got "OK" is in INBOX, no UID names two
messages, and after the last start no orphan or temporary is left.

The sizes are small enough for CI; ORVEL_KILL_LOOP_SCALE (a factor) makes a
longer manual run: 5 gives 2,000 queued messages and 30 kills each."""
import imaplib
import os
import random
import re
import threading
import time
import uuid

import pytest

from road import DOMAIN, DemoInstallation, SmtpLoad, demo_setup, missing_programs, numbers_shared, wait_for

REQUIRED = ("ORVLRS", "ORVLDS", "ORVLPOP3S", "ORVLIMAP4S")
pytestmark = pytest.mark.skipif(bool(missing_programs(*REQUIRED)),
                                reason="service programs not built: %s"
                                % missing_programs(*REQUIRED))

SCALE = max(1, int(os.environ.get("ORVEL_KILL_LOOP_SCALE", "1")))
USERS = ["kl%d" % i for i in range(4)]
ID = re.compile(rb"id <(B\d{10})@")
TOKEN = re.compile(rb"token ([0-9a-f]{32})")


def delivered(demo):
    """(token, message number) of every copy in the test's mailboxes."""
    copies = []
    for user in USERS:
        for path in demo.mailbox_files(user):
            data = path.read_bytes()
            token, number = TOKEN.search(data), ID.search(data)
            copies.append((token.group(1).decode() if token else None,
                           number.group(1) if number else None))
    return copies


def leftovers(demo):
    """Files of the queue and the receiver's temp folder that must not
    outlive a settled spool."""
    found = [("incoming", p.name) for p in (demo.spool / "incoming").iterdir()]
    found += [("temp", p.name) for p in (demo.spool / "temp").iterdir()]
    return found


def queue_settled(demo):
    """No envelope waits in the queue and none is being delivered."""
    return not any(p.suffix.lower() in (".rcp", ".$cp") for p in (demo.spool / "incoming").iterdir())


def start_service(demo, name):
    """Starts a service that was just killed: its pid file is still there
    and names a process that is gone (or by now another program)."""
    demo.orvlsc("start", name)
    ports = {"ORVLRS": [demo.smtp_port], "ORVLIMAP4S": [demo.imap_port]}.get(name, [])
    if not demo_setup.wait_listening(ports):
        raise RuntimeError("%s does not listen again" % name)


def test_receiver_killed_under_32_sessions_loses_nothing_and_reuses_no_number():
    with DemoInstallation() as demo:
        demo.quickstart()
        for user in USERS:
            demo.add_account(user, user + "-pw-5T1")
        with SmtpLoad([("127.0.0.1", demo.smtp_port)], ["%s@%s" % (u, DOMAIN) for u in USERS]) as load:
            rng = random.Random(46)
            for _ in range(6 * SCALE):
                time.sleep(rng.uniform(0.5, 1.5))
                demo.kill("ORVLRS")
                start_service(demo, "ORVLRS")
        accepted = load.accepted  # token -> message number named at DATA
        # The last start has run its recovery; a stop and start more must
        # find nothing left to recover either.
        demo.orvlsc("stop", "ORVLRS")
        start_service(demo, "ORVLRS")

        assert len(accepted) > 100, "too little mail got through to judge"
        numbers = list(accepted.values())
        assert len(set(numbers)) == len(numbers), "a message number was handed out twice"

        assert wait_for(lambda: queue_settled(demo), 180)
        assert wait_for(lambda: set(accepted) <= {t for t, _ in delivered(demo)}, 120), \
            "%d messages that got 250 were never delivered" % len(
                set(accepted) - {t for t, _ in delivered(demo)})
        # Every delivered copy carries the number its message was given, and
        # no number stands for two messages.
        assert not numbers_shared(accepted, delivered(demo))
        # Only the receiver was killed: no recovery of the delivery agent
        # ran, so no accepted message may come twice either.
        assert not copies_twice(accepted, delivered(demo))
        assert wait_for(lambda: leftovers(demo) == [], 60), leftovers(demo)
        print("receiver kill loop: %d kills, %d messages accepted and delivered"
              % (6 * SCALE, len(accepted)))


def copies_twice(accepted, copies):
    """The accepted tokens delivered more than once."""
    seen = {}
    for token, _ in copies:
        seen[token] = seen.get(token, 0) + 1
    return sorted(t for t in accepted if seen.get(t, 0) > 1)


def test_receiver_and_delivery_agent_killed_in_turn_while_20_sessions_send():
    """The whole road under kill -9: the receiver and the delivery agent are
    killed in turn at random moments while 20 sessions send one
    message after another without a pause, and started again. Every message
    that got 250 is delivered; it may be delivered twice only where a
    recovery of the delivery agent did a step again (a copy made before the
    kill whose queue pair was not yet removed), never lost. After the last
    start nothing is left in the queue or the temp folder."""
    with DemoInstallation() as demo:
        demo.quickstart()
        for user in USERS:
            demo.add_account(user, user + "-pw-5T1")
        rng = random.Random(5720)
        kills = {"ORVLRS": 0, "ORVLDS": 0}
        with SmtpLoad([("127.0.0.1", demo.smtp_port)], ["%s@%s" % (u, DOMAIN) for u in USERS],
                      sessions=20, pause=(0.0, 0.01)) as load:
            for i in range(8 * SCALE):
                time.sleep(rng.uniform(0.3, 1.2))
                name = ("ORVLRS", "ORVLDS")[i % 2]
                demo.kill(name)
                kills[name] += 1
                start_service(demo, name)
        accepted = load.accepted
        assert len(accepted) > 100, "too little mail got through to judge"
        assert kills["ORVLRS"] and kills["ORVLDS"], kills

        assert wait_for(lambda: queue_settled(demo), 180)
        assert wait_for(lambda: set(accepted) <= {t for t, _ in delivered(demo)}, 120), \
            "%d messages that got 250 were never delivered after %s kills" % (
                len(set(accepted) - {t for t, _ in delivered(demo)}), kills)
        assert not numbers_shared(accepted, delivered(demo))
        assert wait_for(lambda: leftovers(demo) == [], 60), leftovers(demo)
        print("kill loop of both services: kills %s, %d messages accepted, %d delivered twice"
              % (kills, len(accepted), len(copies_twice(accepted, delivered(demo)))))


def queue_direct(demo, count):
    """`count` messages placed in the queue as the receiver hands them over
    (message first, then envelope), for the test's accounts."""
    incoming = demo.spool / "incoming"
    tokens = {}
    for n in range(1, count + 1):
        name = "B%010d" % (900000 + n)
        token = uuid.uuid4().hex
        user = USERS[n % len(USERS)]
        (incoming / (name + ".MSG")).write_bytes(
            b"Received: from q.test by demo.test\r\n\tid <%s@demo.test>;\r\n"
            b"Subject: queued\r\n\r\ntoken %s\r\n.\r\n" % (name.encode(), token.encode()))
        (incoming / (name + ".RCP")).write_bytes(
            ("Message-ID: <%s@demo.test>\r\nReturn-path: q@outside.test\r\n"
             "Recipient: %s@%s\r\n" % (name, user, DOMAIN)).encode())
        tokens[token] = name.encode()
    return tokens


def test_delivery_agent_killed_every_second_still_delivers_the_whole_queue():
    with DemoInstallation() as demo:
        demo.quickstart()
        for user in USERS:
            demo.add_account(user, user + "-pw-5T1")
        demo.orvlsc("stop", "ORVLDS")
        tokens = queue_direct(demo, 400 * SCALE)
        rng = random.Random(4601)
        kills = 0
        # Killed every second or so until the queue is through; each start
        # must get on with delivering, not spend its second on recovery.
        while not queue_settled(demo) and kills < 200 * SCALE:
            start_service(demo, "ORVLDS")
            time.sleep(rng.uniform(0.5, 1.5))
            demo.kill("ORVLDS")
            kills += 1
        start_service(demo, "ORVLDS")
        assert wait_for(lambda: queue_settled(demo), 180)
        assert wait_for(lambda: set(tokens) <= {t for t, _ in delivered(demo)}, 120), \
            "%d queued messages were never delivered after %d kills" % (
                len(set(tokens) - {t for t, _ in delivered(demo)}), kills)
        for token, number in delivered(demo):
            assert tokens.get(token) == number
        assert wait_for(lambda: leftovers(demo) == [], 60), leftovers(demo)
        for folder in ("holding", "domains", "lists"):
            path = demo.spool / folder
            assert not path.is_dir() or not any(path.iterdir()), folder
        copies = delivered(demo)
        print("delivery kill loop: %d kills, %d queued, %d copies delivered"
              % (kills, len(tokens), len(copies)))


def password(user):
    return user + "-pw-5T1"


def imap_session_loop(demo, index, appended, guard, stop):
    """Logs in, reads the flags of the newest messages, flags one and
    appends one, again and again; an append that got OK is recorded."""
    rng = random.Random(index)
    user = USERS[index % len(USERS)]
    while not stop.is_set():
        token = uuid.uuid4().hex
        try:
            c = imaplib.IMAP4("127.0.0.1", demo.imap_port, timeout=20)
            c.login("%s@%s" % (user, DOMAIN), password(user))
            typ, data = c.select("INBOX")
            exists = int(data[0]) if typ == "OK" else 0
            if exists:
                low = max(1, exists - 20)
                c.fetch("%d:%d" % (low, exists), "(UID FLAGS)")
                c.store(str(rng.randint(low, exists)), "+FLAGS", "(\\Seen)")
            typ, _ = c.append("INBOX", None, None,
                              b"Subject: appended\r\n\r\ntoken %s\r\n" % token.encode())
            if typ == "OK":
                with guard:
                    appended[token] = user
            c.logout()
        except (OSError, imaplib.IMAP4.error, EOFError, ValueError):
            time.sleep(0.05)  # the server is down: try again soon
        time.sleep(rng.uniform(0.02, 0.1))


def inbox_tokens(demo, user):
    """[(uid, token)] of every message in the user's INBOX, read by a fresh
    session."""
    c = imaplib.IMAP4("127.0.0.1", demo.imap_port, timeout=120)
    c.login("%s@%s" % (user, DOMAIN), password(user))
    typ, data = c.select("INBOX")
    assert typ == "OK", data
    found = []
    if int(data[0]):
        typ, data = c.uid("FETCH", "1:*", "(UID BODY.PEEK[TEXT])")
        assert typ == "OK", data
        for item in data:
            if isinstance(item, tuple):
                uid = int(re.search(rb"UID (\d+)", item[0]).group(1))
                token = TOKEN.search(item[1])
                found.append((uid, token.group(1).decode() if token else None))
    c.logout()
    return found


def test_imap_server_killed_under_32_sessions_keeps_every_message_and_uid():
    with DemoInstallation() as demo:
        demo.quickstart()
        for user in USERS:
            demo.add_account(user, password(user))
        queued = queue_direct(demo, 400 * SCALE)
        demo.orvlsc("stop", "ORVLDS")
        start_service(demo, "ORVLDS")  # a pass at once
        assert wait_for(lambda: queue_settled(demo), 300)
        owner = {}
        for token in queued:
            owner[token] = None
        for user in USERS:
            for path in demo.mailbox_files(user):
                token = TOKEN.search(path.read_bytes())
                if token:
                    owner[token.group(1).decode()] = user
        assert None not in owner.values(), "the queue was not delivered"

        appended = {}
        guard = threading.Lock()
        stop = threading.Event()
        sessions = [threading.Thread(target=imap_session_loop, args=(demo, i, appended, guard, stop))
                    for i in range(32)]
        for t in sessions:
            t.start()
        kills = 0
        try:
            rng = random.Random(5902)
            for _ in range(6 * SCALE):
                time.sleep(rng.uniform(0.5, 1.5))
                demo.kill("ORVLIMAP4S")
                start_service(demo, "ORVLIMAP4S")
                kills += 1
        finally:
            stop.set()
            for t in sessions:
                t.join()
        assert len(appended) > 50, "too few appends got through to judge"

        # A copy twice is allowed (a step cut by the kill is done again), a
        # loss is not; the duplicates are counted for the record.
        duplicates = {"delivered": 0, "appended": 0}
        for user in USERS:
            found = inbox_tokens(demo, user)
            uids = [uid for uid, _ in found]
            assert len(set(uids)) == len(uids), "%s: a UID names two messages" % user
            tokens = [t for _, t in found]
            want = [t for t, u in owner.items() if u == user] + [t for t, u in appended.items() if u == user]
            missing = set(want) - set(tokens)
            assert not missing, "%s: %d messages lost after %d kills" % (user, len(missing), kills)
            for token in set(tokens):
                extra = tokens.count(token) - 1
                duplicates["appended" if token in appended else "delivered"] += extra
            inbox = demo.mailbox(user) / "INBOX"
            left = [p.name for p in inbox.iterdir() if p.name.startswith(".~tmp-")]
            assert not left, left
        print("imap kill loop: %d kills, %d queued, %d appends, duplicate copies: %s"
              % (kills, len(queued), len(appended), duplicates))
