"""The checks of orvlrs at the end of data with real peers: the content
filter's rule lists (a throw-away dnsmasq serving a URI blocklist zone), the
From check of authenticated senders (swaks), a recipient's own rules, the
scanner plug-in (a test plug-in running clamscan with a signature made by
sigtool) with the virus heuristics, and the first-time-mail check."""
import base64
import pathlib
import shutil
import subprocess
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "pylib"))
sys.path.insert(0, str(HERE))

from dnsmasq import Dnsmasq  # noqa: E402
from orvel_fixture import BUILD, Installation, day_log_text  # noqa: E402
from test_mail_flow import Receiver, swaks  # noqa: E402

FILTERED = "552 5.7.1 Requested mail action aborted: caught by the filter setting."
ACCEPTED = "250 2.0.0 Message received ok."
NOT_SCANNED = "451 4.3.0 Requested action aborted: local error in processing."
PLUGIN = BUILD / "tests" / "receiver" / "scan_command_plugin.so"

# The anti-virus test file, put together here so that no file of the
# repository holds it whole.
EICAR = "".join(["X5O!P%@AP[4\\PZX54", "(P^)7CC)7}$EICAR-", "STANDARD-ANTI", "VIRUS-TEST-FILE!$H+H*"])


@pytest.fixture
def inst():
    with Installation() as installation:
        yield installation


def end_of_data(port, *args, sender="sender@remote.test"):
    """The reply to the end of data (the line before QUIT's)."""
    return swaks(port, "--from", sender, *args)[-2]


def rules(*rule_bodies):
    """A rule list: each body between "Virus:" and "VirusEnd:"."""
    return "".join("Virus:r%d\n%s\nVirusEnd:\n" % (i, body) for i, body in enumerate(rule_bodies))


def attachment_message(data, name="a.bin"):
    return ("Subject: with attachment\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n"
            "--XX\r\nContent-Type: text/plain\r\n\r\nsee the attachment\r\n"
            "--XX\r\nContent-Type: application/octet-stream; name=\"%s\"\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\n%s\r\n--XX--\r\n"
            % (name, base64.encodebytes(data).decode().replace("\n", "\r\n")))


def queued_envelopes(rx):
    return {p.name: p.read_bytes().split(b"\r\n")[2:-1] for p in rx.queue.glob("*.RCP")}


@pytest.mark.skipif(not Dnsmasq.usable(), reason="needs root for dnsmasq on port 53")
def test_links_to_listed_hosts_are_refused(inst):
    with Dnsmasq() as dns:
        for name in ("evil.test.uribl.test", "deep.sub.evil2.test.uribl.test",
                     "a.b.c.d.far.test.uribl.test"):
            dns.host_record(name, "127.0.0.2")
        dns.start()
        zone = "uribl.test\t" + dns.address
        prog = inst.program_folder
        rx = Receiver(inst, service={"VirusCheck": 1},
                      files={"shorturl.dat": "' short links\nsho.rt/abc evil.test\n",
                             "pass.dat": "*.evil.test\n"})
        try:
            def verdict(body, rbl=zone):
                (prog / "mail.dat").write_bytes(
                    rules("RBL:%s\nLevel:10" % rbl).replace("\n", "\r\n").encode())
                return end_of_data(rx.port, "--to", "taro@example.test", "--body", body)

            assert verdict("visit http://www.evil.test/page now") == FILTERED
            # Quoted-printable text: an escaped dot and a soft line break.
            assert verdict("see http://www=2Eev=\nil.test/x") == FILTERED
            # Three labels and more are asked from the last two on, up to depth + 2.
            assert verdict("http://deep.sub.evil2.test/") == FILTERED
            assert verdict("http://a.b.c.d.far.test/") == ACCEPTED
            assert verdict("http://a.b.c.d.far.test/", zone + ",4") == FILTERED
            assert verdict("http://good.test/ and mail@good.test") == ACCEPTED
            assert verdict("short: http://sho.rt/abc") == FILTERED
            assert verdict("http://www.evil.test/", zone + '"%s"' % (prog / "pass.dat")) == ACCEPTED

            # The first verdict for a host holds for every rule: the rule of
            # another zone takes it without asking.
            (prog / "mail.dat").write_bytes(rules(
                "RBL:%s\nSubject:never" % zone, "RBL:other.test\t%s\nLevel:10" % dns.address)
                .replace("\n", "\r\n").encode())
            assert end_of_data(rx.port, "--to", "taro@example.test",
                               "--body", "http://evil.test/win") == FILTERED
        finally:
            rx.close()
    out = rx.svc.output()
    assert "Query_FILTER_RBL(evil.test.uribl.test)" in out
    assert "Query_FILTER_RBL(evil.test.other.test" not in out
    assert "Hit. Short_URL sho.rt/abc (evil.test)" in out
    assert rx.temp_files() == []


