"""The users' table editor behind lighttpd: with only her own password a
user saves her reply texts, but no file that runs a program, lifts her
mailbox limit, switches a service back on or holds her password; such a
file stays byte for byte as the administrator left it. Reading never
shows the password file."""
import hashlib
import re
import sys

import pytest

HERE = __import__("pathlib").Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from web_fixture import CGI, WebInstallation, change, request, start_lighttpd  # noqa: E402

pytestmark = pytest.mark.skipif(not CGI.exists(), reason="the web manager is not built")

DOMAIN = "dom.example"
PASSWORD = "Kim-pw-1"
REFUSED_PAGE = "ファイルを開けませんでした。"
# What a user would like the agent to run for her.
PLUG_IN = "[AutoProcess]\r\nModule=sluice.so orvlsc+query ORVLRS > x\r\n"

# The files the administrator left in the mailbox, and whether the user may
# save each on her own pages.
ADMIN_FILES = {
    "zeb.ctl": b"[AutoForward]\r\nForwardTo=boss@dom.example\r\nForwardFrom=\r\n\r\n[Delivery]\r\nDiscard=no\r\n",
    "size.ctl": b"1000",
    "$offpop3": b"",
    "$offimap4": b"",
    "$Shared": b"team w",
    "$sharepop3": b"",
    "$offsmtp": b"",
    "send.txt": b"boss@dom.example\r\n",
    "usetime.dat": b"Mon,9:00-17:00\r\n",
    "sender.dat": b"*@dom.example\r\n",
    "B0000000001.MSG": b"Subject: kept\r\n\r\nbody\r\n.\r\n",
}
CASES = [
    ("zeb.ctl", False),
    ("ZEB.CTL", False),
    ("size.ctl", False),
    ("SIZE.CTL", False),
    ("apop.dat", False),
    ("APOP.DAT", False),
    ("$offpop3", False),
    ("$offimap4", False),
    ("$shared", False),
    ("$sharepop3", False),
    ("$offsmtp", False),
    ("send.txt", False),
    ("usetime.dat", False),
    ("sender.dat", False),
    ("B0000000001.MSG", False),
    ("imap.idx", False),
    ("uid", False),
    ("inbox.lnk", False),
    ("notes.txt", False),
    ("autorply.txt", True),
    ("NOREPLY.TXT", True),
    ("permitfrom.txt", True),
]


@pytest.fixture(scope="module")
def site():
    with WebInstallation() as inst:
        inst.set_settings("UserManager", 0)
        inst.set_settings("MailInBoxDir", str(inst.root / "mail" / "%USERNAME%"))
        inst.write_settings()
        with start_lighttpd(inst) as server:
            page = change(server, "admman", {"mode": "A", "group": DOMAIN, "id": "kim",
                                              "newpass": PASSWORD, "auth": "on"}, "boss")
            assert "登録しました。" in page, page
            box = inst.root / "mail" / "kim"
            for name, data in ADMIN_FILES.items():
                (box / name).write_bytes(data)
            yield inst, server, box


def digests(box):
    return {p.name: hashlib.sha256(p.read_bytes()).hexdigest() for p in box.iterdir() if p.is_file()}


@pytest.mark.parametrize("name,writable", CASES)
def test_users_save_only_their_own_texts(site, name, writable):
    inst, server, box = site
    before = digests(box)
    page = change(server, "users", {"mode": "TS", "group": DOMAIN, "id": "kim", "oldpass": PASSWORD,
                                    "tablename": name, "tabledata": PLUG_IN})
    after = digests(box)
    if writable:
        assert REFUSED_PAGE not in page
        saved = [n for n in after if n.lower() == name.lower()]
        assert len(saved) == 1 and (box / saved[0]).read_bytes() == PLUG_IN.encode()
        assert {n: d for n, d in after.items() if n != saved[0]} == \
            {n: d for n, d in before.items() if n != saved[0]}
    else:
        assert REFUSED_PAGE in page
        assert after == before
    assert not (box / "x").exists()


def test_reading_never_shows_the_password_file(site):
    inst, server, box = site
    stored = (box / "apop.dat").read_bytes()
    assert stored
    shown = stored.strip().decode("latin-1")
    who = {"group": DOMAIN, "id": "kim", "oldpass": PASSWORD}
    for name in ("apop.dat", "APOP.DAT", "Apop.Dat"):
        page = request(server, "users", dict(who, mode="T", tablename=name))
        assert REFUSED_PAGE in page and shown not in page
        # Nor on the administrator's pages.
        page = request(server, "admman", dict(who, mode="T", tablename=name), "boss")
        assert shown not in page
    # Her own files she may read.
    page = request(server, "users", dict(who, mode="T", tablename="size.ctl"))
    assert REFUSED_PAGE not in page and re.search(r">1000\r?\n</TEXTAREA>", page)
