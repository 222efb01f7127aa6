"""The approval workflow with the real services: orvlrs holds mail that a
rule covers and sends the request to the approver, orvlds delivers it, the
approver reads it with poplib through orvlpop3s, follows its links (python's
email and urllib.parse) and sends the command mail with AUTH (smtplib,
swaks)."""
import base64
import email
import email.policy
import pathlib
import re
import shutil
import smtplib
import subprocess
import sys
import threading
import urllib.parse
import poplib

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "pylib"))

from orvel_fixture import Installation, free_ports, wait_until  # noqa: E402

DOMAIN = "example.test"
USERS = {"taro": "pw-taro-1", "hanako": "pw-hanako-2", "boss": "pw-boss-3", "jiro": "pw-jiro-4"}
OK = "250 2.0.0 Message received ok."


def account_line(account, password):
    text = base64.b64encode(("%s\t%s\t\t\t" % (account, password)).encode())
    return text.ljust(254, b" ") + b"\r\n"


class Site:
    """An installation with the four users of example.test, a sender rule
    that holds mail to hanako for boss, and orvlrs, orvlds and orvlpop3s."""

    def __init__(self, inst, settings=None):
        self.inst = inst
        self.smtp_port, self.pop3_port = free_ports(2)
        inst.set_settings("DomainNamesAreLocal", [DOMAIN])
        inst.set_settings("HostName", "localhost")
        inst.set_settings("UserManager", 0)
        inst.set_settings("MailInBoxDir", str(inst.root / "mail" / "%USERNAME%"))
        inst.set_settings("MailApproval", 1)
        for name, value in (settings or {}).items():
            inst.set_settings(name, value)
        inst.set_service("ORVLRS", "ListenMode", 1)
        inst.set_service("ORVLRS", "ListenIP", ["127.0.0.1 %d" % self.smtp_port])
        inst.set_service("ORVLRS", "PortNo", self.smtp_port, parameters=True)
        inst.set_service("ORVLRS", "SMTPAUTHMode", "PLAIN LOGIN")
        inst.set_service("ORVLRS", "Timeout", 20)
        inst.set_service("ORVLPOP3S", "ListenMode", 1)
        inst.set_service("ORVLPOP3S", "ListenIP", ["127.0.0.1 %d" % self.pop3_port])
        inst.set_service("ORVLPOP3S", "PortNo", self.pop3_port, parameters=True)
        inst.set_service("ORVLDS", "Timeout", 5, parameters=True)
        inst.write_settings(services=("ORVLRS", "ORVLDS", "ORVLPOP3S"))
        inst.program_file(DOMAIN + ".idx", b"".join(account_line(u, p) for u, p in USERS.items()))
        for user, password in USERS.items():
            folder = self.mailbox(user)
            folder.mkdir(parents=True)
            (folder / "apop.dat").write_bytes(password.encode() + b"\r\n")
        inst.program_file("sender.dat", "hanako@%s,1,,boss@%s\n" % (DOMAIN, DOMAIN))
        self.services = [inst.start("orvlds"),
                         inst.start("orvlpop3s", ports=[self.pop3_port]),
                         inst.start("orvlrs", ports=[self.smtp_port])]

    @property
    def approval(self):
        return self.inst.spool / "approval"

    def held(self):
        return sorted(p.name for p in self.approval.iterdir() if p.is_file())

    def mailbox(self, user):
        return self.inst.root / "mail" / user

    def count(self, user):
        return len(list(self.mailbox(user).glob("*.MSG")))

    def wait_count(self, user, n):
        return wait_until(lambda: self.count(user) >= n, timeout=30) and self.count(user) == n

    def send(self, sender, recipients, message, login=None):
        """SMTP with AUTH as `login` (a user name) when given; the reply to
        the end of data."""
        with smtplib.SMTP("127.0.0.1", self.smtp_port, timeout=30) as s:
            s.ehlo("client.test")
            if login:
                s.login(login, USERS[login])
            s.mail(sender)
            for r in recipients:
                assert s.rcpt(r)[0] == 250
            code, text = s.data(message)
            return "%d %s" % (code, text.decode())

    def pop3(self, user):
        """The user's messages through orvlpop3s, parsed."""
        client = poplib.POP3("127.0.0.1", self.pop3_port, timeout=30)
        try:
            client.user("%s@%s" % (user, DOMAIN))
            client.pass_(USERS[user])
            count, _ = client.stat()
            raw = [b"\r\n".join(client.retr(i + 1)[1]) + b"\r\n" for i in range(count)]
        finally:
            client.quit()
        return [email.message_from_bytes(r, policy=email.policy.default) for r in raw]

    def log_text(self):
        return "".join(p.read_bytes().decode("cp932") for p in sorted((self.approval / "log").glob("*.txt")))

    def close(self):
        for svc in reversed(self.services):
            svc.stop()


