"""The mail road under kill -9. The receiver is killed again and again while
32 sessions send mail, and the delivery agent while it works through a long
queue; each is started again through the service manager. Afterwards every
message that got "250" is in its mailbox, no message number went to two
messages, and after the last start no orphan or temporary is left.

The sizes are small enough for CI; ORVEL_KILL_LOOP_SCALE (a factor, e.g. 10)
makes a longer manual run."""
import os
import random
import re
import socket
import threading
import time
import uuid

import pytest

from road import DOMAIN, DemoInstallation, demo_setup, missing_programs

REQUIRED = ("ORVLRS", "ORVLDS", "ORVLPOP3S")
pytestmark = pytest.mark.skipif(bool(missing_programs(*REQUIRED)),
                                reason="service programs not built: %s"
                                % missing_programs(*REQUIRED))

SCALE = max(1, int(os.environ.get("ORVEL_KILL_LOOP_SCALE", "1")))
USERS = ["kl%d" % i for i in range(4)]
ID = re.compile(rb"id <(B\d{10})@")
TOKEN = re.compile(rb"token ([0-9a-f]{32})")


def smtp_send(port, recipient, token):
    """One message over a plain SMTP session. The message number the 354
    reply names when the message got "250", else None."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
        f = sock.makefile("rb")

        def reply():
            while True:
                line = f.readline()
                if len(line) < 4 or line[3:4] != b"-":
                    return line

        def command(text, code):
            sock.sendall(text + b"\r\n")
            line = reply()
            if not line.startswith(code):
                raise ConnectionError(line)
            return line

        if not reply().startswith(b"220"):
            return None
        command(b"EHLO kill-loop.test", b"250")
        command(b"MAIL FROM:<loop@outside.test>", b"250")
        command(b"RCPT TO:<%s@%s>" % (recipient.encode(), DOMAIN.encode()), b"250")
        ready = command(b"DATA", b"354")
        number = re.search(rb"<(B\d{10})", ready).group(1)
        sock.sendall(b"Subject: kill loop\r\n\r\ntoken %s\r\n.\r\n" % token.encode())
        if not reply().startswith(b"250"):
            return None
        return number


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
    demo.orvlsc("start", name)
    if name == "ORVLRS" and not demo_setup.wait_listening([demo.smtp_port]):
        raise RuntimeError("the receiver does not listen again")


def wait_for(condition, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.2)
    return condition()


def test_receiver_killed_under_32_sessions_loses_nothing_and_reuses_no_number():
    with DemoInstallation() as demo:
        demo.quickstart()
        for user in USERS:
            demo.add_account(user, user + "-pw-5T1")
        accepted = {}  # token -> message number named at DATA
        lock = threading.Lock()
        stop = threading.Event()

        def session_loop(index):
            rng = random.Random(index)
            while not stop.is_set():
                token = uuid.uuid4().hex
                try:
                    number = smtp_send(demo.smtp_port, USERS[index % len(USERS)], token)
                except (OSError, ConnectionError, AttributeError):
                    number = None
                    time.sleep(0.05)  # the receiver is down: try again soon
                if number is not None:
                    with lock:
                        accepted[token] = number
                time.sleep(rng.uniform(0.05, 0.15))

        sessions = [threading.Thread(target=session_loop, args=(i,)) for i in range(32)]
        for t in sessions:
            t.start()
        try:
            rng = random.Random(46)
            for _ in range(6 * SCALE):
                time.sleep(rng.uniform(0.5, 1.5))
                demo.kill("ORVLRS")
                start_service(demo, "ORVLRS")
        finally:
            stop.set()
            for t in sessions:
                t.join()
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
        by_number = {}
        for token, number in delivered(demo):
            by_number.setdefault(number, set()).add(token)
        assert all(len(tokens) == 1 for tokens in by_number.values()), \
            {n: t for n, t in by_number.items() if len(t) > 1}
        for token, number in accepted.items():
            assert by_number.get(number) == {token}
        assert wait_for(lambda: leftovers(demo) == [], 60), leftovers(demo)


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
