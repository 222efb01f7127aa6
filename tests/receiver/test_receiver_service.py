"""orvlrs driven from outside: start-up, listener, connection checks and the
SMTP dialogue with real peers (swaks, smtplib, openssl s_client, raw
sockets), dnsmasq answering PTR and blocklist queries."""
import pathlib
import re
import smtplib
import socket
import ssl
import subprocess
import time

import pytest

from dnsmasq import Dnsmasq
from orvel_fixture import (Installation, day_log_text, free_port, make_self_signed_certificate,
                           wait_until)

HERE = pathlib.Path(__file__).resolve().parent
LOCAL_NAME = "localhost.example.test"
GREETING = re.compile(r"^220 localhost\.example\.test ORVEL ESMTP Receiver \(4\.AG\) "
                      r"[A-Z][a-z]{2}, \d{2} [A-Z][a-z]{2} \d{4} \d{2}:\d{2}:\d{2} "
                      r"([+-]\d{4}|GMT)\r\n$")


class Peer:
    """A raw SMTP client: lines as bytes, exactly as they travel."""

    def __init__(self, port, source="127.0.0.1", timeout=10):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        self.sock.bind((source, 0))
        self.sock.connect(("127.0.0.1", port))
        self.buffer = b""

    def read_reply(self):
        """One whole reply (all its lines), or b"" when the server closed."""
        lines = b""
        while True:
            while b"\r\n" not in self.buffer:
                chunk = self.sock.recv(65536)
                if not chunk:
                    return lines + self.buffer
                self.buffer += chunk
            line, self.buffer = self.buffer.split(b"\r\n", 1)
            lines += line + b"\r\n"
            if len(line) < 4 or line[3:4] != b"-":
                return lines

    def send(self, data):
        self.sock.sendall(data)

    def command(self, data):
        self.send(data)
        return self.read_reply()

    def close(self):
        self.sock.close()


def configure(inst, ports, tls_port=None, **service):
    inst.set_settings("DomainNamesAreLocal", ["example.test"])
    inst.set_settings("HostName", "localhost")
    entries = ["127.0.0.1 %d" % p for p in ports]
    if tls_port is not None:
        entries.append("127.0.0.1 %d*" % tls_port)
    inst.set_service("ORVLRS", "ListenMode", 1)
    inst.set_service("ORVLRS", "ListenIP", entries)
    inst.set_service("ORVLRS", "PortNo", ports[0], parameters=True)
    for name, value in service.items():
        inst.set_service("ORVLRS", name, value)
    inst.write_settings()


def with_certificate(inst):
    cert, key = make_self_signed_certificate(inst.root)
    inst.set_service("ORVLRS", "Certificate", str(cert))
    inst.set_service("ORVLRS", "Private-Key", str(key))


def acceptlog_lines(inst):
    return day_log_text(inst.spool / "acceptlog").splitlines()


@pytest.fixture
def inst():
    with Installation() as installation:
        yield installation


# Start-up -----------------------------------------------------------------

def test_empty_store_prints_every_default_and_creates_the_spool(inst):
    svc = inst.start("orvlrs")
    try:
        assert svc.wait_for_output("-------------------\n"), svc.output()
    finally:
        status = svc.stop()
    assert status == 0
    out = svc.output()
    dump = out[out.index("---- regestry ----"):out.index("-------------------\n") + 20]
    program = re.search(r"^Program Path         (.*)$", dump, re.M).group(1)
    expected = (HERE / "golden" / "empty_store_dump.txt").read_text()
    expected = expected.replace("@SPOOL@", str(inst.spool) + "/").replace("@PROGRAM@", program)
    assert dump == expected
    assert pathlib.Path(program).is_dir()
    for folder in ("incoming", "authlock", "iplock", "temp"):
        assert (inst.spool / folder).is_dir(), folder
    for folder in ("acceptlog", "receivelog", "inlog", "viruslog", "cluster", "approval", "maildb"):
        assert not (inst.spool / folder).exists(), folder


def test_stop_while_waiting_for_the_spool(inst):
    # A folder where nothing can be created: the spool never becomes ready.
    inst.set_settings("MailSpoolDir", "/proc/orvel-spool")
    inst.write_settings()
    svc = inst.start("orvlrs")
    assert svc.wait_for_output("Query work folder = [/proc/orvel-spool]\n"), svc.output()
    assert svc.stop() == 0
    assert "Ready work folder" not in svc.output()
    assert "---- regestry ----" not in svc.output()


