"""The expected account databases of the writer's test are what Python's
base64 makes of the records: make_writer_golden.py writes them anew, and
this fails when a committed file was edited by hand or the script changed
without its files."""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
GOLDEN = os.path.join(HERE, "account_db", "writer")


def test_writer_goldens_come_from_python(tmp_path):
    subprocess.run([sys.executable, os.path.join(GOLDEN, "make_writer_golden.py"), str(tmp_path)],
                   check=True)
    written = sorted(p.name for p in tmp_path.iterdir())
    assert written == sorted(n for n in os.listdir(GOLDEN) if n.endswith(".idx"))
    for name in written:
        with open(os.path.join(GOLDEN, name), "rb") as f:
            assert (tmp_path / name).read_bytes() == f.read(), name
