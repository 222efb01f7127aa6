"""The server under load and at its edges: many clients on one folder get an
answer to every command (a wait is never a refusal), a client that goes
away leaves no work behind, a stopping server finishes the command in hand
and says BYE, NOOP polls the folder only when NOOPPoll says so, and the
CRAM-MD5 challenge's numbers are unsigned."""
import base64
import random
import re
import socket
import threading
import time

import pytest

from imap4_fixture import DOMAIN, Raw, imap4_installation
from test_imap4_folders import drop, login, message

USER = "taro@" + DOMAIN
PASSWORD = "secret"


def client(p):
    r = Raw(p.port, timeout=60)
    r.line()
    assert r.command(b"l LOGIN %s %s\r\n" % (USER.encode(), PASSWORD.encode())).startswith(b"l OK")
    return r


def tagged(reply, tag):
    return reply.rstrip(b"\r\n").rsplit(b"\r\n", 1)[-1]


def test_every_command_of_many_clients_on_one_folder_is_answered():
    with imap4_installation(settings={"POP3IsNotUsed": 1}) as p:
        drop(p, *range(1, 41))
        with p.start():
            failures = []

            def work(n):
                rnd = random.Random(n)
                try:
                    r = client(p)
                    for i in range(15):
                        steps = [b"SELECT INBOX", b"FETCH 1:* (FLAGS)",
                                 b"STORE %d +FLAGS (\\Seen)" % rnd.randint(1, 20),
                                 b"FETCH 1:5 BODY[]", b"UID SEARCH TEXT body",
                                 b"APPEND INBOX {%d}\r\n" % len(message(i)),
                                 b"STORE %d +FLAGS (\\Deleted)" % rnd.randint(1, 30),
                                 b"EXPUNGE", b"STATUS INBOX (MESSAGES UIDNEXT)", b"NOOP"]
                        for k, step in enumerate(steps):
                            tag = b"t%d" % k
                            if step.startswith(b"APPEND"):
                                r.sock.sendall(tag + b" " + step)
                                assert r.line().startswith(b"+ ")
                                reply = r.command(message(i) + b"\r\n", tag)
                            else:
                                reply = r.command(tag + b" " + step + b"\r\n", tag)
                            last = tagged(reply, tag)
                            # A message set beyond a folder emptied by the
                            # others may be refused as BAD; never a NO.
                            if not (last.startswith(tag + b" OK") or last.startswith(tag + b" BAD")):
                                failures.append((n, step, last))
                    r.close()
                except Exception as e:  # noqa: BLE001 - reported below
                    failures.append((n, "exception", repr(e)))

            threads = [threading.Thread(target=work, args=(n,)) for n in range(12)]
            for t in threads:
                t.start()
            for t in threads:
                t.join(timeout=300)
            assert not failures, failures[:5]


def test_a_client_gone_leaves_no_work_behind():
    with imap4_installation() as p:
        mailbox = p.mailbox("taro")
        (mailbox / "INBOX").mkdir()
        for i in range(300):
            for j in range(10):
                (mailbox / ("f%03d" % i) / ("g%d" % j)).mkdir(parents=True)
        with p.start():
            r = client(p)
            r.sock.sendall(b"".join(b'x%d LIST "" "*"\r\n' % i for i in range(200)))
            r.sock.close()
            time.sleep(4)
            # Each command the server took up left its line in the access log.
            taken = p.access_log_text().count(" LIST ")
            assert taken < 20, taken
            # The server answers the next client at once.
            start = time.monotonic()
            r = client(p)
            assert r.command(b"n NOOP\r\n") == b"n OK NOOP completed\r\n"
            assert time.monotonic() - start < 5
            r.close()


def test_a_stopping_server_answers_the_command_in_hand_then_says_bye():
    with imap4_installation(settings={"POP3IsNotUsed": 1}) as p:
        drop(p, 1, 2, 3)
        with p.start() as svc:
            idle = client(p)
            assert idle.command(b"s SELECT INBOX\r\n").endswith(b"s OK [READ-WRITE] SELECT completed\r\n")
            idling = client(p)
            idling.command(b"s SELECT INBOX\r\n")
            assert idling.command(b"i IDLE\r\n", b"+") == b"+ idling\r\n"
            busy = client(p)
            busy.command(b"s SELECT INBOX\r\n")
            heard = []

            def hammer():
                n = 0
                try:
                    while True:
                        tag = b"h%d" % n
                        heard.append(busy.command(tag + b" STORE 1:* FLAGS (\\Seen)\r\n", tag))
                        n += 1
                        if heard[-1].startswith(b"* BYE") or not heard[-1]:
                            break
                except OSError:
                    pass

            t = threading.Thread(target=hammer)
            t.start()
            time.sleep(0.5)
            svc.stop()
            t.join(timeout=30)
            assert idle.line().startswith(b"* BYE ")
            assert idle.closed()
            # Behind the flag changes the idling session was told of.
            line = idling.line()
            while line.startswith(b"* 1 FETCH") or line.startswith(b"* 2 FETCH") or \
                    line.startswith(b"* 3 FETCH"):
                line = idling.line()
            assert line.startswith(b"* BYE "), line
            text = b"".join(heard)
            assert b" NO " not in text, text[-300:]
            assert re.search(rb"\* BYE [^\r]*\r\n$", text), text[-300:]


@pytest.mark.parametrize("poll", [0, 1])
def test_noop_polls_the_folder_only_with_nooppoll(poll):
    with imap4_installation(settings={"POP3IsNotUsed": 1}, service={"NOOPPoll": poll}) as p:
        drop(p, 1)
        with p.start():
            c = login(p)
            c.select("INBOX")
            drop(p, 2)
            heard = c.transcript("noop")
            assert (b"* 2 EXISTS\r\n" in heard) == bool(poll), heard
            # Another session's APPEND reaches the session all the same.
            other = login(p)
            other.append("INBOX", None, None, message(3))
            other.logout()
            heard = c.transcript("noop")
            assert re.search(rb"\* [23] EXISTS\r\n", heard), heard
            c.logout()


def test_the_cram_md5_challenge_shows_unsigned_numbers():
    with imap4_installation() as p:
        p.set_password_file("taro", PASSWORD)
        with p.start():
            for _ in range(3):
                r = Raw(p.port)
                r.line()
                line = r.command(b"a AUTHENTICATE CRAM-MD5\r\n", b"+")
                challenge = base64.b64decode(line[2:].strip())
                assert re.fullmatch(rb"<\d{6}\.\d+@[^>]+>", challenge), challenge
                r.close()