@pytest.fixture
def site():
    with Installation() as inst:
        s = Site(inst)
        try:
            yield s
        finally:
            s.close()


def message(subject, body="Please send this out.\r\n", sender="taro@example.test"):
    return ("From: Taro <%s>\r\nTo: hanako@example.test\r\nSubject: %s\r\n"
            "Date: Thu, 17 Dec 2026 09:00:00 +0900\r\nMessage-ID: <plan-%d@example.test>\r\n\r\n%s"
            % (sender, subject, abs(hash(subject)) % 100000, body)).encode()


def text_part(msg):
    part = next(p for p in msg.walk() if p.get_content_maintype() == "text")
    return part.get_content()


def links(msg):
    """The mailto: links of a request or list mail, as (subject, address,
    body) with the body decoded from the plain mail's code page 932."""
    found = []
    for target in re.findall(r"mailto:[^\s<\"]+", text_part(msg)):
        url = urllib.parse.urlsplit(target)
        query = urllib.parse.parse_qs(url.query, encoding="latin-1")
        body = query["body"][0].encode("latin-1").decode("cp932")
        found.append((query["subject"][0], urllib.parse.unquote(url.path), body))
    return found


def follow(site, actor, link, login=True, sender=None):
    """Sends the mail a link composes, as `actor` (AUTH as `actor` too
    unless login names another user or is False)."""
    subject, address, body = link
    text = "Subject: %s\r\n\r\n%s\r\n" % (subject, body.replace("\n", "\r\n"))
    auth = actor if login is True else (login or None)
    return site.send(sender if sender is not None else "%s@%s" % (actor, DOMAIN), [address],
                     text.encode(), login=auth)


def hold_one(site, subject="Quarterly plan"):
    assert site.send("taro@example.test", ["hanako@example.test"], message(subject),
                     login="taro") == OK
    held = site.held()
    assert len(held) == 2, held
    return held[0][:-4]


