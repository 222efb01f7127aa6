"""The installation a mail reader's tests share (orvlpop3s, orvlimap4s):
the program configured on two loopback ports (the second one with implicit
TLS), a self-signed certificate, an own account database for the domain
example.test and mailbox folders below <root>/mail/."""
import base64
import contextlib

from orvel_fixture import Installation, free_port, make_self_signed_certificate

DOMAIN = "example.test"


def account_line(account, password, full_name="", group="", home=""):
    """One 256-byte line of an account database file."""
    record = "\t".join([account, password, full_name, group, home]).encode()
    return base64.b64encode(record).ljust(254, b" ") + b"\r\n"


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
