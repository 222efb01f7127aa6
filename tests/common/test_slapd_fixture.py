"""The shared slapd fixture that integration tests use for directory accounts:
it serves the fixture tree on loopback, survives a stop and restart, and
leaves nothing behind."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))

from slapd import Slapd, slapd_server  # noqa: E402,F401


def whoami(server, dn, password):
    return subprocess.run(["ldapwhoami", "-x", "-H", server.uri, "-D", dn, "-w", password],
                          capture_output=True, text=True)


def test_serves_the_tree_and_restarts(slapd_server):
    taro = "uid=taro,ou=people,dc=example,dc=test"
    assert whoami(slapd_server, taro, "taro-pass").returncode == 0
    assert whoami(slapd_server, taro, "wrong").returncode != 0
    found = subprocess.run(["ldapsearch", "-x", "-LLL", "-H", slapd_server.uri, "-b", "dc=example,dc=test",
                            "(cn=ZEBUsers)", "member"], capture_output=True, text=True, check=True)
    assert "member: uid=hanako,ou=people,dc=example,dc=test" in found.stdout

    slapd_server.stop()
    assert whoami(slapd_server, taro, "taro-pass").returncode != 0
    slapd_server.restart()
    assert whoami(slapd_server, taro, "taro-pass").returncode == 0


def test_close_removes_the_folder():
    server = Slapd().start()
    folder = server.dir
    assert os.path.isdir(folder)
    server.close()
    assert not os.path.exists(folder)
