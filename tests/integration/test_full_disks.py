"""Full disks on a real small file system, each while mail comes in: the
spool, the mailboxes, the spool's log folders. A tmpfs of a few MB is
mounted where the installation keeps that part (a loop-mounted ext4 image
where no tmpfs can be mounted), filled up to the last byte while eight
sessions send, and emptied again. Nothing that got "250" is lost, no
message is half-written, everything arrives once space returns (the
sessions try a refused message again, as a client does), and each
condition writes one event, not one per message."""
import os
import pathlib
import re
import subprocess
import tempfile
import time

import pytest

from road import DOMAIN, DemoInstallation, SmtpLoad, missing_programs, wait_for

REQUIRED = ("ORVLRS", "ORVLDS", "ORVLPOP3S")
pytestmark = [
    pytest.mark.skipif(bool(missing_programs(*REQUIRED)),
                       reason="service programs not built: %s" % missing_programs(*REQUIRED)),
    pytest.mark.skipif(os.geteuid() != 0, reason="mounting a small file system needs root"),
]

USERS = ["fd%d" % i for i in range(2)]
LOGS = ("acceptlog", "receivelog", "inlog", "outlog", "outlocallog", "faillog", "receivepop3",
        "receiveimap4", "pop3log", "imap4log")


class SmallDisk:
    """A file system of `size_mb` MB mounted at `path`: a tmpfs, or where
    that cannot be mounted an ext4 image on a loop device."""

    def __init__(self, path, size_mb=4):
        self.path = pathlib.Path(path)
        self.path.mkdir(parents=True, exist_ok=True)
        self.image = None
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dm,mode=0755" % size_mb, "tmpfs",
                            str(self.path)], capture_output=True, text=True)
        if r.returncode != 0:
            fd, self.image = tempfile.mkstemp(prefix="orvel-disk-", suffix=".img")
            os.close(fd)
            subprocess.run(["truncate", "-s", "%dM" % size_mb, self.image], check=True)
            subprocess.run(["mkfs.ext4", "-q", "-F", self.image], check=True, capture_output=True)
            r = subprocess.run(["mount", "-o", "loop", self.image, str(self.path)],
                               capture_output=True, text=True)
            if r.returncode != 0:
                os.unlink(self.image)
                pytest.skip("no small file system can be mounted here: %s" % r.stderr.strip())
        self.filler = self.path / ".filler"

    def fill(self):
        """Takes every free byte."""
        fd = os.open(self.filler, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
        try:
            for size in (1 << 20, 65536, 4096, 512, 1):
                block = b"\0" * size
                try:
                    while True:
                        os.write(fd, block)
                except OSError:
                    pass
        finally:
            os.close(fd)

    def empty(self):
        self.filler.unlink(missing_ok=True)

    def close(self):
        subprocess.run(["umount", "-l", str(self.path)], capture_output=True)
        if self.image:
            os.unlink(self.image)


def delivered(demo):
    """{token: [file contents]} of every copy in the users' mailboxes."""
    copies = {}
    for user in USERS:
        for path in demo.mailbox_files(user):
            data = path.read_bytes()
            m = re.search(rb"token ([0-9a-f]{32})", data)
            copies.setdefault(m.group(1).decode() if m else None, []).append(data)
    return copies


def warnings(demo):
    """The event-log lines of warnings and errors, by source."""
    path = demo.root / "log" / "eventlog"
    lines = path.read_text(errors="replace").splitlines() if path.exists() else []
    return [line for line in lines if " warning " in line or " error " in line]


@pytest.mark.parametrize("place", ["spool", "mailbox", "logs"])
def test_a_full_disk_during_a_load_loses_nothing_and_warns_once(place):
    with DemoInstallation() as demo:
        disk = SmallDisk(demo.root / place)
        try:
            if place == "logs":
                (demo.root / "spool").mkdir()
                for log in LOGS:
                    (disk.path / log).mkdir()
                    (demo.root / "spool" / log).symlink_to(disk.path / log)
            demo.quickstart()
            if place == "logs":
                # A log line that cannot be written is reported with VLog on.
                demo.import_settings('REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB]\n'
                                     '"VLog"=dword:00000001\n')
                demo.restart()
            for user in USERS:
                demo.add_account(user, user + "-pw-5T1")
            # Eight sessions; a refused message is tried again, as a client does.
            with SmtpLoad([("127.0.0.1", demo.smtp_port)], ["%s@%s" % (u, DOMAIN) for u in USERS],
                          sessions=8, pause=(0.02, 0.1), retry=True) as load:
                assert wait_for(lambda: load.count() >= 20, 60), "no mail got through before the disk filled"
                before = len(warnings(demo))
                disk.fill()
                during = load.count()
                time.sleep(8)
                full_accepted = load.count() - during
                disk.empty()
                assert wait_for(lambda: load.count() >= during + full_accepted + 20, 90), \
                    "mail does not get through after the disk has room again"
            events = warnings(demo)[before:]
            print("%s full: %d accepted in all, %d while full, %d refusals, events: %s"
                  % (place, len(load.accepted), full_accepted, len(load.refusals), events))

            # Everything that got 250 arrives, once, whole.
            assert wait_for(lambda: set(load.accepted) <= set(delivered(demo)), 240), \
                "%d of %d accepted messages never arrived" % (
                    len(set(load.accepted) - set(delivered(demo))), len(load.accepted))
            copies = delivered(demo)
            assert None not in copies, "a mailbox file without its text"
            for token in load.accepted:
                assert len(copies[token]) == 1, "message %s arrived %d times" % (token, len(copies[token]))
                assert copies[token][0].endswith(b"token %s\r\n.\r\n" % token.encode()), "half-written copy"
            assert set(copies) <= set(load.accepted), "a copy of a message that was never accepted"
            assert wait_for(lambda: not any(
                p.suffix.lower() in (".rcp", ".msg") for p in (demo.spool / "incoming").iterdir()), 60)

            # The full disk is reported, once per service and condition.
            by_source = {}
            for line in events:
                key = re.search(r"(\S+) (warning|error) (\d+)", line).groups()
                by_source[key] = by_source.get(key, 0) + 1
            assert all(n == 1 for n in by_source.values()), events
            assert events, "nobody reported the full disk"
            if place == "logs":
                assert full_accepted > 0, "a full log folder stopped the mail"
            if place == "spool":
                assert any(r.startswith("b'45") for r in load.refusals), load.refusals[:5]
        finally:
            demo.quickstart("stop", check=False)
            disk.close()
