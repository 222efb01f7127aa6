"""Domains, aliases and mailing lists through the web manager behind
lighttpd: the administrator sets the domain's operation password, the domain
administrator adds an alias and a list with two members with the parts of
that password; another domain, the list's add-in module and hostile names
are refused and leave the installation's files as they were."""
import base64
import sys
import urllib.error
import urllib.parse
import urllib.request

import pytest

HERE = __import__("pathlib").Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from web_fixture import CGI, LOGINS, FormTokenReader, WebInstallation, start_lighttpd  # noqa: E402

pytestmark = pytest.mark.skipif(not CGI.exists(), reason="the web manager is not built")

DOMAIN = "dom.example"
ZEB = ("registry", "SOFTWARE", "TRALM", "ZEB")


@pytest.fixture(scope="module")
def site():
    with WebInstallation() as inst, start_lighttpd(inst) as server:
        yield inst, server


def request(server, set_, fields, login, post=True):
    """The status and the page of one request from the server's own pages."""
    data = urllib.parse.urlencode(fields, encoding="cp932")
    url = server.url("/orvlusercgi/%s/" % set_)
    req = urllib.request.Request(url if post else url + "?" + data,
                                 data=data.encode() if post else None,
                                 headers={"Referer": server.url("/")})
    token = base64.b64encode(("%s:%s" % (login, LOGINS[login])).encode()).decode()
    req.add_header("Authorization", "Basic " + token)
    try:
        with urllib.request.urlopen(req, timeout=30) as r:
            return r.status, r.read().decode("cp932")
    except urllib.error.HTTPError as e:
        return e.code, ""


def change(server, set_, fields, login):
    # The domain choice page carries a form, and with it the token.
    parser = FormTokenReader()
    parser.feed(request(server, set_, {"mode": "MU"}, login, post=False)[1])
    assert parser.token
    return request(server, set_, dict(fields, formtoken=parser.token), login)


def stored(inst):
    """The installation's files but the sign-in counters: each account's
    share, which a correct password resets, and the address's count across
    accounts, which keeps the failures at other accounts."""
    return {k: v for k, v in inst.snapshot().items()
            if not k.startswith(("spool/weblock/", "spool/authlock/"))}


def test_domain_administrator_keeps_aliases_and_lists_with_the_password_parts(site):
    inst, server = site
    status, page = change(server, "admman", {"mode": "MS", "next": "P", "domname": DOMAIN,
                                             "dompass": "u-pw,a-pw,l-pw", "dommaxaccount": "9"}, "boss")
    assert status == 200 and "ドメインの設定" in page
    assert "a-pw" not in page

    status, page = change(server, "domman", {"mode": "NA", "domname": DOMAIN, "dompass": "a-pw",
                                             "aliases": "info@" + DOMAIN,
                                             "mappedto": "kim@" + DOMAIN}, "dom")
    assert status == 200 and "エイリアスの追加" in page
    alias = inst.root.joinpath(*ZEB, "Aliases", "00000001")
    assert ("info@" + DOMAIN).encode() in alias.joinpath("Alias.val").read_bytes()

    fields = {"domname": DOMAIN, "dompass": "l-pw", "mlname": "ml@" + DOMAIN}
    assert change(server, "domman", dict(fields, mode="LA"), "dom")[0] == 200
    status, page = change(server, "domman", dict(fields, mode="LS", next="P",
                                                 mlmember="kim@%s\r\n<x>@outside.test\r\n" % DOMAIN),
                          "dom")
    assert status == 200
    assert "kim@%s<BR>" % DOMAIN in page and "&lt;x&gt;@outside.test<BR>" in page
    members = inst.root.joinpath(*ZEB, "Lists", "ml@" + DOMAIN, "Members")
    assert len([p for p in members.iterdir() if p.is_dir()]) == 2

    # The aliases' part does not open the lists, nor the users' part the
    # domain's own values.
    assert change(server, "domman", dict(fields, mode="LS", dompass="a-pw"), "dom")[0] == 403
    assert change(server, "domman", {"mode": "MS", "domname": DOMAIN, "dompass": "u-pw"}, "dom")[0] == 403


def test_other_domains_the_module_and_hostile_names_change_nothing(site):
    inst, server = site
    change(server, "admman", {"mode": "MS", "next": "P", "domname": DOMAIN,
                              "dompass": "u-pw,a-pw,l-pw"}, "boss")
    change(server, "admman", {"mode": "LA", "domname": DOMAIN, "mlname": "news@" + DOMAIN}, "boss")
    before = stored(inst)
    refused = [
        ("domman", {"mode": "NA", "domname": "other.example", "dompass": "a-pw",
                    "aliases": "x@other.example", "mappedto": "kim"}, "dom"),
        ("domman", {"mode": "LS", "next": "P", "domname": DOMAIN, "dompass": "l-pw",
                    "mlname": "news@" + DOMAIN, "mladdinproc": "evil.so"}, "dom"),
        ("domman", {"mode": "MA", "domname": "new.example"}, "dom"),
        ("admman", {"mode": "MA", "domname": "x@../../etc"}, "boss"),
        ("admman", {"mode": "LA", "domname": DOMAIN, "mlname": "a/b"}, "boss"),
        ("admman", {"mode": "NA", "domname": DOMAIN, "aliases": "../x@" + DOMAIN, "mappedto": "kim"}, "boss"),
        ("admman", {"mode": "LS", "next": "P", "domname": DOMAIN, "mlname": "news@" + DOMAIN,
                    "mlmember": "ok@%s\n../../etc/x" % DOMAIN}, "boss"),
        ("admman", {"mode": "NA", "domname": DOMAIN, "aliases": "y@" + DOMAIN,
                    "mappedto": "kim\r\nroot"}, "boss"),
    ]
    for set_, fields, login in refused:
        status, page = change(server, set_, fields, login)
        assert status in (400, 403) or "できません" in page, (fields, status)
    assert stored(inst) == before
