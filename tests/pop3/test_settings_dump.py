"""The settings dump of orvlpop3s, from an empty store and from a store
where every value it shows is set away from its default."""
import pathlib

import pytest

from settings_dump import check_store_dump, set_values

HERE = pathlib.Path(__file__).resolve().parent

SHARED = {
    "LDAP": 1, "UserManager": 1, "Membership": "ldap.example.test", "AddressFamily": 2,
    "HostName": "pop6.example.test", "DomainNamesAreLocal": ["example.test", "example.org"],
    # A pattern that begins with "%": no wait for its folder at start.
    "MailInBoxDir": "%HOME%/Maildir", "MailGroup": "mailers",
}
SERVICE = {
    "Priority": 2, "ADRetryMSec": 1500, "ADRetryTime": 4, "ADCashLiveTime": 600,
    "LDAPRetryMSec": 2500, "LDAPRetryTime": 7, "UsedSSL": 1,
    "Certificate": "/etc/orvel/cert.pem", "Private-Key": "/etc/orvel/key.pem", "UsedSTARTTLS": 1,
    "AcceptLimit": 40, "Timeout": 0, "SendDataTimeout": 60, "SendDataBufferSize": 8192,
    "MinDataRate": 300, "LoginTimeout": 30, "AcceptLimitPerAddress": 8,
    # Addresses of no local interface: the listener never takes a port.
    "ListenMode": 1, "ListenIP": ["192.0.2.1 110", "192.0.2.1 995*"],
    "APOPEnable": 0, "PasswordFile": "secret.dat", "HidesGreeting": 1,
    "UseTimeFile": "hours.dat", "AcceptlogEnabled": 1, "MailExtension": "POP",
}
PARAMETERS = {"PortNo": 1110, "ExclusiveAPOP": 1, "Pop3LogEnabled": 1}


def full_store(inst):
    set_values(inst, "ORVLPOP3S", SHARED, SERVICE, PARAMETERS)
    inst.set_service("ORVLIMAP4S", "MailExtension", "EML")


@pytest.mark.parametrize("store, golden", [(None, "empty_store_dump.txt"),
                                           (full_store, "full_store_dump.txt")])
def test_dump_matches_its_golden_file(store, golden):
    assert check_store_dump("orvlpop3s", "ORVLPOP3S", store, HERE / "golden" / golden) == []
