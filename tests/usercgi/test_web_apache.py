"""The web manager behind apache2 with mod_cgid. Apache hands a query
without "=" to a CGI program as command-line arguments; such a request must
stay a web request (the users' set, its own rights) and never become the
command-line mode, which acts as the administrator.
"""
import os
import pathlib
import subprocess
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from web_fixture import SYS_PASSWORD, WebInstallation, start_apache  # noqa: E402

pytestmark = pytest.mark.skipif(os.geteuid() != 0, reason="apache2 drops to nobody (needs root)")


def curl(*args):
    r = subprocess.run(["curl", "-s", "-i", "--max-time", "20"] + list(args),
                       capture_output=True, timeout=30)
    head, _, body = r.stdout.partition(b"\r\n\r\n")
    return head.decode(errors="replace"), body


@pytest.fixture(scope="module")
def site():
    with WebInstallation() as inst, start_apache(inst) as server:
        yield inst, server


def test_a_query_without_equals_is_no_command_line(site):
    inst, server = site
    before = inst.snapshot()
    url = server.url("/orvlusercgi?x")
    same_site = server.url("/")
    cases = [
        ("the issue's request", ["-d", "mode=US0", url], b""),
        ("with this site's Referer", ["-e", same_site, "-d", "mode=US0", url], "403"),
        ("the entry page's sign-in", ["-e", same_site, "-d", "mode=O&syspassword=" + SYS_PASSWORD, url],
         None),
        ("a GET", ["-e", same_site, url + "&mode=US0"], None),
    ]
    for what, args, expected in cases:
        head, body = curl(*args)
        assert head.startswith("HTTP/1.1 "), (what, head)
        if expected == b"":
            # No Referer: the request ends after the header lines.
            assert body == b"", (what, body)
        elif expected == "403":
            assert " 403 " in head.splitlines()[0], (what, head)
        # Never the administrator's menu, never a command-line answer.
        assert b"index_l_admin" not in body and b"\x83\x81\x83j\x83\x85\x81[" not in body, what
        assert not body.startswith(b"ng\n") and not body.startswith(b"ok\n"), what
    assert inst.snapshot() == before
    # The same server does run the program for the users' own pages.
    head, body = curl("-e", same_site, server.url("/orvlusercgi/users/?mode=OS"))
    assert " 200 " in head.splitlines()[0]
    assert "メールアカウント".encode("cp932") in body
    error_log = (inst.root / "apache" / "error.log").read_text(errors="replace")
    assert "AH01215" not in error_log, error_log  # nothing printed to standard error
