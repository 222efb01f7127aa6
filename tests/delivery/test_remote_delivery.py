"""orvlds delivering to remote domains with real peers: dnsmasq on a
loopback address as the name server (MX records, an alias, a missing
domain, a domain whose server never answers), aiosmtpd servers on
127.0.0.x (refusals, slow greetings, STARTTLS, TLS from the first byte,
AUTH offered without TLS), and orvlrs as an authenticating gateway."""
import base64
import email
import email.policy
import pathlib
import re
import socket
import sys
import time

import pytest

from delivery_fixture import Installation, agent_settings, kick, orvel_fixture, wait_until

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[0] / "pylib"))
from dnsmasq import Dnsmasq  # noqa: E402
from orvel_fixture import free_port, make_self_signed_certificate  # noqa: E402

aiosmtpd = pytest.importorskip("aiosmtpd")
from smtp_peer import SmtpPeer  # noqa: E402

pytestmark = pytest.mark.skipif(not Dnsmasq.usable(), reason="dnsmasq on port 53 needs root")

LOCAL = "local.test"
STAMP = r"\d\d/[A-Z][a-z][a-z]/\d{4}:\d\d:\d\d:\d\d"
PEERS = ["127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"]
TOKEN_COMMAND = HERE / "fixtures" / "xoauth2_token.sh"
VERIFIER = HERE.parents[0] / "receiver" / "fixtures" / "xoauth2_verifier.sh"


def peer_port():
    """One port free on every peer address (MX hosts are reached on PortNo)."""
    for _ in range(50):
        port = free_port()
        free = True
        for address in PEERS:
            with socket.socket() as s:
                try:
                    s.bind((address, port))
                except OSError:
                    free = False
        if free:
            return port
    raise RuntimeError("no port free on all peer addresses")


