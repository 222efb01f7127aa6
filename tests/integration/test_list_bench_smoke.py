"""The list distribution benchmark still runs: a tiny list with the built
orvlds. Nothing here judges a figure; the table only has to come out whole."""
import os
import subprocess

import pytest

from road import BUILD, SOURCE, missing_programs


@pytest.mark.skipif(bool(missing_programs("ORVLDS")) or not os.access("/usr/sbin/smtp-sink", os.X_OK),
                    reason="orvlds or smtp-sink missing")
def test_list_bench_prints_its_table_at_a_tiny_size():
    r = subprocess.run([str(SOURCE / "bench" / "lists"), "--tiny"],
                       env=dict(os.environ, ORVEL_BUILD=str(BUILD)),
                       capture_output=True, text=True, timeout=300)
    assert r.returncode == 0, r.stdout + r.stderr
    rows = [line.split() for line in r.stdout.splitlines() if line.startswith(("local ", "remote "))]
    # Local and remote members, each with MaxDivide 0 and 100.
    assert [(row[0], row[1]) for row in rows] == [("local", "0"), ("local", "100"), ("remote", "0"),
                                                  ("remote", "100")], r.stdout
