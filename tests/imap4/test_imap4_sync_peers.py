"""Mail programs that add messages to the server: offlineimap3 syncing a
Maildir both ways, and neomutt keeping its copy of a sent message in an
IMAP folder."""
import os
import pty
import re
import select
import subprocess
import time

from imap4_fixture import DOMAIN, imap4_installation

USER = "taro@" + DOMAIN
PASSWORD = "secret"
MESSAGE_NAME = re.compile(r"\d{10}-\d{6}\.MSG")


def message_files(folder):
    return sorted(f.name for f in folder.iterdir() if MESSAGE_NAME.fullmatch(f.name))


def texts(folder):
    return sorted(f.read_bytes() for f in folder.iterdir() if MESSAGE_NAME.fullmatch(f.name))


def test_offlineimap_syncs_both_ways_and_settles(tmp_path):
    with imap4_installation() as p:
        p.set_password_file("taro", PASSWORD)  # what its CRAM-MD5 proves
        inbox = p.mailbox("taro") / "INBOX"
        inbox.mkdir()
        # Two messages on the server, the second one flagged.
        (inbox / "0000000001-100000.MSG").write_bytes(
            b"Subject: far one\r\nMessage-ID: <f1@example.test>\r\n\r\nfar body one\r\n")
        (inbox / "0000000002-101000.MSG").write_bytes(
            b"Subject: far two\r\nMessage-ID: <f2@example.test>\r\n\r\nfar body two\r\n")
        # And a folder with a Japanese name, one message on each side.
        japanese = p.mailbox("taro") / "&ZeVnLIqe-"
        japanese.mkdir()
        (japanese / "0000000001-000000.MSG").write_bytes(
            b"Subject: far kanji\r\nMessage-ID: <fj@example.test>\r\n\r\nfar kanji body\r\n")
        # One message only in the Maildir, flagged there.
        near = tmp_path / "near"
        for sub in ("cur", "new", "tmp"):
            (near / "INBOX" / sub).mkdir(parents=True)
        (near / "INBOX" / "cur" / "1700000000.1_1.host:2,F").write_bytes(
            b"Subject: near one\nMessage-ID: <n1@example.test>\n\nnear body one\n")
        for sub in ("cur", "new", "tmp"):
            (near / "&ZeVnLIqe-" / sub).mkdir(parents=True)
        (near / "&ZeVnLIqe-" / "cur" / "1700000000.2_1.host:2,").write_bytes(
            b"Subject: near kanji\nMessage-ID: <nj@example.test>\n\nnear kanji body\n")
        rc = tmp_path / "offlineimaprc"
        rc.write_text(
            "[general]\naccounts = test\nmetadata = %s/meta\n\n"
            "[Account test]\nlocalrepository = near\nremoterepository = far\n\n"
            "[Repository near]\ntype = Maildir\nlocalfolders = %s\n\n"
            "[Repository far]\ntype = IMAP\nremotehost = 127.0.0.1\nremoteport = %d\n"
            "remoteuser = %s\nremotepass = %s\nssl = no\nstarttls = no\n"
            "folderfilter = lambda name: name in ('INBOX', '&ZeVnLIqe-')\n"
            % (tmp_path, near, p.port, USER, PASSWORD))

        def offlineimap():
            r = subprocess.run(["offlineimap", "-c", str(rc), "-o", "-u", "basic"],
                               capture_output=True, timeout=60, cwd=tmp_path)
            out = (r.stdout + r.stderr).decode(errors="replace")
            assert r.returncode == 0 and "ERROR" not in out, out
            return out

        def near_messages():
            """{body line: maildir flags} of the Maildir."""
            got = {}
            for f in (near / "INBOX" / "cur").iterdir():
                assert b"\r" not in f.read_bytes()
                body = f.read_bytes().split(b"\n\n", 1)[1].decode()
                got[body] = f.name.rsplit(":2,", 1)[1]
            return got

        with p.start():
            offlineimap()
            # Each side has the other's messages, with their flags; the
            # uploaded one under the next UID.
            for f in (near / "INBOX" / "new").iterdir():
                f.rename(near / "INBOX" / "cur" / f.name)
            assert near_messages() == {"far body one\n": "", "far body two\n": "F",
                                       "near body one\n": "F"}
            names = message_files(inbox)
            assert names[:2] == ["0000000001-100000.MSG", "0000000002-101000.MSG"]
            assert re.fullmatch(r"0000000003-.01...\.MSG", names[2]), names
            assert b"\r\n\r\nnear body one\r\n" in (inbox / names[2]).read_bytes()
            # The Japanese folder, both ways.
            assert texts(japanese)[1].endswith(b"\r\n\r\nnear kanji body\r\n"), texts(japanese)
            kanji = sorted(f.read_bytes() for d in ("cur", "new") for f in (near / "&ZeVnLIqe-" / d).iterdir())
            assert [t.rsplit(b"\n\n", 1)[1] for t in kanji] == [b"far kanji body\n", b"near kanji body\n"]

            # Seen near for the first, Seen far for the second: each reaches
            # the other side.
            cur = near / "INBOX" / "cur"
            for f in cur.iterdir():
                if b"far body one" in f.read_bytes():
                    f.rename(cur / (f.name + "S"))
            (inbox / names[1]).rename(inbox / "0000000002-001010.MSG")
            offlineimap()
            assert near_messages() == {"far body one\n": "S", "far body two\n": "FS",
                                       "near body one\n": "F"}
            names = message_files(inbox)
            assert names[0][11:] in ("100010.MSG", "000010.MSG"), names
            assert names[1] == "0000000002-001010.MSG"

            # A further run finds nothing to do on either side.
            before = (message_files(inbox), texts(inbox), sorted(f.name for f in cur.iterdir()))
            offlineimap()
            assert (message_files(inbox), texts(inbox), sorted(f.name for f in cur.iterdir())) \
                == before


