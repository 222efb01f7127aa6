"""A POP3 installation for the tests: orvlpop3s listening on loopback ports,
an own account database for the domain example.test, mailbox folders
below <root>/mail/ and mailbox fixtures in the delivery agent's formats
(plain message files, and ScrambledText ones as InboxData 1 writes them)."""
import base64
import contextlib
import pathlib

from orvel_fixture import Installation, free_port, make_self_signed_certificate

DOMAIN = "example.test"
SERVICE = "ORVLPOP3S"


def account_line(account, password, full_name="", group="", home=""):
    """One 256-byte line of an account database file."""
    record = "\t".join([account, password, full_name, group, home]).encode()
    return base64.b64encode(record).ljust(254, b" ") + b"\r\n"


def scrambled(data, key=0x5A):
    """The ScrambledText form of bytes: 0xFF, the key, two hex digits of each
    byte XOR the key."""
    return bytes([0xFF, key]) + "".join("%02x" % (b ^ key) for b in data).encode()


class Pop3Installation:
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

    def put_message(self, user, name, data, scramble=False):
        path = self.mailbox(user) / name
        path.write_bytes(scrambled(data) if scramble else data)
        return path

    def set_password_file(self, user, password, scramble=False):
        data = password.encode()
        (self.mailbox(user) / "apop.dat").write_bytes(
            (scrambled(data) if scramble else data) + b"\r\n")

    def messages(self, user):
        return sorted(p.name for p in self.mailbox(user).glob("*.MSG"))

    def trace_text(self):
        folder = self.root / "spool" / "receivepop3"
        return "".join(p.read_text(errors="replace") for p in folder.glob("*.log"))

    def access_log_text(self):
        folder = self.root / "spool" / "pop3log"
        return "".join(p.read_text(errors="replace") for p in folder.glob("*.log"))

    def start(self, **env):
        return self.inst.start("orvlpop3s", ports=[self.port, self.tls_port], **env)


@contextlib.contextmanager
def pop3_installation(accounts=(("taro", "secret"),), service=None, settings=None,
                      parameters=None):
    """An installation with orvlpop3s configured on two loopback ports (the
    second one with implicit TLS); `service`, `settings` and `parameters`
    add or override values of the service key, the shared key and the
    service's Parameters key."""
    with Installation() as inst:
        port, tls_port = free_port(), free_port()
        cert, key = make_self_signed_certificate(inst.root)
        mail_root = inst.root / "mail"
        mail_root.mkdir()
        (inst.root / "spool" / "receivepop3").mkdir(parents=True)
        inst.set_settings("DomainNamesAreLocal", [DOMAIN])
        inst.set_settings("HostName", "localhost")
        inst.set_settings("UserManager", 0)
        inst.set_settings("MailInBoxDir", str(mail_root) + "/%USERNAME%")
        inst.set_service(SERVICE, "ListenMode", 1)
        inst.set_service(SERVICE, "ListenIP", ["127.0.0.1 %d" % port, "127.0.0.1 %d*" % tls_port])
        inst.set_service(SERVICE, "PortNo", port, parameters=True)
        inst.set_service(SERVICE, "Pop3LogEnabled", 1, parameters=True)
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
        yield Pop3Installation(inst, port, tls_port, cert, key)
