"""An IMAP4 installation for the tests: orvlimap4s listening on loopback
ports (one plain with STARTTLS, one with implicit TLS), an own account
database for the domain example.test and mailbox folders below
<root>/mail/."""
import contextlib
import socket
import ssl

from mail_reader_fixture import DOMAIN, mail_reader_installation
from orvel_fixture import day_log_text

SERVICE = "ORVLIMAP4S"


def tls_context():
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return context


class Raw:
    """A plain IMAP client that shows the bytes as they travel."""

    def __init__(self, port, timeout=20, tls=False):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        if tls:
            self.sock = tls_context().wrap_socket(self.sock)
        self.buffer = b""

    def line(self):
        while b"\r\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                rest, self.buffer = self.buffer, b""
                return rest
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\r\n", 1)
        return line + b"\r\n"

    def until_tagged(self, tag):
        """Every line up to and including the one that begins with `tag`."""
        text = b""
        while True:
            line = self.line()
            text += line
            if not line or line.startswith(tag + b" "):
                return text

    def command(self, text, tag=None):
        """Sends `text`; the lines up to the tagged reply of `tag` (the
        text's first word when not given)."""
        self.sock.sendall(text)
        return self.until_tagged(tag or text.split(b" ", 1)[0])

    def starttls(self):
        self.sock = tls_context().wrap_socket(self.sock)

    def closed(self):
        try:
            return self.sock.recv(1) == b""
        except (ConnectionResetError, socket.timeout):
            return True

    def close(self):
        self.sock.close()


class Imap4Installation:
    def __init__(self, inst, port, tls_port, cert, key):
        self.inst = inst
        self.port = port
        self.tls_port = tls_port
        self.cert = cert
        self.key = key
        self.mail_root = inst.root / "mail"

    @property
    def root(self):
        return self.inst.root

    def mailbox(self, user):
        folder = self.mail_root / user.lower()
        folder.mkdir(parents=True, exist_ok=True)
        return folder

    def set_password_file(self, user, password):
        (self.mailbox(user) / "apop.dat").write_bytes(password.encode() + b"\r\n")

    def trace_text(self):
        return day_log_text(self.root / "spool" / "receiveimap4")

    def access_log_text(self):
        return day_log_text(self.root / "spool" / "imap4log")

    def start(self, **env):
        return self.inst.start("orvlimap4s", ports=[self.port, self.tls_port], **env)


@contextlib.contextmanager
def imap4_installation(accounts=(("taro", "secret"),), service=None, settings=None,
                       parameters=None):
    """An installation with orvlimap4s configured on two loopback ports (the
    second one with implicit TLS); `service`, `settings` and `parameters`
    add or override values of the service key, the shared key and the
    service's Parameters key."""
    with mail_reader_installation(SERVICE, "Imap4LogEnabled", "receiveimap4", accounts, service,
                                  settings, parameters) as (inst, port, tls_port, cert, key):
        yield Imap4Installation(inst, port, tls_port, cert, key)
