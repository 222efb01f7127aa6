"""The remote delivery benchmark still runs: a tiny size with the built
orvlds. Nothing here judges a figure; the table only has to come out whole."""
import os
import subprocess

from road import BUILD, SOURCE, missing_programs

import pytest


@pytest.mark.skipif(bool(missing_programs("ORVLDS")) or not os.access("/usr/sbin/smtp-sink", os.X_OK),
                    reason="orvlds or smtp-sink missing")
def test_remote_bench_prints_its_table_at_a_tiny_size():
    r = subprocess.run([str(SOURCE / "bench" / "remote"), "--tiny"],
                       env=dict(os.environ, ORVEL_BUILD=str(BUILD)),
                       capture_output=True, text=True, timeout=300)
    assert r.returncode == 0, r.stdout + r.stderr
    rows = [line.split() for line in r.stdout.splitlines()
            if line.startswith(("plain ", "STARTTLS "))]
    # 2 transports x 3 destination counts x 2 MaxThread values.
    assert len(rows) == 12, r.stdout
    for row in rows:
        assert row[4] != "n/a" and row[5] != "n/a", r.stdout