def test_authenticated_from_must_name_the_user(inst):
    rx = Receiver(inst)  # VirusCheck stays 0
    (inst.root / "mail" / "taro" / "apop.dat").write_bytes(b"secret\r\n2\r\n")
    try:
        def verdict(from_header):
            return end_of_data(rx.port, "--auth", "PLAIN", "--auth-user", "taro",
                               "--auth-password", "secret", "--to", "hanako@example.test",
                               "--header", "From: " + from_header, "--header", "Subject: s",
                               sender="taro@example.test")
        assert verdict("Hanako <hanako@example.test>") == FILTERED
        assert verdict('"taro@example.test" <hanako@example.test>') == FILTERED
        assert verdict("taroko@example.test") == FILTERED
        assert verdict("Taro <Taro@Example.Test>") == ACCEPTED
    finally:
        rx.close()
    assert rx.queued() == ["B0000000004.MSG", "B0000000004.RCP"]


def test_a_recipients_own_rules_touch_only_that_recipient(inst):
    rx = Receiver(inst, service={"VirusCheck": 1})
    taro_rules = inst.root / "mail" / "taro" / "mail.dat"
    try:
        # Refused for taro only: hanako still gets the message.
        taro_rules.write_bytes(b"Virus:no\r\nSubject:offer\r\nLevel:10\r\nVirusEnd:\r\n")
        assert end_of_data(rx.port, "--to", "taro@example.test,hanako@example.test",
                           "--header", "Subject: offer") == ACCEPTED
        # Nobody is left: the message is refused.
        assert end_of_data(rx.port, "--to", "taro@example.test",
                           "--header", "Subject: offer") == FILTERED
        # Tagged for taro in a copy of his own; hanako's copy is unchanged.
        taro_rules.write_bytes(b"Virus:tag\r\nSubject:offer\r\nLevel:30\r\nTag:[taro]\r\nVirusEnd:\r\n")
        assert end_of_data(rx.port, "--to", "taro@example.test,hanako@example.test",
                           "--header", "Subject: offer") == ACCEPTED
    finally:
        rx.close()
    assert queued_envelopes(rx) == {
        "B0000000001.RCP": [b"Recipient: hanako@example.test"],
        "B0000000003.RCP": [b"Recipient: hanako@example.test"],
        "B0000000003-001.RCP": [b"Recipient: taro@example.test"],
    }
    assert b"\r\nSubject: offer\r\n" in (rx.queue / "B0000000003.MSG").read_bytes()
    assert b"\r\nSubject: [taro]  offer\r\n" in (rx.queue / "B0000000003-001.MSG").read_bytes()
    assert rx.temp_files() == []


def install_plugin(inst):
    target = inst.program_folder / PLUGIN.name
    shutil.copyfile(PLUGIN, target)
    target.chmod(0o755)
    return target


@pytest.mark.skipif(not (shutil.which("clamscan") and shutil.which("sigtool")),
                    reason="clamav (clamscan, sigtool) not installed")
