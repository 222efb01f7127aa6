#!/usr/bin/env python3
"""Steps of scripts/quickstart that are easier in Python than in bash:

  demo_setup.py settings OUT.reg   fill demo-settings.reg from the environment
  demo_setup.py account FOLDER DOMAIN USER [FULL NAME] < PASSWORD
                                   add or replace one account of the own
                                   account database FOLDER/DOMAIN.idx (the
                                   password is read from standard input, so
                                   it never shows in a process listing)
  demo_setup.py password-file FOLDER < PASSWORD
                                   write the mailbox's password file
                                   FOLDER/apop.dat, which SMTP AUTH and the
                                   POP3 challenge mechanisms read
  demo_setup.py wait-listen PORT...  wait until the ports listen

The account database is the documented format: one 256-byte line per
account, the Base64 text of "account TAB password TAB full name TAB group TAB
home" padded with blanks to 254 characters, then CR LF. The file is replaced
through a temporary "<file>.~mp" and kept readable by its owner only, since
the password is stored as given.
"""
import base64
import os
import pathlib
import re
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
RECORD_TEXT = 254  # Base64 characters per line before CR LF


def multi_string_hex(entries):
    """REGEDIT4 hex(7) bytes of a multi-string value."""
    data = b"".join(e.encode() + b"\0" for e in entries) + b"\0"
    return ",".join("%02x" % b for b in data)


def render_settings(root, domains, hostname, smtp_listen, pop3_listen, smtp_port, pop3_port,
                    template=HERE / "demo-settings.reg"):
    """The demo settings as REGEDIT4 text with CR LF lines."""
    fields = {
        "@ROOT@": str(root),
        "@DOMAINS@": multi_string_hex(domains),
        "@DOMAIN@": domains[0],
        "@HOSTNAME@": hostname,
        "@SMTP_LISTEN@": multi_string_hex(smtp_listen),
        "@POP3_LISTEN@": multi_string_hex(pop3_listen),
        "@SMTP_PORT_HEX@": "%08x" % smtp_port,
        "@POP3_PORT_HEX@": "%08x" % pop3_port,
    }
    text = pathlib.Path(template).read_text()
    for key, value in fields.items():
        text = text.replace(key, value)
    if re.search(r"@[A-Z_]+@", text):
        raise ValueError("unfilled field in the settings template")
    return "\r\n".join(text.splitlines()) + "\r\n"


def account_line(account, password, full_name="", group="", home=""):
    fields = [account, password, full_name, group, home]
    for f in fields:
        if "\t" in f or "\r" in f or "\n" in f:
            raise ValueError("account fields cannot hold tabs or line ends")
    text = base64.b64encode("\t".join(fields).encode()).decode()
    if len(text) > RECORD_TEXT:
        raise ValueError("account record too long for one line")
    return (text.ljust(RECORD_TEXT) + "\r\n").encode()


def read_accounts(path):
    """The account names of an existing database, in file order, with their lines."""
    records = []
    try:
        data = pathlib.Path(path).read_bytes()
    except FileNotFoundError:
        return records
    for raw in data.split(b"\n"):
        text = raw.rstrip(b"\r").split(b" ")[0]
        if not text:
            continue
        try:
            fields = base64.b64decode(text).decode(errors="replace").split("\t")
        except ValueError:
            continue
        records.append((fields[0], raw.rstrip(b"\r") + b"\r\n"))
    return records


def write_account(folder, domain, account, password, full_name="", group="", home=""):
    """Adds the account, or replaces the record of the same name (without
    regard to case). Returns the database path."""
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    path = folder / (domain.lower() + ".idx")
    line = account_line(account, password, full_name, group, home)
    lines, replaced = [], False
    for name, old in read_accounts(path):
        if name.lower() == account.lower():
            if not replaced:
                lines.append(line)
            replaced = True
        else:
            lines.append(old)
    if not replaced:
        lines.append(line)
    temp = path.with_name(path.name + ".~mp")
    fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(b"".join(lines))
        f.flush()
        os.fsync(f.fileno())
    os.replace(temp, path)
    return path


def scrambled(text):
    """The stored form of a secret: 0xFF, a key byte, then two lower-case
    hex digits of each byte XOR the key (not encryption; it keeps the
    password out of plain sight)."""
    key = 16 + int(time.time() * 1000) % 239
    return bytes([0xFF, key]) + "".join("%02x" % (b ^ key) for b in text.encode()).encode()


def write_password_file(folder, password):
    """Writes FOLDER/apop.dat (line 1 the password), readable by its owner
    only, replacing it whole."""
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    path = folder / "apop.dat"
    temp = folder / "apop.dat.~mp"
    fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(scrambled(password) + b"\r\n")
        f.flush()
        os.fsync(f.fileno())
    os.replace(temp, path)
    return path


def listening_ports():
    """The local TCP ports in LISTEN state."""
    ports = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    fields = line.split()
                    if fields[3] == "0A":
                        ports.add(int(fields[1].rsplit(":", 1)[1], 16))
        except OSError:
            pass
    return ports


def wait_listening(ports, timeout=30):
    """True once every port listens (the services open their listeners a
    moment after they report running)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if set(ports) <= listening_ports():
            return True
        time.sleep(0.1)
    return False


def main(argv):
    if len(argv) >= 2 and argv[0] == "settings":
        env = os.environ
        smtp, smtps = int(env["QS_SMTP_PORT"]), int(env["QS_SMTPS_PORT"])
        pop3, pop3s = int(env["QS_POP3_PORT"]), int(env["QS_POP3S_PORT"])
        text = render_settings(
            root=env["ORVEL_ROOT"], domains=[env["QS_DOMAIN"]], hostname=env["QS_HOSTNAME"],
            smtp_listen=["127.0.0.1 %d" % smtp, "127.0.0.1 %d*" % smtps],
            pop3_listen=["127.0.0.1 %d" % pop3, "127.0.0.1 %d*" % pop3s],
            smtp_port=smtp, pop3_port=pop3)
        out = pathlib.Path(argv[1])
        out.parent.mkdir(parents=True, exist_ok=True)
        out.write_bytes(text.encode())
        return 0
    if len(argv) >= 4 and argv[0] == "account":
        full_name = argv[4] if len(argv) > 4 else ""
        password = sys.stdin.readline().rstrip("\r\n")
        write_account(argv[1], argv[2], argv[3], password, full_name)
        return 0
    if len(argv) == 2 and argv[0] == "password-file":
        write_password_file(argv[1], sys.stdin.readline().rstrip("\r\n"))
        return 0
    if len(argv) >= 2 and argv[0] == "wait-listen":
        ports = [int(p) for p in argv[1:]]
        if wait_listening(ports):
            return 0
        sys.stderr.write("not listening after 30 s: %s\n"
                         % sorted(set(ports) - listening_ports()))
        return 1
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
