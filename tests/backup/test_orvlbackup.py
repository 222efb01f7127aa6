"""orvlbackup driven from outside: a settings file written by hand is
imported, exported again, and lands in the mirror while clustering."""
import os
import pathlib
import subprocess
import tempfile

import pytest

BUILD = pathlib.Path(os.environ.get("ORVEL_BUILD", "build/release"))
PROGRAM = BUILD / "backup" / "orvlbackup"

# A settings file as a person writes it: LF line ends, a comment, type words
# in upper case, a hex list continued on an indented line, a multi-string.
HAND_WRITTEN = """REGEDIT4
; quick settings for a test machine

[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB]
"MailSpoolDir"="%ORVEL_ROOT%/spool"
"PortNo"=DWORD:00000019
"DomainNamesAreLocal"=hex:65,78,61,6d,70,6c,65,2e,63,6f,6d,00,\\
    74,65,73,74,2e,6f,72,67,00
"Greeting"="ORVEL ESMTP ready"

[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB\\Lists\\team@example.com\\Members\\ann@example.com]

[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\ORVLRS\\Parameters]
"ListenIP"=hex(7):2a,2c,32,35,00,00
"Pair"=hex(7):61,00,62,00,00,00

[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters]
"NameServer"="127.0.0.53"
"""


def run(cwd, root, *args, argv0="orvlbackup"):
    env = dict(os.environ, ORVEL_ROOT=str(root))
    return subprocess.run([argv0, *args], executable=str(PROGRAM), cwd=cwd, env=env,
                          capture_output=True, timeout=60)


@pytest.fixture
def root():
    with tempfile.TemporaryDirectory(prefix="obk-", dir="/tmp") as d:
        yield pathlib.Path(d)


def write_backup(folder, text):
    (folder / "backup").mkdir(parents=True, exist_ok=True)
    (folder / "backup" / "orvl-ms.reg").write_bytes(text.encode())


def test_hand_written_file_imports_and_exports(root):
    inst, work_in, work_out = root / "inst", root / "in", root / "out"
    for d in (inst, work_in, work_out):
        d.mkdir()
    write_backup(work_in, HAND_WRITTEN)

    r = run(work_in, inst, "-i", "-v=3")
    assert r.returncode == 0, r.stderr
    assert r.stdout.decode().endswith(".\nRestore completed.\n")
    assert r.stderr == b""

    r = run(work_out, inst, "-o", "-v=3")
    assert r.returncode == 0, r.stderr
    assert r.stdout.decode().endswith("\nBackup completed.\n")
    text = (work_out / "backup" / "orvl-ms.reg").read_bytes().decode()
    assert text.startswith("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM]\r\n")
    for line in [
        '"PortNo"=dword:00000019',
        '"DomainNamesAreLocal"=hex:65,78,61,6d,70,6c,65,2e,63,6f,6d,00,74,65,73,74,2e,\\\r\n'
        '  6f,72,67,00',
        '"Greeting"="ORVEL ESMTP ready"',
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB\\Lists\\team@example.com\\Members\\ann@example.com]",
        '"ListenIP"=hex(7):2a,2c,32,35,00,00',
        # Every byte as written: the empty string after "b" too.
        '"Pair"=hex(7):61,00,62,00,00,00',
    ]:
        assert "\r\n" + line + "\r\n" in text, line
    assert text.endswith("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\"
                         "Parameters]\r\n\"NameServer\"=\"127.0.0.53\"\r\n")
    # The store keeps the values readable by an administrator.
    assert (inst / "registry").is_dir()


def test_clustering_sends_the_tralm_tree_to_the_mirror(root):
    inst, work = root / "inst", root / "w"
    inst.mkdir()
    work.mkdir()
    write_backup(work, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB]\n"
                       "\"MailSpoolDir\"=\"%ORVEL_ROOT%/spool\"\n\"Clustering\"=dword:00000001\n")
    assert run(work, inst, "-i", "-v=3").returncode == 0
    # Clustering is read when the tool starts: the next import is mirrored.
    write_backup(work, HAND_WRITTEN)
    r = run(work, inst, "-i", "-v=3")
    assert r.returncode == 0, r.stderr
    zeb = inst / "spool" / "reg" / "SOFTWARE" / "TRALM" / "ZEB"
    assert (zeb / "PortNo.1").read_text() == "25"
    assert (zeb / "DomainNamesAreLocal.0").read_bytes() == b"example.com\0test.org\0"
    assert (zeb / "Lists" / "team@example.com" / "Members" / "ann@example.com").is_dir()


def test_program_name_is_no_option_and_failures_exit_non_zero(root):
    inst, work = root / "inst", root / "w"
    inst.mkdir()
    work.mkdir()
    # A program name whose second letter is "i" must not select the import.
    r = run(work, inst, "-v=3", argv0="hi")
    assert r.returncode == 0, r.stderr
    assert (work / "backup" / "orvl-ms.reg").is_file()

    r = run(work, inst, "-h")
    assert r.returncode == 0
    assert r.stdout.decode().startswith("ORVLBACKUP 1.01")

    write_backup(work, "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\..\\..\\x]\n\"a\"=\"b\"\n")
    r = run(work, inst, "-i", "-d", "-v=3")
    assert r.returncode == 1
    assert "completed" not in r.stdout.decode()
    assert "Create Key = SOFTWARE\\TRALM\\..\\..\\x... Failed.\n" in r.stdout.decode()
    assert b"refused" in r.stderr
    assert not (inst / "x").exists() and not (root / "x").exists()