def test_held_message_released_by_the_approve_link(site):
    identifier = hold_one(site)
    # "B", ten digits, "@", the file-name-safe Base64 of the approver list
    # padded with blanks to a multiple of 6 bytes.
    number, encoded = identifier.split("@")
    assert number == "B0000000001"
    assert base64.urlsafe_b64decode(encoded) == b"boss@example.test" + b" " * 1
    assert site.held() == [identifier + ".MSG", identifier + ".RCP"]

    # The approver gets the request, the sender the hold notice; the
    # recipient nothing yet.
    assert site.wait_count("boss", 1) and site.wait_count("taro", 1)
    assert site.count("hanako") == 0
    request = site.pop3("boss")[0]
    assert request["Subject"].startswith("承認依頼(taro@example.test)")
    assert "Quarterly plan" in request["Subject"]
    assert request["To"] == "boss@example.test"
    assert request.get_content_type() == "multipart/mixed"
    text = text_part(request)
    assert "送信承認の可否" in text and "[送信先アドレス]" in text and "hanako@example.test" in text
    attached = [p for p in request.walk() if p.get_content_type() == "message/rfc822"]
    assert len(attached) == 1
    assert attached[0].get_content()["Subject"] == "Quarterly plan"
    approve, reject = links(request)
    assert approve[0] == "approval_" + identifier and reject[0] == "reject_" + identifier
    assert approve[1] == "taro@example.test"
    assert approve[2] == ("Date: Thu, 17 Dec 2026 09:00:00 +0900\nFrom: Taro <taro@example.test>\n"
                          "Subject: Quarterly plan")
    notice = site.pop3("taro")[0]
    assert "（boss@example.test）の承認が必要な為" in text_part(notice)

    # The approval releases the message, re-stamped.
    assert follow(site, "boss", approve) == OK
    assert site.held() == []
    assert site.wait_count("hanako", 1)
    released = site.pop3("hanako")[0]
    assert released["X-Creation-Date"] == "Thu, 17 Dec 2026 09:00:00 +0900"
    assert released["Date"] != released["X-Creation-Date"]
    assert released["Subject"] == "Quarterly plan"
    assert released.get_content().startswith("Please send this out.")
    # The sender is told (through the command mail's recipient).
    assert site.wait_count("taro", 2)
    approved = site.pop3("taro")[1]
    assert approved["Subject"] == "承認通知(boss@example.test)"
    assert "によって承認され送信されました" in text_part(approved)
    log = site.log_text()
    assert re.fullmatch(r"\[\d{4}/\d\d/\d\d:\d\d:\d\d:\d\d\] \[承認\] 承認者=boss@example\.test "
                        r"\(127\.0\.0\.1\) 承認メール=%s 送信先=hanako@example\.test\n"
                        % re.escape(identifier), log), log

    # A second approval finds nothing to release: the actor is told so.
    assert follow(site, "boss", approve) == OK
    assert site.wait_count("boss", 2)
    done = site.pop3("boss")[1]
    assert "対象の承認処理は既に完了しています。" in done.get_content()
    assert done["Subject"] == "対象の承認処理は既に完了しています。"
    assert site.count("hanako") == 1


def test_commands_from_anyone_but_the_authenticated_approver_release_nothing(site):
    identifier = hold_one(site)
    assert site.wait_count("boss", 1)
    approve, reject = links(site.pop3("boss")[0])
    idx = site.inst.program_folder / (DOMAIN + ".idx")
    idx_before = idx.read_bytes()
    tries = [
        dict(login=False),                        # no AUTH
        dict(login="jiro"),                       # AUTH as another user
        dict(login="boss", sender=""),            # from <>
    ]
    for n, kw in enumerate(tries, start=1):
        assert follow(site, "boss", approve, **kw) == OK, kw
        # Delivered as ordinary mail, and the message stays held.
        assert site.wait_count("taro", 1 + n), kw
        assert site.held() == [identifier + ".MSG", identifier + ".RCP"], kw
    # jiro is no approver of it.
    assert follow(site, "jiro", approve) == OK
    assert site.wait_count("taro", 5)
    # Identifiers that are not of the exact form touch nothing.
    for bad in ("approval_../" + DOMAIN + ".idx", "approval_B0000000001@../../prog/x",
                "reject_B0000000001@*", "approval_" + identifier + "/../x"):
        assert follow(site, "boss", (bad, approve[1], "x")) == OK, bad
    assert site.wait_count("taro", 9)
    assert site.held() == [identifier + ".MSG", identifier + ".RCP"]
    assert idx.read_bytes() == idx_before
    assert site.count("hanako") == 0

    # The approver's reject link discards it; the sender hears why.
    assert follow(site, "boss", reject) == OK
    assert site.held() == []
    assert site.wait_count("taro", 10)
    rejected = site.pop3("taro")[-1]
    assert rejected["Subject"] == "却下通知(boss@example.test)"
    assert "によって却下され破棄されました" in text_part(rejected)
    assert "[却下] 承認者=boss@example.test" in site.log_text()
    assert site.count("hanako") == 0