def run_on_terminal(argv, env, answers, timeout=30):
    """Runs `argv` on a pseudo-terminal; each (pattern, keys) of `answers`
    types `keys` once the screen has shown `pattern`. Returns the exit
    status and everything shown."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execvpe(argv[0], argv, env)
    shown = b""
    pending = list(answers)
    looked = 0  # where the next pattern is looked for
    deadline = time.monotonic() + timeout
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 0.5)
            if ready:
                try:
                    chunk = os.read(fd, 65536)
                except OSError:  # the terminal's other side closed
                    break
                if not chunk:
                    break
                shown += chunk
            if pending and re.search(pending[0][0], shown[looked:]):
                os.write(fd, pending.pop(0)[1])
                looked = len(shown)
        else:
            os.kill(pid, 9)
    finally:
        os.close(fd)
    _, status = os.waitpid(pid, 0)
    return status, shown.decode(errors="replace")


def test_neomutt_keeps_its_copy_in_an_imap_folder(tmp_path):
    # Its batch mode (message on standard input) skips an Fcc into an IMAP
    # folder by design, so it runs on a terminal with a draft, as a person
    # sends: the prompts confirmed, "y" on the compose screen.
    with imap4_installation() as p:
        p.set_password_file("taro", PASSWORD)
        root = p.mailbox("taro")
        for name in ("INBOX", "Sent"):
            (root / name).mkdir()
        handed = tmp_path / "handed.eml"
        sendmail = tmp_path / "sendmail"
        sendmail.write_text("#!/bin/sh\ncat > %s\n" % handed)
        sendmail.chmod(0o755)
        rc = tmp_path / "muttrc"
        rc.write_text(
            'set from="%s"\nset use_from=yes\nset sendmail="%s"\n'
            'set folder="imap://127.0.0.1:%d/"\nset imap_user="%s"\nset imap_pass="%s"\n'
            "set ssl_starttls=no\nset ssl_force_tls=no\n"
            'set spoolfile="+INBOX"\nset record="+Sent"\nset copy=yes\nset editor="true"\n'
            'set header_cache=""\nset message_cachedir=""\n'
            % (USER, sendmail, p.port, USER, PASSWORD))
        draft = tmp_path / "draft.eml"
        draft.write_text("From: %s\nTo: jiro@example.test\nSubject: kept copy\n\n"
                         ".a line with a dot\nlast line\n" % USER)
        env = dict(os.environ, TERM="xterm", HOME=str(tmp_path), LANG="C.UTF-8")
        with p.start():
            status, shown = run_on_terminal(
                ["neomutt", "-n", "-F", str(rc), "-H", str(draft)], env,
                [(rb"To: ", b"\r"), (rb"Subject: ", b"\r"), (rb"Security: ", b"y")])
            assert status == 0 and "Mail sent" in shown, shown[-2000:]
        # The copy is the message it handed on (its Date made on its own,
        # maybe a second later), stored seen, dot-stuffed.
        sent = message_files(root / "Sent")
        assert len(sent) == 1 and sent[0].endswith("-100010.MSG"), sent
        stored = (root / "Sent" / sent[0]).read_bytes()
        assert b"\r\n..a line with a dot\r\nlast line\r\n" in stored

        def undated(text):
            return re.sub(rb"(?m)^Date: .*\n", b"", text)

        assert undated(stored.replace(b"\r\n..", b"\r\n.").replace(b"\r\n", b"\n")) \
            == undated(handed.read_bytes())
