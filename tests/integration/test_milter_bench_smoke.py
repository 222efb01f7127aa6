"""The milter benchmark still runs: a few messages through each of its three
receivers. Nothing here judges a figure; the table only has to come out
whole, with nothing refused."""
import os
import pathlib
import subprocess

SOURCE = pathlib.Path(os.environ.get("ORVEL_SOURCE", pathlib.Path(__file__).resolve().parents[2]))


def test_milter_bench_prints_its_table_at_a_tiny_size():
    r = subprocess.run([str(SOURCE / "bench" / "run-milter"), "--tiny"], env=dict(os.environ),
                       capture_output=True, text=True, timeout=300)
    assert r.returncode == 0, r.stdout + r.stderr
    rows = {line[:28].strip(): line[28:].split() for line in r.stdout.splitlines()}
    for name in ("MILTER off", "python3-milter, no change", "opendkim signing"):
        assert name in rows, r.stdout
        rate, rate_ratio, cpu, cpu_ratio, refused = rows[name]
        assert float(rate) > 0 and rate_ratio.startswith("x") and refused == "0", r.stdout