def test_two_approvals_at_once_deliver_one_copy(site):
    hold_one(site)
    assert site.wait_count("boss", 1)
    approve, _ = links(site.pop3("boss")[0])
    replies = []
    start = threading.Barrier(2)

    def approve_once():
        start.wait()
        replies.append(follow(site, "boss", approve))

    threads = [threading.Thread(target=approve_once) for _ in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert replies == [OK, OK]
    assert site.held() == []
    # One release, and one "already completed" to the approver.
    assert site.wait_count("boss", 2)
    assert site.wait_count("hanako", 1)
    assert wait_until(lambda: not any((site.inst.spool / "incoming").glob("*.RCP")), timeout=30)
    assert site.count("hanako") == 1


def test_swaks_command_with_auth_lists_what_waits(site):
    identifier = hold_one(site)
    assert site.wait_count("boss", 1)
    r = subprocess.run(["swaks", "--server", "127.0.0.1:%d" % site.smtp_port,
                        "--ehlo", "client.test", "--from", "boss@example.test",
                        "--to", "taro@example.test", "--auth", "PLAIN",
                        "--auth-user", "boss", "--auth-password", USERS["boss"],
                        "--header", "Subject: waitlist_", "--body", "list", "--timeout", "20"],
                       capture_output=True, text=True, timeout=60)
    assert OK in r.stdout, r.stdout + r.stderr
    # The list goes to the actor only, with the links of the waiting message.
    assert site.wait_count("boss", 2)
    listing = site.pop3("boss")[1]
    assert listing["Subject"] == "承認待ち一覧(boss@example.test)"
    subjects = [link[0] for link in links(listing)]
    assert subjects == ["waitlist_" + identifier, "approval_" + identifier,
                        "reject_" + identifier]
    assert site.count("taro") == 1  # only the hold notice
    assert site.held() == [identifier + ".MSG", identifier + ".RCP"]


def test_received_mail_refused_and_its_subject_learnt_as_it_stands():
    """Under MailApprovalRevers a rejected sender and subject are learnt;
    a learnt subject holding a star refuses that subject only."""
    with Installation() as inst:
        inst.program_file("reciver.dat", "*@remote.test,1,file=keys.dat,boss@%s\n" % DOMAIN)
        inst.program_file("keys.dat", "black=reciverblackword.dat\nwhite=reciverwhiteword.dat\n"
                                      "envf1=*\n")
        site = Site(inst, settings={"MailApproval": 0, "MailApprovalRevers": 1})
        try:
            assert site.send("x@remote.test", ["hanako@example.test"],
                             message("Offer *", sender="x@remote.test")) == OK
            identifier = site.held()[0][:-4]
            assert site.wait_count("boss", 1)
            request = site.pop3("boss")[0]
            text = text_part(request)
            assert "受信承認の可否" in text and "[拒否] mailto:" in text
            assert site.count("taro") == 0  # no hold notice to outside senders
            _, reject = links(request)
            assert reject[1] == "x@remote.test"
            # MailApprovalRejectRes (on with MailApprovalRevers): the
            # outside sender gets no notice; the command is taken.
            assert follow(site, "boss", reject) == OK
            assert site.held() == []
            learnt = site.inst.program_folder
            assert (learnt / "reciverblackaddr.dat").read_bytes() == b"x@remote.test:-1\r\n"
            assert (learnt / "reciverblackword.dat").read_bytes() == b"*Offer \\*\r\n"
            assert "[拒否] 承認者=boss@example.test" in site.log_text()

            # The learnt subject refuses itself, by its line ...
            with smtplib.SMTP("127.0.0.1", site.smtp_port, timeout=30) as s:
                s.ehlo("client.test")
                s.mail("y@remote.test")
                s.rcpt("hanako@example.test")
                assert s.data(message("Offer *", sender="y@remote.test")) == (
                    552, b"5.7.1 Requested mail action aborted: approval filter. Blacklist line (1)")
            # ... and no other: a star in it is no wildcard.
            assert site.send("y@remote.test", ["hanako@example.test"],
                             message("Offer now", sender="y@remote.test")) == OK
            assert len(site.held()) == 2 and site.held()[0] != identifier + ".MSG"
        finally:
            site.close()


def test_proxy_and_log_commands_answer_the_actor_only(site):
    # jiro names a proxy outside: refused, the notice reports none.
    def command(actor, subject, to="taro@example.test"):
        return site.send("%s@%s" % (actor, DOMAIN), [to],
                         ("Subject: %s\r\n\r\nx\r\n" % subject).encode(), login=actor)

    assert command("jiro", "setproxyuser_outsider@remote.test") == OK
    assert site.wait_count("jiro", 1)
    assert "代理承認者は設定されていません。" in site.pop3("jiro")[0].get_content()
    assert not (site.mailbox("jiro") / "proxyuser.dat").exists()
    # boss hands approvals to jiro: both are told, taro (the recipient) not.
    assert command("boss", "setproxyuser_jiro@example.test") == OK
    assert (site.mailbox("boss") / "proxyuser.dat").read_bytes() == b"jiro@example.test"
    assert site.wait_count("boss", 1) and site.wait_count("jiro", 2)
    assert "'jiro@example.test'" in site.pop3("boss")[0].get_content()
    assert command("boss", "getproxyuser_") == OK
    assert site.wait_count("boss", 2)
    assert "'jiro@example.test'" in site.pop3("boss")[1].get_content()
    assert site.count("taro") == 0

    # A held message now waits for the proxy.
    identifier = hold_one(site)
    assert base64.urlsafe_b64decode(identifier.split("@")[1]).rstrip() == b"jiro@example.test"
    assert site.wait_count("jiro", 3)
    # Only managers read the log (MailApprovalManager is "approval").
    assert command("jiro", "approvalgetlog_") == OK
    assert site.wait_count("jiro", 4)
    assert "機能管理者のみが利用できます" in site.pop3("jiro")[3].get_content()
    # taro's own held messages come back to taro alone (a command to
    # hanako would itself be held by the rule).
    assert command("taro", "waitmail_", to="boss@example.test") == OK
    assert site.wait_count("taro", 2)
    held = site.pop3("taro")[1]
    assert held["Subject"] == "保留中のメール(taro@example.test)"
    assert [p.get_content()["Subject"] for p in held.walk()
            if p.get_content_type() == "message/rfc822"] == ["Quarterly plan"]
    assert site.count("hanako") == 0 and site.count("boss") == 2


def test_failures_leave_nothing_held(site):
    # Refused after it was held (too many Received fields): not held.
    hops = b"".join(b"Received: from hop%d by relay\r\n" % i for i in range(21))
    with smtplib.SMTP("127.0.0.1", site.smtp_port, timeout=30) as s:
        s.ehlo("client.test")
        s.login("taro", USERS["taro"])
        s.mail("taro@example.test")
        s.rcpt("hanako@example.test")
        assert s.data(hops + message("Too far")) == (554, b"5.4.6 too many Received: headers.")
    assert site.held() == []
    # The approval folder cannot take it: 451, nothing held or queued.
    shutil.rmtree(site.approval)
    site.approval.write_bytes(b"")
    with smtplib.SMTP("127.0.0.1", site.smtp_port, timeout=30) as s:
        s.ehlo("client.test")
        s.login("taro", USERS["taro"])
        s.mail("taro@example.test")
        s.rcpt("hanako@example.test")
        code, _ = s.data(message("No room"))
        assert code == 451
    temp = site.inst.spool / "temp"
    assert sorted(p.name for p in temp.iterdir()) == []
    assert not any((site.inst.spool / "incoming").glob("*.RCP"))
    assert site.count("boss") == 0