def test_work_files_of_an_earlier_run_are_removed_at_start(inst):
    configure(inst, [free_port()])
    temp = inst.spool / "temp"
    temp.mkdir(parents=True)
    for name in ("B0000000123.MSG", "B0000000123.RCP", "b0000000124.rst", "B0000000125.RFP",
                 "B0000000123.TXT"):
        (temp / name).write_text("x")
    with inst.start("orvlrs") as svc:
        assert svc.wait_for_output("-------------------\n"), svc.output()
    assert sorted(p.name for p in temp.iterdir()) == ["B0000000123.TXT"]


# Listener and greeting ----------------------------------------------------

def swaks_lines(*args):
    r = subprocess.run(["swaks", "--server", "127.0.0.1", "--ehlo", "client.test",
                        "--quit-after", "EHLO", "--timeout", "10", *args],
                       capture_output=True, timeout=60)
    text = r.stdout.decode(errors="replace")
    return [line[4:] for line in text.splitlines() if line[:3] in ("<- ", "<~ ", "<**")]


def test_swaks_gets_greeting_and_ehlo_on_plain_and_implicit_tls_ports(inst):
    plain, implicit = free_port(), free_port()
    with_certificate(inst)
    configure(inst, [plain], tls_port=implicit)
    with inst.start("orvlrs", ports=[plain, implicit]):
        lines = swaks_lines("--port", str(plain))
        assert GREETING.match(lines[0] + "\r\n"), lines
        assert lines[1:3] == [
            "250-%s Hello [127.0.0.1], pleased to meet you" % LOCAL_NAME,
            "250 STARTTLS",
        ]
        lines = swaks_lines("--port", str(implicit), "--tls-on-connect")
        assert GREETING.match(lines[0] + "\r\n"), lines
        # Already on TLS: no STARTTLS on offer.
        assert lines[1] == "250 %s Hello [127.0.0.1], pleased to meet you" % LOCAL_NAME


def test_implicit_tls_socket_speaks_tls_first_and_acceptlog_marks_it(inst):
    plain, implicit = free_port(), free_port()
    with_certificate(inst)
    inst.set_service("ORVLRS", "AcceptlogEnabled", 1)
    configure(inst, [plain], tls_port=implicit)
    with inst.start("orvlrs", ports=[plain, implicit]):
        context = ssl.create_default_context()
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        with smtplib.SMTP_SSL("127.0.0.1", implicit, context=context, timeout=10) as smtp:
            code, text = smtp.ehlo("client.test")
            assert code == 250 and b"STARTTLS" not in text
        mark = "]:%d SSL, Client accept now." % implicit
        assert wait_until(lambda: any(line.endswith(mark) for line in acceptlog_lines(inst))), \
            acceptlog_lines(inst)


def test_starttls_then_ehlo_with_a_self_signed_certificate(inst):
    port = free_port()
    with_certificate(inst)
    configure(inst, [port])
    with inst.start("orvlrs", ports=[port]):
        with smtplib.SMTP("127.0.0.1", port, timeout=10) as smtp:
            smtp.ehlo("client.test")
            assert smtp.has_extn("starttls")
            # STARTTLS takes no parameter (RFC 3207): refused, still plain.
            assert smtp.docmd("STARTTLS extra") == (501, b"5.5.4 Syntax error (no parameters allowed)")
            context = ssl.create_default_context()
            context.check_hostname = False
            context.verify_mode = ssl.CERT_NONE
            assert smtp.starttls(context=context) == (220, b"2.0.0 Ready to start TLS")
            code, text = smtp.ehlo("client.test")
            assert (code, text) == (250, ("%s Hello [127.0.0.1], pleased to meet you"
                                          % LOCAL_NAME).encode())
            assert smtp.noop() == (250, b"2.0.0  ok.")
            # A second STARTTLS on a TLS session is refused.
            assert smtp.docmd("STARTTLS") == (530, b"5.7.0 Must issue a STARTTLS command first")
            assert smtp.quit() == (221, ("2.0.0 %s closing connection." % LOCAL_NAME).encode())


