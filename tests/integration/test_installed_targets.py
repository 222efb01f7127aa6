"""The quick start builds only the targets the build names in
installed-targets.txt and then installs the whole build: every program and
library the install puts into the program folder must be one of them, or
the quick start installs a file it never built (or fails on it)."""
import os
import pathlib
import subprocess

BUILD = pathlib.Path(os.environ["ORVEL_BUILD"])


def test_every_installed_program_is_a_named_target(tmp_path):
    named = (BUILD / "installed-targets.txt").read_text().split()
    assert "orvlrs" in named and "sluice" in named
    subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(tmp_path)],
                   check=True, capture_output=True, timeout=300)
    with_elf = sorted(p.name for p in tmp_path.iterdir()
                      if p.is_file() and p.read_bytes()[:4] == b"\x7fELF")
    assert with_elf == sorted("sluice.so" if n == "sluice" else n for n in named)
