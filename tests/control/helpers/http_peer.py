"""A small HTTP server on a loopback address for the panel's download
tests. Paths: /list (200, a version list), /moved (301 to /list),
/relative (302 to a relative /list), /twice (301 to /moved), /gone (301 to
/missing), /noloc (302 without Location), /missing (404 with a body),
/broken (500 with a body), /long (200, a body of 100000 bytes),
/ftp (301 to an ftp:// address), /rules (200, a filter list), /badrules
(200, a filter list with a line of an unknown key). Asking for the name
"admin" and the password "s3cret" with Basic authentication (realm "orvel
updates"): /private (200, the version list), /private-moved (301 to
/private on the same server), /private-elsewhere (302 to /private under
the name localhost, another server to the client).
Usage: http_peer.py ADDRESS PORTFILE [LISTFILE]. The port is written to
PORTFILE once the server listens; LISTFILE, when given, is served as /list."""
import base64
import http.server
import sys

LIST = b"RS 4.50\nDS 4.49\nPOP3S 4.49\nIMAP4S 4.49\nMANAGER 4.49\nCONTROL 4.35\n"
RULES = b"Virus:test\r\nSubject:bad\r\nBody:\r\nany text\r\nBodyEnd:\r\nLevel:100\r\nVirusEnd:\r\n"
BAD_RULES = b"Virus:test\r\nSubjekt:bad\r\nVirusEnd:\r\n"
CREDENTIALS = base64.b64encode(b"admin:s3cret").decode()


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", location=None, challenge=None):
        self.send_response(status)
        if location is not None:
            self.send_header("Location", location)
        if challenge is not None:
            self.send_header("WWW-Authenticate", challenge)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        base = "http://%s:%d" % self.server.server_address[:2]
        routes = {
            "/list": (200, LIST, None),
            "/moved": (301, b"", base + "/list"),
            "/relative": (302, b"", "/list"),
            "/twice": (301, b"", base + "/moved"),
            "/gone": (301, b"", base + "/missing"),
            "/noloc": (302, b"", None),
            "/missing": (404, b"<html>not here</html>", None),
            "/broken": (500, b"<html>broken</html>", None),
            "/long": (200, b"RS " + b"4" * 99997, None),
            "/ftp": (301, b"", "ftp://127.0.0.1/list"),
            "/rules": (200, RULES, None),
            "/badrules": (200, BAD_RULES, None),
        }
        if self.path.startswith("/private"):
            if self.headers.get("Authorization") != "Basic " + CREDENTIALS:
                self.answer(401, b"<html>who are you</html>", challenge='Basic realm="orvel updates"')
                return
            port = self.server.server_address[1]
            routes.update({
                "/private": (200, LIST, None),
                "/private-moved": (301, b"", base + "/private"),
                "/private-elsewhere": (302, b"", "http://localhost:%d/private" % port),
            })
        if self.path == "/list" and len(sys.argv) > 3:
            with open(sys.argv[3], "rb") as f:
                self.answer(200, f.read())
            return
        self.answer(*routes.get(self.path, (404, b"no route", None)))


server = http.server.HTTPServer((sys.argv[1], 0), Handler)
with open(sys.argv[2] + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
import os  # noqa: E402
os.rename(sys.argv[2] + ".tmp", sys.argv[2])
server.serve_forever()
