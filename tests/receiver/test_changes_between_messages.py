"""orvlrs keeps what it reads from the settings store and its rule files
between messages, checked by the files' stamps: a change to an alias, a
list key or a rule file takes effect for the very next message, on the
connection that is open and on a new one, exactly as when everything was
read anew for each message."""
import pathlib
import shutil
import smtplib
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "pylib"))
sys.path.insert(0, str(HERE))

from orvel_fixture import SETTINGS_KEY, Installation  # noqa: E402
from test_mail_flow import Receiver  # noqa: E402

ALIAS = SETTINGS_KEY + "\\Aliases\\1"
LIST = SETTINGS_KEY + "\\Lists\\team"


@pytest.fixture
def inst():
    with Installation() as installation:
        yield installation


def connect(rx):
    client = smtplib.SMTP("127.0.0.1", rx.port, timeout=20)
    client.ehlo("client.test")
    return client


def transaction(rx, client, recipients):
    """The RCPT reply codes, and the envelope and message text queued for
    the recipients that were taken (None when none was)."""
    before = set(rx.queued())
    client.mail("sender@remote.test")
    codes = [client.rcpt(r)[0] for r in recipients]
    if 250 not in codes:
        client.rset()
        return codes, None, None
    code, _ = client.data(b"Subject: kept\r\n\r\nbody\r\n")
    assert code == 250
    new = sorted(set(rx.queued()) - before)
    envelope = next(n for n in new if n.endswith(".RCP"))
    message = envelope[:-4] + ".MSG"
    return codes, (rx.queue / envelope).read_bytes(), (rx.queue / message).read_bytes()


def point_alias_to_nobody_add_list_rewrite_rule(inst):
    """The alias points to nobody, a list appears (both through the
    settings import, as an administrator would), and the rule file is
    rewritten in place."""
    inst.set_value(ALIAS, "MappedTo", "nobody@example.test")
    inst.add_key(LIST)
    inst.write_settings()
    inst.program_file("header.dat", "X-Rule: two\r\n")


def point_alias_to_user_drop_list_and_rule(inst):
    """And back: the alias to a user again, the list key removed by hand
    (the import only adds), the rule file gone."""
    inst.set_value(ALIAS, "MappedTo", "hanako@example.test")
    inst.write_settings()
    shutil.rmtree(inst.root.joinpath("registry", *LIST.split("\\")))
    (inst.program_folder / "header.dat").unlink()


# (the change before the message, RCPT codes for info@ and team@, the
# start of the queued message)
STEPS = [
    (None, [250, 550], b"X-Rule: one\r\n"),
    # A second message: what the first read is kept for this one.
    (None, [250, 550], b"X-Rule: one\r\n"),
    (point_alias_to_nobody_add_list_rewrite_rule, [550, 250], b"X-Rule: two\r\n"),
    (point_alias_to_user_drop_list_and_rule, [250, 550], b"Received: "),
]


@pytest.mark.parametrize("same_connection", [True, False], ids=["one_connection", "two_connections"])
def test_a_change_takes_effect_for_the_next_message(inst, same_connection):
    inst.set_value(ALIAS, "Alias", "info@example.test")
    inst.set_value(ALIAS, "MappedTo", "taro@example.test")
    rx = Receiver(inst, files={"header.dat": "X-Rule: one\r\n"})
    client = connect(rx)
    try:
        for change, expected_codes, message_start in STEPS:
            if change is not None:
                change(inst)
                if not same_connection:
                    client.quit()
                    client = connect(rx)
            codes, _, message = transaction(rx, client, ["info@example.test", "team@example.test"])
            assert codes == expected_codes, change
            assert message.startswith(message_start), (change, message[:80])
        client.quit()
    finally:
        rx.close()
