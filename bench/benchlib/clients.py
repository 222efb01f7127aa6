"""The client side of the benchmarks: the load of messages, and SMTP,
POP3 and IMAP sessions held or timed over plain sockets.
"""
import smtplib
import socket
import threading
import time


def wait_port(port, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("nothing listens on port %d" % port)


def message_text(index, size):
    head = ("From: load@bench.test\r\nTo: bench\r\nSubject: bench %d\r\n"
            "Message-ID: <bench-%d@bench.test>\r\n\r\n" % (index, index))
    line = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\r\n"
    body = (line * (size // len(line) + 1))[: max(0, size - len(head))]
    return (head + body).encode()


def smtp_load(server, recipient, count, sessions, body, sender="load@bench.test"):
    """Sends `count` messages over `sessions` parallel sessions to `server`
    (host, port); returns the seconds until the last 250 and the number
    refused."""
    lock = threading.Lock()
    state = {"next": 0, "failed": 0}

    def worker():
        client = None
        while True:
            with lock:
                index = state["next"]
                if index >= count:
                    break
                state["next"] += 1
            try:
                if client is None:
                    client = smtplib.SMTP(*server, timeout=60)
                    client.ehlo("bench.test")
                client.sendmail(sender, [recipient], body)
            except (smtplib.SMTPException, OSError):
                with lock:
                    state["failed"] += 1
                try:
                    if client is not None:
                        client.close()
                except OSError:
                    pass
                client = None
        if client is not None:
            try:
                client.quit()
            except (smtplib.SMTPException, OSError):
                client.close()

    threads = [threading.Thread(target=worker) for _ in range(sessions)]
    start = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return time.monotonic() - start, state["failed"]


def fill_mailbox(inst, count, size):
    """A mailbox of `count` messages, written as the delivery agent leaves
    them (one "*.MSG" file each), without going through SMTP."""
    inst.empty_mailbox()
    for i in range(count):
        (inst.mailbox / ("B%010d.MSG" % (i + 1))).write_bytes(message_text(i, size))


def imap_login_select(inst):
    """Seconds for one login + SELECT INBOX over a fresh connection, and the
    EXISTS count SELECT reported."""
    start = time.monotonic()
    s = socket.create_connection(inst.imap, timeout=300)
    try:
        read_line(s)
        s.sendall(b"a LOGIN %s %s\r\n" % (inst.address.encode(), inst.password.encode()))
        until_tagged(s, b"a")
        s.sendall(b"b SELECT INBOX\r\n")
        reply = until_tagged(s, b"b")
        seconds = time.monotonic() - start
        s.sendall(b"c LOGOUT\r\n")
    finally:
        s.close()
    exists = next((int(l.split()[1]) for l in reply.split(b"\r\n") if l.endswith(b" EXISTS")), -1)
    return seconds, exists


def bench_imap_append(inst, count, size):
    """Seconds for `count` APPENDs of `size`-byte messages to INBOX over one
    connection (each literal sent once the server asks for it)."""
    inst.empty_mailbox()
    (inst.mailbox / "INBOX").mkdir(exist_ok=True)
    texts = [message_text(i, size) for i in range(count)]
    s = socket.create_connection(inst.imap, timeout=300)
    try:
        read_line(s)
        s.sendall(b"a LOGIN %s %s\r\n" % (inst.address.encode(), inst.password.encode()))
        until_tagged(s, b"a")
        start = time.monotonic()
        for i, text in enumerate(texts):
            tag = b"p%d" % i
            s.sendall(b"%s APPEND INBOX {%d}\r\n" % (tag, len(text)))
            if not read_line(s).startswith(b"+"):
                raise RuntimeError("APPEND %d was refused" % i)
            s.sendall(text + b"\r\n")
            if b" OK " not in until_tagged(s, tag):
                raise RuntimeError("APPEND %d failed" % i)
        seconds = time.monotonic() - start
        s.sendall(b"z LOGOUT\r\n")
    finally:
        s.close()
    inst.empty_mailbox()
    return seconds


def until_tagged(s, tag):
    """The lines up to and including the one tagged `tag`. Each line is
    looked at once, so a reply of many megabytes costs the client no more
    than reading it."""
    data = bytearray()
    looked = 0  # the start of the first line not yet looked at
    while True:
        last = data.rfind(b"\r\n")
        if last >= looked:
            if any(line.startswith(tag + b" ") for line in data[looked:last].split(b"\r\n")):
                return bytes(data)
            looked = last + 2
        chunk = s.recv(65536)
        if not chunk:
            return bytes(data)
        data += chunk


def read_line(s):
    data = b""
    while not data.endswith(b"\n"):
        chunk = s.recv(512)
        if not chunk:
            break
        data += chunk
    return data


def open_sessions(address, count, greeting, login=None, after_login=None, idle=None):
    """`count` greeted sessions, each sending `login` first and awaiting its
    "<tag> OK", when given, then `after_login` and its tagged reply, then
    `idle` and its continuation "+"; the caller closes them."""
    socks = []
    try:
        for _ in range(count):
            s = socket.create_connection(address, timeout=30)
            socks.append(s)
        for s in socks:
            data = read_line(s)
            if not data.startswith(greeting):
                raise RuntimeError("unexpected greeting %r" % data[:80])
            if login is not None:
                s.sendall(login)
                data = read_line(s)
                if not data.startswith(login.split(b" ", 1)[0] + b" OK"):
                    raise RuntimeError("login refused: %r" % data[:80])
            if after_login is not None:
                s.sendall(after_login)
                data = until_tagged(s, after_login.split(b" ", 1)[0])
                if b"\r\n" + after_login.split(b" ", 1)[0] + b" OK" not in b"\r\n" + data:
                    raise RuntimeError("refused: %r" % data[-80:])
            if idle is not None:
                s.sendall(idle)
                if not read_line(s).startswith(b"+"):
                    raise RuntimeError("IDLE refused")
    except BaseException:
        for s in socks:
            s.close()
        raise
    return socks


def read_then_close(socks, pause, read):
    """`read()` after `pause` seconds with `socks` open; then they close."""
    try:
        time.sleep(pause)
        return read()
    finally:
        for s in socks:
            s.close()
