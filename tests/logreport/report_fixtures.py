"""What the report mailing tests share: a demo installation with its
services running and a local account to send as, its demo mailbox read with
poplib, a front end's program folder, and a throw-away account whose crontab
the scheduler may change (so that no real account's crontab is touched)."""
import os
import pathlib
import poplib
import shutil
import subprocess
import sys
import tempfile

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[0] / "integration"))
from road import BUILD, DOMAIN, DemoInstallation, missing_programs  # noqa: E402,F401

PROGRAMS = ("tallyra", "tallysend", "tallycron")
ALICE_PASSWORD = "alice-pw-5T1"


def program_folder(base, bin_folder, copy=False):
    """A front end's program folder: the report programs beside it (copies
    where another account must run them whatever the build folder allows)."""
    base.mkdir(parents=True, exist_ok=True)
    for name in PROGRAMS:
        if copy:
            shutil.copy(bin_folder / name, base / name)
        else:
            (base / name).symlink_to(bin_folder / name)
    return base


@pytest.fixture(scope="module")
def demo():
    if missing_programs("ORVLRS", "ORVLDS", "ORVLPOP3S"):
        pytest.skip("service programs not built")
    with DemoInstallation() as inst:
        inst.quickstart()
        inst.add_account("alice", ALICE_PASSWORD)
        (inst.mailbox("alice") / "apop.dat").write_bytes(ALICE_PASSWORD.encode() + b"\r\n")
        yield inst


def demo_messages(demo):
    client = poplib.POP3("127.0.0.1", demo.pop3_port, timeout=30)
    try:
        client.user("demo@" + DOMAIN)
        client.pass_(demo.demo_password())
        count, _ = client.stat()
        return [b"\r\n".join(client.retr(i + 1)[1]) + b"\r\n" for i in range(count)]
    finally:
        client.quit()


@pytest.fixture
def cron_user():
    if os.geteuid() != 0 or not shutil.which("useradd") or not shutil.which("crontab"):
        pytest.skip("needs root, useradd and crontab")
    user = "orvlcr%d" % (os.getpid() % 100000)
    subprocess.run(["useradd", "-M", "-d", "/nonexistent", user], check=True, capture_output=True)
    try:
        yield user
    finally:
        subprocess.run(["crontab", "-r", "-u", user], capture_output=True)
        subprocess.run(["userdel", user], capture_output=True)


@pytest.fixture
def user_folder():
    """A folder that other accounts can reach."""
    folder = pathlib.Path(tempfile.mkdtemp(prefix="orvl-", dir="/tmp"))
    folder.chmod(0o755)
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


def crontab_of(user=None):
    """A crontab's text (empty when there is none): the user's, or that of
    the account running the tests."""
    r = subprocess.run(["crontab", "-l"] + (["-u", user] if user else []), capture_output=True,
                       text=True)
    return r.stdout if r.returncode == 0 else ""
