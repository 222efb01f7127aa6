#!/usr/bin/env python3
"""Steps of scripts/quickstart that are easier in Python than in bash:

  demo_setup.py settings OUT.reg   fill demo-settings.reg from the environment
  demo_setup.py password-file FOLDER < PASSWORD
                                   write the mailbox's password file
                                   FOLDER/apop.dat, which SMTP AUTH and the
                                   POP3 and IMAP4 challenge mechanisms read
  demo_setup.py wait-listen PORT...  wait until the ports listen

Accounts of the own account database are written by the installed
orvlacct command (write_account), the writer the administration programs
use, with its format and lock.
"""
import os
import pathlib
import re
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent


def multi_string_hex(entries):
    """REGEDIT4 hex(7) bytes of a multi-string value."""
    data = b"".join(e.encode() + b"\0" for e in entries) + b"\0"
    return ",".join("%02x" % b for b in data)


def render_settings(root, domains, hostname, smtp_listen, pop3_listen, imap_listen, smtp_port,
                    pop3_port, imap_port, template=HERE / "demo-settings.reg", data=None,
                    address="127.0.0.1", shared=False):
    """The demo settings as REGEDIT4 text with CR LF lines. `data` holds the
    spool, the mailboxes and the accounts (default: `root`); with `shared`
    it is shared with a second installation (two-machines.reg)."""
    text = pathlib.Path(template).read_text()
    if shared:
        text += "\n" + (HERE / "two-machines.reg").read_text()
    fields = {
        "@ROOT@": str(root),
        "@DATA@": str(data or root),
        "@ADDRESS@": address,
        "@DOMAINS@": multi_string_hex(domains),
        "@DOMAIN@": domains[0],
        "@HOSTNAME@": hostname,
        "@SMTP_LISTEN@": multi_string_hex(smtp_listen),
        "@POP3_LISTEN@": multi_string_hex(pop3_listen),
        "@IMAP_LISTEN@": multi_string_hex(imap_listen),
        "@SMTP_PORT_HEX@": "%08x" % smtp_port,
        "@POP3_PORT_HEX@": "%08x" % pop3_port,
        "@IMAP_PORT_HEX@": "%08x" % imap_port,
    }
    for key, value in fields.items():
        text = text.replace(key, value)
    if re.search(r"@[A-Z_]+@", text):
        raise ValueError("unfilled field in the settings template")
    return "\r\n".join(text.splitlines()) + "\r\n"


def write_account(root, domain, account, password, full_name=""):
    """Adds the account to the own account database of the installation in
    `root` (or gives an existing one the password) through its orvlacct;
    the password goes to its standard input."""
    args = [str(pathlib.Path(root) / "bin" / "orvlacct"), "set", domain, account]
    if full_name:
        args.append(full_name)
    subprocess.run(args, input=password + "\n", text=True, check=True, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, ORVEL_ROOT=str(root)), timeout=60)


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
        imap, imaps = int(env["QS_IMAP_PORT"]), int(env["QS_IMAPS_PORT"])
        address = env.get("QS_ADDRESS") or "127.0.0.1"
        text = render_settings(
            root=env["ORVEL_ROOT"], domains=[env["QS_DOMAIN"]], hostname=env["QS_HOSTNAME"],
            smtp_listen=["%s %d" % (address, smtp), "%s %d*" % (address, smtps)],
            pop3_listen=["%s %d" % (address, pop3), "%s %d*" % (address, pop3s)],
            imap_listen=["%s %d" % (address, imap), "%s %d*" % (address, imaps)],
            smtp_port=smtp, pop3_port=pop3, imap_port=imap, data=env.get("QS_DATA"),
            address=address, shared=bool(env.get("QS_SHARED")))
        out = pathlib.Path(argv[1])
        out.parent.mkdir(parents=True, exist_ok=True)
        out.write_bytes(text.encode())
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
