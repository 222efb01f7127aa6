"""The benchmarks still run: a tiny size against a fresh demo installation.
Nothing here judges a figure; the table only has to come out whole."""
import os
import subprocess

import pytest

from road import SOURCE, DemoInstallation, missing_programs

REQUIRED = ("ORVLRS", "ORVLDS", "ORVLPOP3S", "ORVLIMAP4S")
pytestmark = pytest.mark.skipif(bool(missing_programs(*REQUIRED)),
                                reason="service programs not built: %s"
                                % missing_programs(*REQUIRED))


@pytest.fixture(scope="module")
def demo():
    with DemoInstallation() as inst:
        inst.quickstart()
        yield inst


def bench(demo, script):
    r = subprocess.run([str(SOURCE / "bench" / script), "--tiny"], env=demo.env(),
                       capture_output=True, text=True, timeout=300)
    assert r.returncode == 0, r.stdout + r.stderr
    return r.stdout


def test_bench_prints_its_table_at_a_tiny_size(demo):
    out = bench(demo, "run")
    for figure in ("SMTP accepted (msg/s)", "SMTP until all in mailbox (s)",
                   "orvlrs CPU per message (ms)", "orvlds CPU per message (ms)",
                   "POP3 login + LIST (s)", "POP3 RETR all (s)",
                   "IMAP login + SELECT, merge (s)", "IMAP login + SELECT (s)",
                   "RSS per idle SMTP session (KiB)", "RSS per idle POP3 session (KiB)",
                   "RSS per idle IMAP session (KiB)", "RSS per selected IMAP (KiB)",
                   "orvlimap4s CPU while idling (ms)"):
        line = next((l for l in out.splitlines() if l.startswith(figure)), None)
        assert line is not None, out
        # At this size a CPU figure may be below the clock tick (0.000),
        # which leaves its growth "n/a"; the figures themselves must be there.
        assert len(line[len(figure):].split()) >= 2, out
    refused = next(l for l in out.splitlines() if l.startswith("SMTP refused messages"))
    assert refused.split()[3:5] == ["0", "0"], out


def test_approval_bench_prints_its_rounds_and_puts_the_settings_back(demo):
    out = bench(demo, "approval")
    rows = [l.split() for l in out.splitlines() if l[:1].isdigit()]
    assert len(rows) == 1 and len(rows[0]) == 5 and rows[0][4] == "0", out
    assert "median on/off ratio:" in out
    # The rule file it wrote is gone again.
    assert not (demo.root / "bin" / "sender.dat").exists()


RIVALS = ("/usr/lib/postfix/sbin/master", "/usr/sbin/smtp-source", "/usr/sbin/smtp-sink",
          "/usr/sbin/dovecot", "/usr/lib/dovecot/imap", "/usr/lib/dovecot/pop3")


@pytest.mark.skipif(not all(os.access(p, os.X_OK) for p in RIVALS),
                    reason="postfix, dovecot-pop3d and dovecot-imapd are needed")
def test_whole_system_table_has_every_row_with_its_rival(demo):
    r = subprocess.run([str(SOURCE / "bench" / "run"), "--system", "--tiny"], env=demo.env(),
                       capture_output=True, text=True, timeout=300)
    assert r.returncode == 0, r.stdout + r.stderr
    rows = {l[:46].strip(): l[46:].split() for l in r.stdout.splitlines()}
    # Each row: a figure (and the rival's, or "-") at both sizes, then the
    # two growth columns.
    with_rival = ("SMTP accepted (msg/s)", "SMTP delivered into the mailbox (msg/s)",
                  "POP3 RETR of every message (s)", "IMAP FETCH 1:* BODY.PEEK[] (s)",
                  "SMTP idle session (KiB, 5 sessions)", "POP3 idle session (KiB, 5 sessions)",
                  "IMAP idle session, INBOX selected (KiB, 5)")
    ours_only = ("remote delivery to smtp-sink (msg/s)",
                 "list of n local members, MaxDivide 0 (s)",
                 "list of n remote members, MaxDivide 0 (s)")
    for figure in with_rival + ours_only:
        assert figure in rows and len(rows[figure]) == 6, r.stdout
        values = rows[figure]
        assert "n/a" not in (values[0], values[2]), r.stdout
        if figure in with_rival:
            assert not {"-", "n/a"} & {values[1], values[3]}, r.stdout