def test_openssl_client_starttls(inst):
    port = free_port()
    with_certificate(inst)
    configure(inst, [port])
    with inst.start("orvlrs", ports=[port]):
        out_path = inst.root / "s_client.out"
        with open(out_path, "wb") as out_file:
            client = subprocess.Popen(["openssl", "s_client", "-connect", "127.0.0.1:%d" % port,
                                       "-starttls", "smtp", "-crlf", "-quiet"],
                                      stdin=subprocess.PIPE, stdout=out_file,
                                      stderr=subprocess.DEVNULL)
            try:
                # One command at a time: the receiver takes no pipelined
                # commands.
                for line, answer in ((b"EHLO again.test\n", "pleased to meet you\r\n"),
                                     (b"QUIT\n", "closing connection.\r\n")):
                    client.stdin.write(line)
                    client.stdin.flush()
                    deadline = time.monotonic() + 20
                    while answer not in out_path.read_bytes().decode() and time.monotonic() < deadline:
                        time.sleep(0.05)
                client.stdin.close()
                client.wait(timeout=20)
            finally:
                if client.poll() is None:
                    client.kill()
        out = out_path.read_bytes().decode()
        # After the handshake the client starts again with EHLO.
        assert "250 %s Hello [127.0.0.1], pleased to meet you\r\n" % LOCAL_NAME in out, out
        assert "221 2.0.0 %s closing connection.\r\n" % LOCAL_NAME in out, out


def test_starttls_after_helo_is_refused_and_without_certificate_unknown(inst):
    port = free_port()
    configure(inst, [port])
    with inst.start("orvlrs", ports=[port]):
        peer = Peer(port)
        assert GREETING.match(peer.read_reply().decode())
        assert peer.command(b"EHLO client.test\r\n") == (
            b"250 %s Hello [127.0.0.1], pleased to meet you\r\n" % LOCAL_NAME.encode())
        # No certificate: STARTTLS is neither offered nor known.
        assert peer.command(b"STARTTLS\r\n") == b'500 5.5.2 command unrecognized: "STARTTLS"\r\n'
        peer.close()


def test_third_client_under_accept_limit_2_gets_421(inst):
    port = free_port()
    configure(inst, [port], AcceptLimit=2)
    with inst.start("orvlrs", ports=[port]):
        first, second = Peer(port), Peer(port)
        assert first.read_reply().startswith(b"220 ")
        assert second.read_reply().startswith(b"220 ")
        third = Peer(port)
        assert third.read_reply() == b"421 4.7.0 %s exceeds an accepting limit.\r\n" % (
            LOCAL_NAME.encode())
        assert third.sock.recv(100) == b""
        third.close()
        assert first.command(b"QUIT\r\n").startswith(b"221 ")
        first.close()
        # Once a session has ended, the next client is greeted.
        deadline = time.monotonic() + 10
        while True:
            peer = Peer(port)
            reply = peer.read_reply()
            peer.close()
            if reply.startswith(b"220 ") or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        assert reply.startswith(b"220 "), reply
        second.close()


def test_quit_reply_arrives_and_the_connection_ends_without_reset(inst):
    port = free_port()
    configure(inst, [port])
    with inst.start("orvlrs", ports=[port]):
        peer = Peer(port)
        peer.read_reply()
        peer.send(b"QUIT\r\n")
        time.sleep(0.2)
        # The client keeps talking after QUIT: the server must not answer
        # that with a reset that could destroy its 221.
        peer.send(b"NOOP\r\nNOOP\r\n")
        assert peer.read_reply() == b"221 2.0.0 %s closing connection.\r\n" % LOCAL_NAME.encode()
        assert peer.sock.recv(100) == b""
        peer.close()


def test_overlong_command_line_ends_the_session_without_reply(inst):
    port = free_port()
    configure(inst, [port])
    with inst.start("orvlrs", ports=[port]):
        peer = Peer(port)
        peer.read_reply()
        try:
            peer.send(b"X" * 20000)
            assert peer.read_reply() == b""
        except ConnectionResetError:
            pass  # the server closed with our unread bytes in its buffer
        peer.close()
        # The service is still there for others.
        peer = Peer(port)
        assert peer.read_reply().startswith(b"220 ")
        assert peer.command(b"NOOP\r\n") == b"250 2.0.0  ok.\r\n"
        peer.close()


def test_receive_log_keeps_the_dialogue_but_no_credentials(inst):
    port = free_port()
    configure(inst, [port], AcceptlogEnabled=1, SMTPAUTHMode="LOGIN PLAIN")
    with inst.start("orvlrs", ports=[port]) as svc:
        peer = Peer(port)
        peer.read_reply()
        peer.command(b"EHLO client.test\r\n")
        peer.command(b"AUTH PLAIN AGpvZQBodW50ZXIy\r\n")
        peer.command(b"PASS hunter2\r\n")
        assert peer.command(b"QUIT\r\n").startswith(b"221 ")
        peer.close()
        closing = "221 2.0.0 %s closing connection." % LOCAL_NAME
        assert wait_until(lambda: closing in day_log_text(inst.spool / "receivelog"))
        console = svc.output()
    log = day_log_text(inst.spool / "receivelog")
    lines = [line.split(", ", 2)[2] for line in log.splitlines() if line.count(", ") >= 2]
    assert "EHLO client.test" in lines
    assert "AUTH PLAIN ****" in lines
    assert "PASS ****" in lines
    assert "221 2.0.0 %s closing connection." % LOCAL_NAME in lines
    for secret in ("AGpvZQBodW50ZXIy", "hunter2"):
        assert secret not in log
        assert secret not in console