def test_scanner_plugin_and_heuristics(inst):
    plugin = install_plugin(inst)
    sample = inst.root / "sample.txt"
    sample.write_text(EICAR)
    signatures = inst.root / "test.hdb"
    signatures.write_bytes(subprocess.run(["sigtool", "--md5", str(sample)], check=True,
                                          capture_output=True).stdout)
    sample.unlink()
    scanner = '"%s" %s --no-summary -d %s' % (plugin, shutil.which("clamscan"), signatures)
    rx = Receiver(inst, service={"ThirdPartyModeule": scanner, "VirusDoubtfulCheck": 1})
    zip_with_script = (b"PK\x03\x04\x14\x00\x00\x00\x01MZ\x02\x00\x00"
                       b"CreateObject(\"WScript.Shell\")" + b"\x05" * 20)
    try:
        def verdict(text):
            return end_of_data(rx.port, "--to", "taro@example.test", "--data",
                               "From: sender@remote.test\r\n" + text)
        assert verdict(attachment_message(EICAR.encode(), "e.com")) == FILTERED
        assert verdict("Subject: clean\r\n\r\nnothing to see\r\n") == ACCEPTED
        # The scanner finds nothing in it; the heuristics do.
        assert verdict(attachment_message(zip_with_script, "a.zip")) == FILTERED
    finally:
        rx.close()
    assert rx.queued() == ["B0000000002.MSG", "B0000000002.RCP"]
    viruslog = inst.spool / "viruslog"
    assert sorted(p.name for p in viruslog.iterdir()) == ["B0000000003.MSG", "B0000000003.RCP"]
    assert (viruslog / "B0000000003.RCP").read_bytes().endswith(
        b"\r\n\r\n  ------------ warning ------------\r\n"
        b"  The doubt of the \"unknown virus\".\r\n"
        b"  ---------------------------------\r\n")
    assert rx.temp_files() == []


def test_a_plugin_that_cannot_be_loaded_fails_temporarily(inst):
    broken = inst.program_folder / "broken.so"
    broken.write_bytes(b"not a library")
    broken.chmod(0o755)
    rx = Receiver(inst, service={"ThirdPartyModeule": str(broken) + " -x"})
    try:
        assert end_of_data(rx.port, "--to", "taro@example.test") == NOT_SCANNED
    finally:
        rx.close()
    assert rx.queued() == []
    events = (inst.root / "log" / "eventlog").read_text(errors="replace")
    assert "The scanner plug-in was not run" in events and "broken.so" in events
    assert rx.temp_files() == []


def test_a_repeated_mail_is_refused_once_seen(inst):
    (inst.spool / "maildblog").mkdir(parents=True)
    inst.set_value("SOFTWARE\\TRALM\\ZEB\\Lists\\ml@example.test", "WhoCanSend", 2)
    inst.set_value("SOFTWARE\\TRALM\\ZEB\\Lists\\ml@example.test\\Members\\taro@example.test",
                   "Name", "")
    rx = Receiver(inst, service={"FTM": 1})
    body = "The same offer again and again.\nSecond line of it.\n"
    try:
        first = end_of_data(rx.port, "--to", "taro@example.test", "--body", body)
        second = end_of_data(rx.port, "--to", "taro@example.test", "--body", body)
        # One message for a list and another recipient is checked twice, and
        # never counts as its own repeat.
        listed = end_of_data(rx.port, "--to", "ml@example.test,hanako@example.test",
                             "--body", "A first mail to the list.\n")
    finally:
        rx.close()
    assert (first, second, listed) == (ACCEPTED, FILTERED, ACCEPTED)
    log = day_log_text(inst.spool / "maildblog")
    assert "B0000000002.MSG] / [maildb=" in log and "B0000000001.MSG] mach!!" in log, log
    assert sorted(p.name for p in (inst.spool / "maildb").iterdir()) == [
        "B0000000001.MSG", "B0000000001.RCP", "B0000000003.MSG", "B0000000003.RCP"]
    assert rx.temp_files() == []
