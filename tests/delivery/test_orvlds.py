"""orvlds from outside: its options, the settings dump of "-debug", and a
pass started by a connection to its pipe."""
import base64
import subprocess

from delivery_fixture import (Installation, agent_settings, copies, kick, orvel_fixture,
                              queue_message, wait_until)


def run(inst, *args):
    return subprocess.run([str(orvel_fixture.PROGRAMS["orvlds"])] + list(args), env=inst.env(),
                          capture_output=True, timeout=30)


def unscramble(data):
    """The plain text of a scrambled text: 0xFF, a key byte, then two hex
    digits per byte XOR the key."""
    assert data[0] == 0xFF
    key = data[1]
    digits = data[2:].decode()
    return bytes(int(digits[i:i + 2], 16) ^ key for i in range(0, len(digits), 2)).decode()


def test_version_and_encode():
    with Installation() as inst:
        r = run(inst, "-version")
        assert r.returncode == 0
        assert r.stdout.decode() == "ORVEL SMTP Delivery Agent (4.78)\n"
        for secret in ["user|pass word", "u|p@ss:w,rd", ""]:
            r = run(inst, "/ENCODE", secret)
            assert r.returncode == 0
            head, token, tail = r.stdout.decode().split("\n")
            assert head == "base64 pack(encode)" and tail == ""
            if secret:
                # The credential form of gateway.dat holds no "," or ":".
                assert "," not in token and ":" not in token
                assert unscramble(base64.b64decode(token)) == secret
            else:
                assert token == ""


def test_gateway_option_writes_send_gateway():
    with Installation() as inst:
        # Without the service's key nothing can be stored: no success claimed.
        r = run(inst, "-gateway", "relay.example.test")
        assert r.returncode == 1 and r.stdout.decode() == "It failed. [relay.example.test]\n"
        agent_settings(inst, MaxThread=2)
        r = run(inst, "-gateway", "relay.example.test")
        assert r.returncode == 0 and r.stdout.decode() == "It succeeded. [relay.example.test]\n"
        value = inst.root / "registry" / "SYSTEM" / "CurrentControlSet" / "Services" / "ORVLDS"
        assert any("SendGateway" in p.name for p in value.iterdir())
        r = run(inst, "-gateway")
        assert r.returncode == 0 and r.stdout.decode() == "It succeeded. []\n"


def test_debug_dump_and_a_kick_starts_a_pass():
    with Installation() as inst:
        agent_settings(inst, Timeout=3600, SMTPAUTHPass="secret-password", SMTPAUTHMode="plain",
                       MailFaillogEnabled=1)
        inst.set_settings("DomainNamesAreLocal", ["local.test", "other.test"])
        inst.set_settings("PostMaster", "admin")
        inst.write_settings(services=("ORVLDS",))
        boxes = inst.root / "boxes"
        with inst.start("orvlds_fixture", ORVEL_FIXTURE_BOXES=boxes) as svc:
            assert svc.wait_for_output("-------------------\n")
            out = svc.output()
            assert "---- regestry ----\n" in out
            assert "Resending interval  3600(s)\n" in out
            assert "SMTP AUTH           PLAIN\n" in out
            assert "SMTP AUTH PASS      **********\n" in out
            assert "secret-password" not in out
            assert "Postmaster          admin@local.test\n" in out
            assert 'LocalDomain List  "local.test" "other.test"\n' in out
            assert "FailLog             on\n" in out
            # The first pass ran at start; with an hour's interval, only a
            # kick brings the next one.
            assert svc.wait_for_output("end VANTDLIncomingA\n")
            queue_message(inst, 7, "sender@origin.test", ["rcpt@remote.test"])
            assert wait_until(lambda: copies(inst, "rcpt@remote.test") == 1, timeout=20,
                              also=lambda: kick(inst))
            assert svc.stop() == 0
        assert not list((inst.spool / "incoming").iterdir())
        assert (inst.spool / "faillog").is_dir()
