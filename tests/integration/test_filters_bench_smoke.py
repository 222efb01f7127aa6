"""The benchmark of the receiver's end-of-data checks still runs: a tiny size
in an installation of its own. No figure is judged; the table only has to
come out whole."""
import os
import pathlib
import subprocess

SOURCE = pathlib.Path(__file__).resolve().parents[2]


def test_filters_bench_prints_its_table_at_a_tiny_size():
    r = subprocess.run([str(SOURCE / "bench" / "filters"), "--tiny"], env=dict(os.environ),
                       capture_output=True, text=True, timeout=300)
    assert r.returncode == 0, r.stdout + r.stderr
    rows = [line for line in r.stdout.splitlines()
            if line.startswith(("VirusCheck on, 1,000 rules", "FTM on, 100 entries"))]
    assert len(rows) == 2, r.stdout
    for row in rows:
        assert len(row.split()[-3:]) == 3, r.stdout
