"""An installation with the web manager's settings, web servers of our own
in front of orvlusercgi (lighttpd with the configuration that
scripts/webmanager installs, or apache2 with mod_cgid), and the requests a
page's forms make, with its form token.

Each server listens on a loopback address of the test's own; nothing of the
packaged servers' configurations is used or started.
"""
import base64
import hashlib
import html.parser
import os
import pathlib
import random
import shutil
import subprocess
import sys
import time
import urllib.parse
import urllib.request

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[0] / "pylib"))
from orvel_fixture import BUILD, Installation, free_port, wait_until  # noqa: E402

SOURCE = pathlib.Path(os.environ.get("ORVEL_SOURCE", HERE.parents[1]))
CGI = BUILD / "usercgi" / "orvlusercgi"
TEMPLATES = BUILD / "usercgi" / "templates"
LIGHTTPD_CONF = SOURCE / "scripts" / "webmanager.d" / "lighttpd.conf"

SYS_PASSWORD = "Sys-Pa55"
# HTTP logins: the administrator, a domain administrator, and a login that
# the web server knows but orvl-manager.ini does not list.
LOGINS = {"boss": "boss-pw", "dom": "dom-pw", "mallory": "mallory-pw"}


def scrambled(text, key=0x5A):
    return bytes([0xFF, key]) + "".join("%02x" % (b ^ key) for b in text.encode()).encode()


class FormTokenReader(html.parser.HTMLParser):
    """The form token a page's forms carry."""

    def __init__(self):
        super().__init__()
        self.token = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "input" and a.get("name") == "formtoken":
            self.token = a.get("value")


def request(server, set_, fields, login=None, post=True):
    """One request from the server's own pages; the page as text."""
    url = server.url("/orvlusercgi/%s/" % set_)
    data = urllib.parse.urlencode(fields, encoding="cp932").encode()
    req = urllib.request.Request(url if post else url + "?" + data.decode(),
                                 data=data if post else None,
                                 headers={"Referer": server.url("/")})
    if login:
        token = base64.b64encode(("%s:%s" % (login, LOGINS[login])).encode()).decode()
        req.add_header("Authorization", "Basic " + token)
    with urllib.request.urlopen(req, timeout=30) as r:
        return r.read().decode("cp932")


def form_token(server, set_, login=None):
    """The form token of a page of the set, as a browser would take it."""
    forms = FormTokenReader()
    forms.feed(request(server, set_, {"mode": "SA"}, login, post=False))
    assert forms.token
    return forms.token


def change(server, set_, fields, login=None):
    fields = dict(fields, formtoken=form_token(server, set_, login))
    return request(server, set_, fields, login)


def loopback_address():
    """A loopback address for this test alone."""
    return "127.%d.%d.%d" % (random.randrange(16, 250), random.randrange(1, 250),
                             random.randrange(2, 250))


class WebInstallation(Installation):
    """A fresh installation whose web manager reads its templates from the
    root (so user logs stay inside it) and lists the logins of LOGINS."""

    def __init__(self):
        super().__init__(prefix="orvweb-")
        self.work = self.root / "work"
        self.work.mkdir()
        self.templates = self.root / "templates"
        shutil.copytree(TEMPLATES, self.templates)
        (self.work / "orvl-manager.ini").write_text(
            "'templates\nfolder=%s\n\n'URL path\nurlpath=/orvlusercgi\n\n"
            "admin=boss\ndomadmin=dom dom.example\n" % self.templates)
        self.set_value("SOFTWARE\\ORVEL\\CGI", "workfolder", str(self.work) + "/")
        self.set_value("SOFTWARE\\TRALM\\ZEB\\Secur", "SysPassword", scrambled(SYS_PASSWORD))
        self.set_settings("DomainNamesAreLocal", ["dom.example"])
        self.spool.mkdir(exist_ok=True)
        self.write_settings()

    def snapshot(self):
        """Every file of the settings store, the spool and the template
        folder (where the user logs go) with a digest of its bytes."""
        files = {}
        for top in ("registry", "spool", "templates", "work"):
            base = self.root / top
            for path in sorted(base.rglob("*")) if base.exists() else []:
                if path.is_file():
                    files[str(path.relative_to(self.root))] = hashlib.sha256(path.read_bytes()).hexdigest()
        return files


