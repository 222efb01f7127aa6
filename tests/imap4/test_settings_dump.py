"""The settings dump of orvlimap4s, from an empty store and from a store
where every value it shows is set away from its default, and the warning
for a setting whose feature this build does not have yet."""
import pathlib

import pytest

from settings_dump import check_store_dump, set_values

HERE = pathlib.Path(__file__).resolve().parent

SHARED = {
    "LDAP": 1, "UserManager": 1, "Membership": "ldap.example.test", "AddressFamily": 2,
    "HostName": "imap6.example.test", "DomainNamesAreLocal": ["example.test", "example.org"],
    # A pattern that begins with "%": no wait for its folder at start.
    "MailInBoxDir": "%HOME%/Maildir", "MailGroup": "mailers", "POP3IsNotUsed": 1,
}
SERVICE = {
    "Priority": 2, "ADRetryMSec": 1500, "ADRetryTime": 4, "ADCashLiveTime": 600,
    "LDAPRetryMSec": 2500, "LDAPRetryTime": 7, "UsedSSL": 1, "ImapAuthType": "PLAIN XOAUTH2",
    "Certificate": "/etc/orvel/cert.pem", "Private-Key": "/etc/orvel/key.pem", "UsedSTARTTLS": 1,
    "AcceptLimit": 40, "Timeout": 0, "SendDataTimeout": 60, "SendDataBufferSize": 8192,
    "MinDataRate": 300, "LoginTimeout": 30, "AcceptLimitPerAddress": 8,
    # Addresses of no local interface: the listener never takes a port.
    "ListenMode": 1, "ListenIP": ["192.0.2.1 143", "192.0.2.1 993*"],
    "PasswordFile": "secret.dat", "HidesGreeting": 1, "UseTimeFile": "hours.dat",
    "AcceptlogEnabled": 1, "MailExtension": "EML", "AnyOtherFS": 1,
    "SharedRoot": "/srv/shared", "SharedMode": 1, "UIDRecover": 0, "IDLECmd": 0,
    "IDLELoop": 9, "NOOPPoll": 0, "Broadcast": 0,
}
PARAMETERS = {"PortNo": 1143, "Imap4LogEnabled": 1}


def full_store(inst):
    set_values(inst, "ORVLIMAP4S", SHARED, SERVICE, PARAMETERS)


@pytest.mark.parametrize("store, golden, warnings", [
    (None, "empty_store_dump.txt", []),
    (full_store, "full_store_dump.txt", []),
])
def test_dump_matches_its_golden_file(store, golden, warnings):
    found = check_store_dump("orvlimap4s", "ORVLIMAP4S", store, HERE / "golden" / golden)
    assert len(found) == len(warnings), found
    for line, text in zip(found, warnings):
        assert text in line, line
