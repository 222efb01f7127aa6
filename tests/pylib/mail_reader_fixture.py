"""The installation a mail reader's tests share (orvlpop3s, orvlimap4s):
the program configured on two loopback ports (the second one with implicit
TLS), a self-signed certificate, an own account database for the domain
example.test and mailbox folders below <root>/mail/."""
import base64
import contextlib
import os
import socket
import ssl
import subprocess

from orvel_fixture import Installation, day_log_text, free_port, make_self_signed_certificate

DOMAIN = "example.test"


def account_line(account, password, full_name="", group="", home=""):
    """One 256-byte line of an account database file."""
    record = "\t".join([account, password, full_name, group, home]).encode()
    return base64.b64encode(record).ljust(254, b" ") + b"\r\n"


def tls_context():
    """A client context that takes the installation's self-signed
    certificate."""
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return context


class RawClient:
    """A plain client that shows the bytes as they travel."""

    def __init__(self, port, timeout=20, tls=False):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        if tls:
            self.sock = tls_context().wrap_socket(self.sock)
        self.buffer = b""

    def line(self):
        """The next line with its CR LF (what is left when the server
        closes)."""
        while b"\r\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                rest, self.buffer = self.buffer, b""
                return rest
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\r\n", 1)
        return line + b"\r\n"

    def closed(self):
        try:
            return self.sock.recv(1) == b""
        except (ConnectionResetError, socket.timeout):
            return True

    def close(self):
        self.sock.close()


class MailReaderInstallation:
    """The installation mail_reader_installation made, with the program's
    start and its two logs."""

    def __init__(self, inst, port, tls_port, cert, key, program, trace_folder, access_log_folder):
        self.inst = inst
        self.port = port
        self.tls_port = tls_port
        self.cert = cert
        self.key = key
        self.mail_root = inst.root / "mail"
        self.program = program
        self.trace_folder = trace_folder
        self.access_log_folder = access_log_folder

    @property
    def root(self):
        return self.inst.root

    def mailbox(self, user):
        folder = self.mail_root / user.lower()
        folder.mkdir(parents=True, exist_ok=True)
        return folder

    def trace_text(self):
        return day_log_text(self.root / "spool" / self.trace_folder)

    def access_log_text(self):
        return day_log_text(self.root / "spool" / self.access_log_folder)

    def start(self, **env):
        return self.inst.start(self.program, ports=[self.port, self.tls_port], **env)


@contextlib.contextmanager
def mail_reader_installation(service_name, access_log_switch, trace_folder, accounts,
                             service=None, settings=None, parameters=None):
    """Yields (installation, port, tls port, certificate, key). The access
    log (the Parameters value `access_log_switch`) and the connection trace
    (into `trace_folder` of the spool) are on; `service`, `settings` and
    `parameters` add or override values of the service key, the shared key
    and the service's Parameters key."""
    with Installation() as inst:
        port, tls_port = free_port(), free_port()
        cert, key = make_self_signed_certificate(inst.root)
        mail_root = inst.root / "mail"
        mail_root.mkdir()
        (inst.root / "spool" / trace_folder).mkdir(parents=True)
        inst.set_settings("DomainNamesAreLocal", [DOMAIN])
        inst.set_settings("HostName", "localhost")
        inst.set_settings("UserManager", 0)
        inst.set_settings("MailInBoxDir", str(mail_root) + "/%USERNAME%")
        inst.set_service(service_name, "ListenMode", 1)
        inst.set_service(service_name, "ListenIP",
                         ["127.0.0.1 %d" % port, "127.0.0.1 %d*" % tls_port])
        inst.set_service(service_name, "PortNo", port, parameters=True)
        inst.set_service(service_name, access_log_switch, 1, parameters=True)
        inst.set_service(service_name, "AcceptlogEnabled", 1)
        inst.set_service(service_name, "Certificate", str(cert))
        inst.set_service(service_name, "Private-Key", str(key))
        for name, value in (settings or {}).items():
            inst.set_settings(name, value)
        for name, value in (service or {}).items():
            inst.set_service(service_name, name, value)
        for name, value in (parameters or {}).items():
            inst.set_service(service_name, name, value, parameters=True)
        inst.write_settings(services=(service_name,))
        inst.program_file(DOMAIN + ".idx", b"".join(account_line(a, p) for a, p in accounts))
        yield inst, port, tls_port, cert, key


@contextlib.contextmanager
def system_accounts(prefix, password):
    """A mail group of the machine with one member and one account outside
    it, both with `password` (root only); yields (group, member, outsider)
    and removes them again. `prefix` (three letters) keeps the names of
    concurrent tests apart."""
    tag = "%05d" % (os.getpid() % 100000)
    group, member, outsider = prefix + "g" + tag, prefix + "m" + tag, prefix + "o" + tag
    subprocess.run(["groupadd", group], check=True)
    try:
        for user, groups in ((member, [group]), (outsider, [])):
            subprocess.run(["useradd", "-M", "-s", "/usr/sbin/nologin"]
                           + (["-G", ",".join(groups)] if groups else []) + [user], check=True)
            subprocess.run(["chpasswd"], input="%s:%s\n" % (user, password), text=True,
                           check=True)
        yield group, member, outsider
    finally:
        for user in (member, outsider):
            subprocess.run(["userdel", user], stderr=subprocess.DEVNULL)
        subprocess.run(["groupdel", group], stderr=subprocess.DEVNULL)
