"""The settings dump of orvlds, from an empty store and from a store where
every value it shows is set away from its default. The features not built
yet are in use whatever the settings say: each start reports them."""
import pathlib

import pytest

import delivery_fixture  # noqa: F401  (puts the shared test helpers on the path)
from settings_dump import check_store_dump, set_values

HERE = pathlib.Path(__file__).resolve().parent

SHARED = {
    "LDAP": 1, "UserManager": 1, "Membership": "ldap.example.test", "InboxData": 1,
    "LocalFailuresToPostmaster": 1, "PostMaster": "root", "AddressFamily": 1,
    "DomainNamesAreLocal": ["example.test", "example.org"],
    "MailInCopy": ["boss@example.test archive@example.test"],
    "MailInMaxSize": 1000000, "MailInBoxSize": 7,
    # A pattern that begins with "%": no wait for its folder at start.
    "MailInBoxDir": "%HOME%/Maildir", "LastMsgId": 41, "MailGroup": "mailers",
}
SERVICE = {
    "ADRetryMSec": 1500, "ADRetryTime": 4, "ADCashLiveTime": 600, "LDAPRetryMSec": 2500,
    "LDAPRetryTime": 7, "MXCashLiveTime": 3600, "UsedSSL": 1, "UsedSTARTTLS": 0, "ESMTP": 1,
    "SMTPAUTHMode": "cram-md5", "SMTPAUTHId": "relayuser", "SMTPAUTHPass": "not-shown",
    # SendOtherTime is left out: its default follows SendMaxRetryTime.
    "RetryRule": 0, "SendRefusalTime": 5, "SendMaxRetryTime": 4, "SendDataBufferSize": 32768,
    "SendDataTimeout": 0, "RecvDataTimeout": 600, "SendGateway": "relay.example.test",
    "MailForward": 1, "MailForward2": 1, "ThreadType": 0, "MaxThread": 5, "MaxDivide": 3,
    "DomainDivide": 4, "MailSendLocallogEnabled": 1, "MailFaillogEnabled": 1,
    "SenderlogEnabled": 2, "UseTimeFileEnabled": 2, "UseTimeFile": "hours.dat",
}
PARAMETERS = {"Timeout": 600, "PortNo": 2525, "MailOutlogEnabled": 1}


def full_store(inst):
    set_values(inst, "ORVLDS", SHARED, SERVICE, PARAMETERS)
    inst.set_service("ORVLRS", "Received", 25)
    inst.set_name_servers(["192.0.2.53", "192.0.2.54"])


@pytest.mark.parametrize("store, golden", [(None, "empty_store_dump.txt"),
                                           (full_store, "full_store_dump.txt")])
def test_dump_matches_its_golden_file(store, golden):
    warnings = check_store_dump("orvlds", "ORVLDS", store, HERE / "golden" / golden)
    assert warnings == []  # every feature of the agent is built