# Connection checks through the DNS ------------------------------------------

needs_dns = pytest.mark.skipif(not Dnsmasq.usable(), reason="dnsmasq on port 53 needs root")


def first_line_or_close(port, source):
    peer = Peer(port, source=source)
    try:
        return peer.read_reply()
    except ConnectionResetError:
        return b""
    finally:
        peer.close()


@needs_dns
@pytest.mark.parametrize("form", ["installation servers", "server on the zone line"])
def test_listed_client_is_dropped_silently_and_acceptlog_names_it(inst, form):
    with Dnsmasq() as dns:
        dns.host_record("1.0.0.127.bl.example.test", "127.0.0.2")
        dns.start()
        if form == "installation servers":
            inst.set_name_servers([dns.address])
            inst.program_file("ordb.dat", "' blocklists\n bl.ignored.test\nbl.example.test\n")
        else:
            inst.program_file("ordb.dat", "bl.example.test\t%s,N\n" % dns.address)
        port = free_port()
        configure(inst, [port], AcceptlogEnabled=1)
        with inst.start("orvlrs", ports=[port]):
            assert first_line_or_close(port, "127.0.0.1") == b""
            # An address the zone does not list is greeted.
            assert first_line_or_close(port, "127.0.0.3").startswith(b"220 ")
        lines = acceptlog_lines(inst)
        listed = [line for line in lines if "It was in the ORDB IP." in line]
        assert len(listed) == 1, lines
        assert re.match(r"^\[\d{2}/[A-Z][a-z]{2}/\d{4}:\d{2}:\d{2}:\d{2}\], "
                        r"\(localhost\.example\.test\), 127\.0\.0\.1\[127\.0\.0\.1\], "
                        r"It was in the ORDB IP\.,<B0000000000>,abort$", listed[0]), listed[0]
        assert any(line.endswith("[127.0.0.1]:%d, Client accept now." % port) for line in lines)


@needs_dns
def test_passdb_exempts_a_listed_client(inst):
    with Dnsmasq() as dns:
        dns.host_record("1.0.0.127.bl.example.test", "127.0.0.2")
        dns.start()
        inst.set_name_servers([dns.address])
        inst.program_file("ordb.dat", "bl.example.test\n")
        inst.program_file("passdb.dat", "127.0.0.1/32\n")
        port = free_port()
        configure(inst, [port])
        with inst.start("orvlrs", ports=[port]):
            assert first_line_or_close(port, "127.0.0.1").startswith(b"220 ")


@needs_dns
def test_client_without_reverse_name_is_dropped_when_required(inst):
    with Dnsmasq() as dns:
        dns.ptr_record("127.0.0.1", "client.example.test")
        dns.start()
        inst.set_name_servers([dns.address])
        port = free_port()
        configure(inst, [port], AcceptlogEnabled=1, ConfirmReversDNS=1)
        with inst.start("orvlrs", ports=[port]):
            assert first_line_or_close(port, "127.0.0.1").startswith(b"220 ")
            assert first_line_or_close(port, "127.0.0.4") == b""
        failed = [line for line in acceptlog_lines(inst) if "Revers DNS" in line]
        assert len(failed) == 1
        assert failed[0].endswith(', (localhost.example.test), 127.0.0.4[127.0.0.4], '
                                  '"Revers DNS" was failed.,<B0000000000>,abort')


def test_rejected_client_is_dropped_and_ip_lockout_refuses_with_421(inst):
    port = free_port()
    inst.program_file("rejectsmtpip.dat", "127.0.0.5\n")
    configure(inst, [port], AcceptlogEnabled=1, IPLockOut=2, IPLockOutSPTime=3600)
    with inst.start("orvlrs", ports=[port]):
        assert first_line_or_close(port, "127.0.0.5") == b""
        assert first_line_or_close(port, "127.0.0.6").startswith(b"220 ")
        # The second connection within the period reaches the limit: it is
        # put on the reject list and refused, as are the ones after it.
        expected = b"421 4.7.0 %s exceeds an accepting limit.\r\n" % LOCAL_NAME.encode()
        assert first_line_or_close(port, "127.0.0.6") == expected
        assert first_line_or_close(port, "127.0.0.6") == expected
    assert "127.0.0.6\t" in (inst.program_folder / "rejectsmtpip.dat").read_text()
