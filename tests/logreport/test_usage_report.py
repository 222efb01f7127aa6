"""tallyra's mailbox usage report and per-computer logs on a clustered
installation: Clustering and MailSpoolDir in the registry store, the mailbox
settings in the registry mirror below the spool (both written by the
settings backup tool's import), mailboxes of a local domain and a plain one,
and alert.ini naming a program that notes its arguments."""
import datetime
import os
import pathlib
import subprocess
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[0] / "pylib"))
from orvel_fixture import BUILD, Installation  # noqa: E402

TALLYRA = BUILD / "logreport" / "tallyra"
pytestmark = pytest.mark.skipif(not TALLYRA.exists(), reason="tallyra not built")


@pytest.fixture
def cluster(tmp_path):
    with Installation() as inst:
        inst.set_settings("Clustering", 1)
        inst.set_settings("MailSpoolDir", str(inst.spool))
        inst.write_settings()
        # With Clustering set, the import writes these into the mirror.
        inst.set_settings("MailInBoxDir", str(inst.root / "mail") + "/%USERNAME%")
        inst.set_settings("MailInBoxSize", 1000)
        inst.set_settings("DomainNamesAreLocal", b"example.test\0")
        inst.write_settings()
        zeb = inst.spool / "reg" / "SOFTWARE" / "TRALM" / "ZEB"
        assert (zeb / "MailInBoxDir.2").exists() and (zeb / "DomainNamesAreLocal.0").exists()
        for name, size in (("example.test/taro", 790), ("example.test/hanako", 800),
                           ("example.test/jiro", 950), ("plain", 0)):
            box = inst.root / "mail" / name
            box.mkdir(parents=True)
            if size:
                (box / "B0000000001.MSG").write_bytes(b"x" * size)
        yield inst


def run(inst, work, *args):
    r = subprocess.run([str(TALLYRA), *args], cwd=str(work), env=inst.env(), capture_output=True, timeout=60)
    assert r.returncode == 0, r.stderr
    return r.stdout


def test_usage_rows_marks_and_alerts(cluster, tmp_path):
    calls = tmp_path / "calls.txt"
    alert = tmp_path / "alert.sh"
    alert.write_text("#!/bin/sh\nprintf '[%%s]' \"$@\" >> %s\necho >> %s\n" % (calls, calls))
    alert.chmod(0o755)
    (tmp_path / "alert.ini").write_text("%s\nadmin@example.test\n" % alert)
    day = datetime.date.today().strftime("%Y%m%d")

    out = run(cluster, tmp_path, "-l9", "-p80", "-a", "-o" + day, "-v1", "-d").decode("cp932")
    root = str(cluster.root / "mail") + "/"
    work = (tmp_path / "Tallyra.txt").read_text()
    assert work == ("%s*\n%s,4\n\nMailbox\n" % (root, root) +
                    "%sexample.test/hanako,80%%\t800 byte\n" % root +
                    "%sexample.test/jiro,95%%\t950 byte\n" % root +
                    "%sexample.test/taro,79%%\t790 byte\n" % root +
                    "%splain,0%%\t0 byte\n" % root)
    # Both mailboxes at or over 80 % started the program once each.
    assert calls.read_text() == ("[hanako@example.test][admin@example.test][]\n"
                                 "[jiro@example.test][admin@example.test][]\n")
    assert "mMailSpoolDir=%s\n" % root in out
    assert "==== ALERT ===== %sexample.test/jiro" % root in out
    assert "==== ALERT ===== %sexample.test/taro" % root not in out

    html = run(cluster, tmp_path, "-l9", "-p80", "-o" + day, "-d").decode("cp932")
    assert "BOX</CAPTION>" in html
    assert '<TD BGCOLOR="#808080"><FONT SIZE=2>%sexample.test/hanako</FONT>' % root in html
    assert '<TD BGCOLOR="#99FF99"><FONT SIZE=2>%sexample.test/taro</FONT>' % root in html


def test_one_day_of_every_computer(cluster, tmp_path):
    day = datetime.date.today()
    stamp = day.strftime("%d/%b/%Y")
    for computer, count in (("alpha", 1), ("beta", 2)):
        folder = cluster.spool / "inlog" / computer
        folder.mkdir(parents=True)
        line = "<B0000000001@%s> [%s:10:00:00] 192.0.2.1 client.test a@x.test b@example.test\n" % (computer, stamp)
        (folder / (day.strftime("%y%m%d") + ".log")).write_text(line * count)
    (cluster.spool / "inlog" / "from").mkdir()
    run(cluster, tmp_path, "-l2", "-m1", "-o" + day.strftime("%Y%m%d"), "-v1", "-d")
    work = (tmp_path / "Tallyra.txt").read_text()
    yymmdd = day.strftime("%y%m%d")
    spool = str(cluster.spool)
    assert work == ("%s/inlog/alpha/\n%s(alpha),1\n\nFrom address Lists\n192.0.2.1,1\n\nTo address Lists\n\n"
                    "%s/inlog/beta/\n%s(beta),2\n\nFrom address Lists\n192.0.2.1,2\n\nTo address Lists\n\n"
                    % (spool, yymmdd, spool, yymmdd))
