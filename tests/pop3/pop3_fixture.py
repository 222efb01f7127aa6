"""A POP3 installation for the tests: orvlpop3s listening on loopback ports,
an own account database for the domain example.test, mailbox folders
below <root>/mail/ and mailbox fixtures in the delivery agent's formats
(plain message files, and ScrambledText ones as InboxData 1 writes them)."""
import contextlib

from mail_reader_fixture import DOMAIN, MailReaderInstallation, mail_reader_installation

SERVICE = "ORVLPOP3S"


def scrambled(data, key=0x5A):
    """The ScrambledText form of bytes: 0xFF, the key, two hex digits of each
    byte XOR the key."""
    return bytes([0xFF, key]) + "".join("%02x" % (b ^ key) for b in data).encode()


class Pop3Installation(MailReaderInstallation):
    def __init__(self, inst, port, tls_port, cert, key):
        super().__init__(inst, port, tls_port, cert, key, "orvlpop3s", "receivepop3", "pop3log")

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


@contextlib.contextmanager
def pop3_installation(accounts=(("taro", "secret"),), service=None, settings=None,
                      parameters=None):
    """An installation with orvlpop3s configured on two loopback ports (the
    second one with implicit TLS); `service`, `settings` and `parameters`
    add or override values of the service key, the shared key and the
    service's Parameters key."""
    with mail_reader_installation(SERVICE, "Pop3LogEnabled", "receivepop3", accounts, service,
                                  settings, parameters) as (inst, port, tls_port, cert, key):
        yield Pop3Installation(inst, port, tls_port, cert, key)
