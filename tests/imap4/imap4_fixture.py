"""An IMAP4 installation for the tests: orvlimap4s listening on loopback
ports (one plain with STARTTLS, one with implicit TLS), an own account
database for the domain example.test and mailbox folders below
<root>/mail/."""
import contextlib
import socket
import ssl

from orvel_fixture import Installation, day_log_text, free_port, make_self_signed_certificate

DOMAIN = "example.test"
SERVICE = "ORVLIMAP4S"


def account_line(account, password, full_name="", group="", home=""):
    """One 256-byte line of an account database file."""
    import base64
    record = "\t".join([account, password, full_name, group, home]).encode()
    return base64.b64encode(record).ljust(254, b" ") + b"\r\n"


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
    with Installation() as inst:
        port, tls_port = free_port(), free_port()
        cert, key = make_self_signed_certificate(inst.root)
        mail_root = inst.root / "mail"
        mail_root.mkdir()
        (inst.root / "spool" / "receiveimap4").mkdir(parents=True)
        inst.set_settings("DomainNamesAreLocal", [DOMAIN])
        inst.set_settings("HostName", "localhost")
        inst.set_settings("UserManager", 0)
        inst.set_settings("MailInBoxDir", str(mail_root) + "/%USERNAME%")
        inst.set_service(SERVICE, "ListenMode", 1)
        inst.set_service(SERVICE, "ListenIP", ["127.0.0.1 %d" % port, "127.0.0.1 %d*" % tls_port])
        inst.set_service(SERVICE, "PortNo", port, parameters=True)
        inst.set_service(SERVICE, "Imap4LogEnabled", 1, parameters=True)
        inst.set_service(SERVICE, "AcceptlogEnabled", 1)
        inst.set_service(SERVICE, "Certificate", str(cert))
        inst.set_service(SERVICE, "Private-Key", str(key))
        for name, value in (settings or {}).items():
            inst.set_settings(name, value)
        for name, value in (service or {}).items():
            inst.set_service(SERVICE, name, value)
        for name, value in (parameters or {}).items():
            inst.set_service(SERVICE, name, value, parameters=True)
        inst.write_settings(services=(SERVICE,))
        db = b"".join(account_line(a, p) for a, p in accounts)
        inst.program_file(DOMAIN + ".idx", db)
        yield Imap4Installation(inst, port, tls_port, cert, key)
