"""SMTP servers for the delivery agent's tests: aiosmtpd on a loopback
address, recording every message it takes (envelope and text), and told how
to answer: RCPT and DATA replies by address, a slow greeting, STARTTLS, TLS
from the first byte, AUTH offered without TLS; or, as a sink, only counting what it takes.

    from smtp_peer import SmtpPeer
    with SmtpPeer("127.0.0.2", port) as peer:
        peer.rcpt_replies["late@two.test"] = "451 4.3.0 later"
        ...
        peer.messages      # [Message(sender, recipients, text, tls)]
"""
import asyncio
import collections
import pathlib
import ssl
import threading
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult

Message = collections.namedtuple("Message", "sender recipients text tls client")


class _Handler:
    def __init__(self, peer):
        self.peer = peer

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        reply = self.peer.rcpt_replies.get(address.lower())
        if reply:
            return reply
        envelope.rcpt_tos.append(address)
        return "250 2.1.5 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.peer.data_reply:
            return self.peer.data_reply
        if not self.peer.keep:
            self.peer.count += 1
            return "250 2.0.0 queued"
        tls = session.ssl is not None or \
            server.transport.get_extra_info("ssl_object") is not None
        message = Message(envelope.mail_from, list(envelope.rcpt_tos), envelope.content, tls,
                          session.peer[0])
        with self.peer.lock:
            self.peer.messages.append(message)
        if self.peer.boxes is not None:
            for rcpt in message.recipients:
                box = pathlib.Path(self.peer.boxes) / rcpt.lower()
                box.mkdir(parents=True, exist_ok=True)
                (box / ("%d.%d" % (time.monotonic_ns(), threading.get_ident()))).write_bytes(
                    message.text)
        return "250 2.0.0 queued"


class _SlowSmtp(SMTP):
    delay = 0

    async def _handle_client(self):
        if self.delay:
            await asyncio.sleep(self.delay)
        await super()._handle_client()


class SmtpPeer:
    def __init__(self, host, port, certificate=None, starttls=False, implicit_tls=False,
                 greeting_delay=0, offer_auth=False, boxes=None, keep=True):
        self.host, self.port = host, port
        self.rcpt_replies = {}
        self.data_reply = None
        self.messages = []
        self.auth_attempts = []
        self.lock = threading.Lock()
        self.boxes = boxes
        self.keep = keep      # False: messages are only counted
        self.count = 0
        context = None
        if certificate:
            context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            context.load_cert_chain(*certificate)
        kwargs = {}
        if starttls:
            kwargs["tls_context"] = context
        if offer_auth:
            kwargs.update(authenticator=self._authenticate, auth_require_tls=False,
                          auth_required=False)
        class _Controller(Controller):
            def factory(self):
                smtp = _SlowSmtp(self.handler, **self.SMTP_kwargs)
                smtp.delay = greeting_delay
                return smtp

        self.controller = _Controller(_Handler(self), hostname=host, port=port,
                                      ssl_context=context if implicit_tls else None,
                                      server_kwargs=kwargs, ready_timeout=10)

    def _authenticate(self, server, session, envelope, mechanism, auth_data):
        self.auth_attempts.append(mechanism)
        return AuthResult(success=True)

    def received(self, recipient):
        with self.lock:
            return [m for m in self.messages if recipient in m.recipients]

    def start(self):
        self.controller.start()
        return self

    def stop(self):
        self.controller.stop()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
