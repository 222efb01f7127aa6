"""An IMAP4 installation for the tests: orvlimap4s listening on loopback
ports (one plain with STARTTLS, one with implicit TLS), an own account
database for the domain example.test and mailbox folders below
<root>/mail/."""
import contextlib

from mail_reader_fixture import (DOMAIN, MailReaderInstallation, RawClient,
                                 mail_reader_installation, tls_context)

SERVICE = "ORVLIMAP4S"


class Raw(RawClient):
    """A plain IMAP client that shows the bytes as they travel."""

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


class Imap4Installation(MailReaderInstallation):
    def __init__(self, inst, port, tls_port, cert, key):
        super().__init__(inst, port, tls_port, cert, key, "orvlimap4s", "receiveimap4", "imap4log")

    def set_password_file(self, user, password):
        (self.mailbox(user) / "apop.dat").write_bytes(password.encode() + b"\r\n")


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