class Server:
    def __init__(self, args, log, address, port):
        self.address, self.port = address, port
        self.log = log
        self._out = open(log, "wb")
        self.proc = subprocess.Popen(args, stdout=self._out, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL)
        if not wait_until(self._listening, timeout=20):
            self.stop()
            raise RuntimeError("the web server did not start:\n" + pathlib.Path(log).read_text())

    def _listening(self):
        import socket
        if self.proc.poll() is not None:
            return False
        try:
            with socket.create_connection((self.address, self.port), timeout=0.5):
                return True
        except OSError:
            return False

    def url(self, path):
        return "http://%s:%d%s" % (self.address, self.port, path)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._out.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def start_lighttpd(inst, address=None):
    """lighttpd with the shipped configuration, filled in as
    scripts/webmanager fills it, in the installation's "web" folder."""
    address = address or loopback_address()
    port = free_port(address)
    web = inst.root / "web"
    for sub in ("htdocs", "tmp"):
        (web / sub).mkdir(parents=True, exist_ok=True)
    shutil.copy(SOURCE / "scripts" / "webmanager.d" / "index.html", web / "htdocs" / "index.html")
    lines = []
    for login, password in LOGINS.items():
        hashed = subprocess.run(["openssl", "passwd", "-6", "-stdin"], input=password.encode(),
                                capture_output=True, check=True).stdout.decode().strip()
        lines.append("%s:%s\n" % (login, hashed))
    (web / "htpasswd").write_text("".join(lines))
    text = LIGHTTPD_CONF.read_text()
    for key, value in {"@ADDRESS@": address, "@PORT@": str(port), "@WEB@": str(web),
                       "@BIN@": str(CGI.parent), "@ROOT@": str(inst.root),
                       "@USER_SETTINGS@": ""}.items():
        text = text.replace(key, value)
    conf = web / "lighttpd.conf"
    conf.write_text(text)
    subprocess.run(["lighttpd", "-tt", "-f", str(conf)], check=True, capture_output=True)
    return Server(["lighttpd", "-D", "-f", str(conf)], web / "lighttpd.out", address, port)


APACHE_MODULES = ("mpm_event", "authz_core", "alias", "env", "cgid")


def start_apache(inst, address=None):
    """apache2 with mod_cgid, a configuration of its own (no file of the
    packaged server is read), running the CGI as nobody."""
    address = address or loopback_address()
    port = free_port(address)
    web = inst.root / "apache"
    (web / "htdocs").mkdir(parents=True, exist_ok=True)
    # The server's children and the CGI run as nobody: they read the
    # installation and run a copy of the program.
    shutil.copy2(CGI, web / "orvlusercgi")
    for path in [inst.root] + list(inst.root.rglob("*")):
        os.chmod(path, os.stat(path).st_mode | 0o055 | (0o011 if path.is_dir() else 0))
    modules = "\n".join("LoadModule %s_module /usr/lib/apache2/modules/mod_%s.so" % (m, m)
                        for m in APACHE_MODULES)
    conf = web / "apache2.conf"
    conf.write_text("""{modules}
ServerRoot "{web}"
ServerName {address}
Listen {address}:{port}
PidFile "{web}/apache2.pid"
ErrorLog "{web}/error.log"
ScriptSock "{web}/cgid.sock"
User nobody
Group nogroup
DocumentRoot "{web}/htdocs"
ScriptAlias /orvlusercgi "{web}/orvlusercgi"
SetEnv ORVEL_ROOT "{root}"
<Directory "{web}">
  Require all granted
</Directory>
""".format(modules=modules, web=web, address=address, port=port, root=inst.root))
    return Server(["apache2", "-f", str(conf), "-DFOREGROUND"], web / "apache2.out", address, port)
