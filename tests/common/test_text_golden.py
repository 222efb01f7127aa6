"""The golden tables of the text helpers are what Python's codecs say.

The table tests read tests/common/golden/*.tsv and the mail text .ref
files; this test writes them anew with make_golden.py and fails when a
committed table was edited by hand or the script changed without its
tables.
"""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
GOLDEN = os.path.join(HERE, "golden")


def test_golden_tables_come_from_python(tmp_path):
    subprocess.run([sys.executable, os.path.join(GOLDEN, "make_golden.py"), str(tmp_path)], check=True)
    written = sorted(p.name for p in tmp_path.iterdir())
    assert written, "make_golden.py wrote nothing"
    # Every table, and the .ref file of each mail text .in file; the
    # golden pairs of our own file formats are not Python's to say.
    own_formats = {"smtp_path.in", "mailbox_control.in"}
    committed = sorted(n for n in os.listdir(GOLDEN) if n.endswith(".tsv"))
    committed += sorted(n[:-3] + ".ref" for n in os.listdir(GOLDEN)
                        if n.endswith(".in") and n not in own_formats)
    assert written == sorted(committed)
    for name in written:
        with open(os.path.join(GOLDEN, name), encoding="ascii") as f:
            want = f.read()
        assert (tmp_path / name).read_text(encoding="ascii") == want, name