class SilentServer:
    """A UDP socket that takes questions and never answers them."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]

    def close(self):
        self.sock.close()


@pytest.fixture
def dns():
    silent = SilentServer()
    with Dnsmasq() as server:
        server.mx_record("two.test", "127.0.0.2", 10)
        server.mx_record("three.test", "127.0.0.3", 10)
        server.mx_record("far.test", "127.0.0.4", 10)   # the senders' domain
        server.mx_record("target.test", "127.0.0.2", 5)
        server.cname("alias.test", "target.test")
        server.forward("silent.test", "127.0.0.1", silent.port)
        server.start()
        yield server
    silent.close()


def account_line(account):
    text = base64.b64encode(("%s\tpw\t\t\t" % account).encode()).decode()
    return text.ljust(254) + "\r\n"


def prepare(inst, dns, port, **agent):
    inst.set_settings("DomainNamesAreLocal", [LOCAL])
    inst.set_settings("MailInBoxDir", str(inst.root / "mail" / "%USERNAME%"))
    inst.set_settings("UserManager", 0)
    inst.set_settings("HostName", "mail." + LOCAL)
    inst.set_name_servers([dns.address])
    values = dict(Timeout=1, PortNo=port, MailOutlogEnabled=1, MailFaillogEnabled=1,
                  MailSendLocallogEnabled=1, SendRefusalTime=0, RecvDataTimeout=20,
                  SendDataTimeout=20)
    values.update(agent)
    agent_settings(inst, **values)
    inst.program_file(LOCAL + ".idx", account_line("taro"))
    (inst.root / "mail" / "taro").mkdir(parents=True, exist_ok=True)


def queue(inst, number, sender, recipients, text):
    incoming = inst.spool / "incoming"
    incoming.mkdir(parents=True, exist_ok=True)
    name = "B%010d" % number
    (incoming / (name + ".MSG")).write_bytes(text)
    lines = ["Message-ID: <%s@mail.%s>" % (name, LOCAL), "Return-path: %s" % sender]
    lines += ["Recipient: %s" % r for r in recipients]
    (incoming / (name + ".RCP")).write_bytes(("\r\n".join(lines) + "\r\n").encode())
    return name


def spool_text(token):
    """A spool message in its transparent form (dots doubled, the end line)."""
    return ("Received: from client by mail.local.test\r\nSubject: %s\r\n\r\nfirst\r\n"
            "..starts with a dot\r\n%s\r\nlast\r\n.\r\n" % (token, "x" * 900)).encode()


def wire_text(token):
    """The same text as the peer takes it."""
    return ("Received: from client by mail.local.test\r\nSubject: %s\r\n\r\nfirst\r\n"
            ".starts with a dot\r\n%s\r\nlast\r\n" % (token, "x" * 900)).encode()


def log_lines(inst, folder):
    base = inst.spool / folder
    return [line for p in sorted(base.glob("*.log")) for line in p.read_text().splitlines()] \
        if base.is_dir() else []


def run_agent(inst, done, timeout=30, **env):
    """Runs orvlds until `done`; returns its console output. No kicks: a
    kick's pass takes only the receiver's messages, while reports and retry
    units wait for the time-out passes (every second)."""
    with inst.start("orvlds", **env) as svc:
        ok = wait_until(done, timeout=timeout)
        assert ok, svc.output()
        assert svc.stop() == 0
        return svc.output()


def spool_empty(inst):
    return not any((inst.spool / f).is_dir() and any((inst.spool / f).iterdir())
                   for f in ("incoming", "holding", "domains"))


def test_local_user_and_two_remote_domains_each_get_the_message(dns):
    port = peer_port()
    with Installation() as inst, SmtpPeer("127.0.0.2", port) as two, \
            SmtpPeer("127.0.0.3", port) as three, SmtpPeer("127.0.0.4", port) as far:
        prepare(inst, dns, port, MTAIPOn=1)
        # Connections for this sender leave from an address of its own.
        inst.set_value("SOFTWARE\\ORVEL\\ZEB\\Domain\\MTAIP", "far.test", ["127.0.0.9"])
        inst.write_settings(services=("ORVLDS",))
        two.rcpt_replies["nobody@two.test"] = "550 5.1.1 no such user"
        name = queue(inst, 1, "sender@far.test",
                     ["taro@" + LOCAL, "a@two.test", "b@two.test", "nobody@two.test",
                      "c@three.test"], spool_text("road"))
        run_agent(inst, lambda: spool_empty(inst) and len(log_lines(inst, "faillog")) == 1
                  and far.messages)

        assert [(m.sender, m.recipients, m.text) for m in two.messages] == \
            [("sender@far.test", ["a@two.test", "b@two.test"], wire_text("road"))]
        assert [(m.sender, m.recipients, m.text) for m in three.messages] == \
            [("sender@far.test", ["c@three.test"], wire_text("road"))]
        assert (inst.root / "mail" / "taro" / (name + ".MSG")).read_bytes() == spool_text("road")
        assert {m.client for m in two.messages + three.messages} == {"127.0.0.9"}

        out = log_lines(inst, "outlog")
        assert len(out) == 3, out
        head = r"B0000000001@mail\.local\.test sent on \[%s\] to  " % STAMP
        assert re.fullmatch(head + r"127\.0\.0\.2 from sender@far\.test to a@two\.test b@two\.test",
                            out[0]), out
        assert re.fullmatch(head + r"127\.0\.0\.3 from sender@far\.test to c@three\.test", out[1]), out
        # The report goes as a message of its own, from the null sender.
        assert re.fullmatch(r"B0000000001-E002@mail\.local\.test sent on \[%s\] to  127\.0\.0\.4 "
                            r"from - to sender@far\.test" % STAMP, out[2]), out
        failed = log_lines(inst, "faillog")
        assert re.fullmatch(r"B0000000001@mail\.local\.test send fail on \[%s\] from sender@far\.test "
                            r"to nobody@two\.test \[550 5\.1\.1 no such user\]" % STAMP,
                            failed[0]), failed
        # The sender is told, from the null sender.
        [report] = far.messages
        assert (report.sender, report.recipients) == ("<>", ["sender@far.test"])
        assert b"\r\nFinal-Recipient: rfc822; nobody@two.test\r\n" in report.text
        assert b"\r\nStatus: 5.1.1\r\n" in report.text


@pytest.mark.parametrize("where", ["rcpt", "data"])
def test_a_temporary_refusal_waits_in_a_retry_unit_and_is_delivered_once(dns, where):
    port = peer_port()
    with Installation() as inst, SmtpPeer("127.0.0.2", port) as two:
        prepare(inst, dns, port, Compulsion=1)
        inst.write_settings(services=("ORVLDS",))
        if where == "rcpt":
            two.rcpt_replies["late@two.test"] = "451 4.3.0 try again later"
        else:
            two.data_reply = "451 4.3.0 try again later"
        queue(inst, 1, "sender@far.test", ["late@two.test"], spool_text("late"))
        with inst.start("orvlds") as svc:
            units = inst.spool / "domains"
            assert wait_until(lambda: units.is_dir() and any(units.iterdir()), timeout=20,
                              also=lambda: kick(inst)), svc.output()
            assert two.received("late@two.test") == []
            two.rcpt_replies.clear()
            two.data_reply = None
            assert wait_until(lambda: two.received("late@two.test") and spool_empty(inst),
                              timeout=30), svc.output()
            time.sleep(2)  # further passes find nothing more to send
            assert svc.stop() == 0
        assert len(two.received("late@two.test")) == 1
        assert log_lines(inst, "faillog") == []


def test_tls_slow_greetings_and_auth_without_tls(dns):
    port = peer_port()
    tls_port = free_port("127.0.0.4")
    with Installation() as inst:
        cert = make_self_signed_certificate(inst.root)
        with SmtpPeer("127.0.0.2", port, certificate=cert, starttls=True) as two, \
                SmtpPeer("127.0.0.3", port, greeting_delay=2) as three, \
                SmtpPeer("127.0.0.4", tls_port, certificate=cert, implicit_tls=True) as tls, \
                SmtpPeer("127.0.0.5", port, offer_auth=True) as auth:
            prepare(inst, dns, port, ESMTP=1, GreetingTimeout=1, SMTPAUTHMode="PLAIN LOGIN",
                    ExpansionGatewayTable=1)
            inst.write_settings(services=("ORVLDS",))
            inst.program_file("gateway.dat",
                              "' implicit TLS, and a gateway with credentials\n"
                              "tls.test,127.0.0.4:%d*\n"
                              "auth.test,127.0.0.5|1|user|secret:%d\n" % (tls_port, port))
            queue(inst, 1, "sender@far.test", ["a@two.test", "b@three.test", "c@tls.test",
                                               "d@auth.test"], spool_text("tls"))
            run_agent(inst, lambda: spool_empty(inst) and all(
                p.messages for p in (two, three, tls, auth)))
            assert [m.tls for m in two.messages] == [True]       # STARTTLS
            assert [m.tls for m in tls.messages] == [True]       # TLS from the first byte
            assert [m.text for m in three.messages] == [wire_text("tls")]
            # PLAIN and LOGIN put the password on the wire: never without TLS.
            assert auth.auth_attempts == []
            cache = sorted(p.name for p in (inst.spool / "mxcash").iterdir())
            # The slow greeting dropped its domain's entry; the fast one stays.
            assert cache == ["two.test.mx"]


def test_a_mailbox_forward_reaches_a_remote_peer(dns):
    port = peer_port()
    with Installation() as inst, SmtpPeer("127.0.0.2", port) as two:
        prepare(inst, dns, port)
        inst.write_settings(services=("ORVLDS",))
        (inst.root / "mail" / "taro" / "zeb.ctl").write_bytes(
            b"[autoforward]\r\nforwardto=friend@alias.test\r\nforwardfrom=*\r\n")
        name = queue(inst, 1, "sender@far.test", ["taro@" + LOCAL], spool_text("forward"))
        run_agent(inst, lambda: spool_empty(inst) and two.messages)
        assert [(m.sender, m.recipients, m.text) for m in two.messages] == \
            [("sender@far.test", ["friend@alias.test"], wire_text("forward"))]
        assert (inst.root / "mail" / "taro" / (name + ".MSG")).exists()


def test_a_silent_name_server_holds_up_no_other_domain(dns):
    port = peer_port()
    with Installation() as inst, SmtpPeer("127.0.0.2", port) as two:
        prepare(inst, dns, port, MaxThread=2)
        inst.write_settings(services=("ORVLDS",))
        queue(inst, 1, "sender@far.test", ["x@a.silent.test"], spool_text("silent"))
        queue(inst, 2, "sender@far.test", ["y@two.test"], spool_text("fast"))
        with inst.start("orvlds") as svc:
            assert wait_until(lambda: two.messages, timeout=15, also=lambda: kick(inst)), \
                svc.output()
            # The first message still waits for its name server.
            assert (inst.spool / "incoming" / "B0000000001.$CP").exists()
            started = time.monotonic()
            assert svc.stop() == 0
            assert time.monotonic() - started < 10  # the stop ends the wait
        assert [m.recipients for m in two.messages] == [["y@two.test"]]
        # Not lost: queued again, or waiting in a retry unit, for the next start.
        kept = [p.read_bytes() for p in inst.spool.rglob("*.RCP")]
        assert any(b"Recipient: x@a.silent.test" in text for text in kept), kept


@pytest.mark.parametrize("mechanism", ["PLAIN", "LOGIN", "CRAM-MD5", "XOAUTH2", "NO"])
def test_gateway_orvlrs_with_starttls_and_each_auth_mechanism(dns, mechanism):
    gw_port = free_port()
    with Installation() as gateway, Installation() as inst:
        # The gateway: orvlrs with STARTTLS and AUTH; it relays for
        # authenticated sessions only.
        cert, key = make_self_signed_certificate(gateway.root)
        gateway.set_settings("DomainNamesAreLocal", ["gw.test"])
        gateway.set_settings("HostName", "localhost")
        gateway.set_settings("MailInBoxDir", str(gateway.root / "mail" / "%USERNAME%"))
        gateway.set_settings("UserManager", 0)
        gateway.set_service("ORVLRS", "ListenMode", 1)
        gateway.set_service("ORVLRS", "ListenIP", ["127.0.0.1 %d" % gw_port])
        gateway.set_service("ORVLRS", "PortNo", gw_port, parameters=True)
        gateway.set_service("ORVLRS", "SMTPAUTHMode", "PLAIN LOGIN CRAM-MD5 XOAUTH2")
        gateway.set_service("ORVLRS", "Certificate", str(cert))
        gateway.set_service("ORVLRS", "Private-Key", str(key))
        gateway.program_file("oauth2.dat", 'smtp "active" %s %%s\n' % VERIFIER)
        gateway.write_settings()
        gateway.program_file("gw.test.idx", account_line("taro"))
        box = gateway.root / "mail" / "taro"
        box.mkdir(parents=True)
        (box / "apop.dat").write_bytes(b"secret\r\n")

        # The agent: every remote domain through the gateway, with the
        # credentials of gateway.dat.
        prepare(inst, dns, 25, ESMTP=1, ExpansionGatewayTable=1, SMTPAUTHMode=mechanism,
                SenderlogEnabled=1)
        inst.write_settings(services=("ORVLDS",))
        if mechanism == "XOAUTH2":
            log = inst.root / "token.log"
            credential = '%s %s "user=taro@gw.test&grant_type=password"|unused' % (TOKEN_COMMAND, log)
        else:
            credential = "taro@gw.test|secret"
        inst.program_file("gateway.dat", "*,127.0.0.1|1|%s:%d\n" % (credential, gw_port))
        queue(inst, 1, "taro@gw.test", ["someone@far.test"], spool_text(mechanism))
        with gateway.start("orvlrs", ports=[gw_port]):
            out = run_agent(inst, lambda: spool_empty(inst))
            queued = list((gateway.spool / "incoming").glob("*.RCP"))
            if mechanism == "NO":
                # Without AUTH the gateway relays nothing: the mail above
                # went through because each mechanism worked. Only the
                # report to the sender, a user of the gateway, came in.
                assert len(log_lines(inst, "faillog")) == 1, out
                assert [p.read_bytes().decode().split("\r\n")[2] for p in queued] == \
                    ["Recipient: taro@gw.test"], out
                return
            assert len(queued) == 1, out
            envelope = queued[0].read_bytes().decode()
            assert "Return-path: taro@gw.test\r\nRecipient: someone@far.test\r\n" in envelope
            message = queued[0].with_suffix(".MSG").read_bytes()
            # As sent, behind the headers the gateway adds.
            assert b"Subject: %s\r\n" % mechanism.encode() in message
            assert message.endswith(spool_text(mechanism).split(b"\r\n\r\n", 1)[1]), message
        # No credential in the agent's traces or logs.
        for path in inst.spool.rglob("*.log"):
            text = path.read_bytes()
            assert b"secret" not in text and b"valid-taro" not in text, path
        if mechanism == "XOAUTH2":
            assert (inst.spool / "oauth2" / "127.0.0.1" / "access_token.dat").stat().st_mode & 0o777 == 0o600


def test_refusals_reach_a_local_sender_and_a_remote_one_once_its_mx_is_served():
    """A peer's "550 5.7.26" at RCPT comes back to a local sender as a report
    with that status; a remote sender whose domain has no route yet gets its
    report in the retry schedule, once the name server serves its MX."""
    port = peer_port()
    later_address = Dnsmasq.free_address()
    with Dnsmasq() as dns, Dnsmasq(zones=("later.test",)) as later:
        dns.mx_record("two.test", "127.0.0.2", 10)
        # Questions about later.test go to a name server not there yet.
        dns.forward("later.test", later_address, 53)
        dns.start()
        later.mx_record("later.test", "127.0.0.3", 10)
        with Installation() as inst, SmtpPeer("127.0.0.2", port) as two, \
                SmtpPeer("127.0.0.3", port) as three:
            prepare(inst, dns, port, Compulsion=1, MXCashLiveTime=0)
            inst.write_settings(services=("ORVLDS",))
            refusal = "550 5.7.26 Unauthenticated email from local.test is not accepted"
            two.rcpt_replies["strict@two.test"] = refusal
            queue(inst, 1, "taro@" + LOCAL, ["strict@two.test"], spool_text("local"))
            queue(inst, 2, "someone@later.test", ["strict@two.test"], spool_text("remote"))
            mailbox = inst.root / "mail" / "taro"
            units = inst.spool / "domains"
            with inst.start("orvlds") as svc:
                assert wait_until(lambda: list(mailbox.glob("*-E001.MSG")) and units.is_dir()
                                  and any(p.name.startswith("later.test-") for p in units.iterdir()),
                                  timeout=30), svc.output()
                assert three.messages == []
                later.start(later_address)
                assert wait_until(lambda: three.messages and spool_empty(inst), timeout=30), svc.output()
                assert svc.stop() == 0

            [stored] = mailbox.glob("*-E001.MSG")
            lines = stored.read_bytes().split(b"\r\n")
            text = b"\r\n".join(line[1:] if line.startswith(b".") else line
                                for line in lines[:lines.index(b".")])
            report = email.message_from_bytes(text, policy=email.policy.default)
            status = report.get_payload()[1].get_payload()[1]
            assert status["Status"] == "5.7.26"
            assert status["Diagnostic-Code"] == "smtp; " + refusal
            assert status["Final-Recipient"] == "rfc822; strict@two.test"

            [late] = three.messages
            assert (late.sender, late.recipients) == ("<>", ["someone@later.test"])
            assert b"\r\nStatus: 5.7.26\r\n" in late.text
