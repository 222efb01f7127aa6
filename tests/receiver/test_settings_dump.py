"""The settings dump of orvlrs from a store where every value it shows is
set away from its default, so that each line proves the setting it reads;
features that are on but not built yet say so in the dump and the event
log."""
import pathlib

from settings_dump import check_store_dump, set_values

HERE = pathlib.Path(__file__).resolve().parent

SHARED = {
    "MailApproval": 1, "MailApprovalRevers": 1, "LDAP": 1, "MILTER": 1, "DISCARDMAIL": 1,
    "MailFilterUp": 3, "UserManager": 1, "Vrfy": 0, "Membership": "dc.example.test",
    "AddressFamily": 2, "HostName": "mx6.example.test",
    "DomainNamesAreLocal": ["example.test", "example.org"],
    "MailInCopy": ["boss@example.test archive@example.test"],
    "MailInMaxSize": 1000000, "MailInBoxSizeHigh": 1, "MailInBoxSize": 5, "RCPTMaximum": 50,
    # A pattern that begins with "%": no wait for its folder at start.
    "MailInBoxDir": "%HOME%/Maildir", "LastMsgId": 41, "MailGroup": "mailers",
}
SERVICE = {
    "Priority": 2, "ADRetryMSec": 1500, "ADRetryTime": 4, "ADCashLiveTime": 600,
    "LDAPRetryMSec": 2500, "LDAPRetryTime": 7, "UsedSSL": 1,
    "Certificate": "/etc/orvel/cert.pem", "Private-Key": "/etc/orvel/key.pem", "UsedSTARTTLS": 1,
    "Timeout": 120, "AcceptLimit": 40, "RecvDataBufferSize": 65536, "SendDataTimeout": 0,
    "MinDataRate": 300, "LoginTimeout": 30, "AcceptLimitPerAddress": 8, "RcptErrorLimit": 7,
    "Trace": 1, "ConfirmReversDNS": 1, "VirusCheck": 1, "VirusDoubtfulCheck": 1,
    "VirusMailSize": 2048, "OnSPF": 1, "DomainAUTHSPF": "/usr/bin/spf-check\r\nnot this",
    "OnDKIM": 1, "DomainAUTHDKIM": "/usr/bin/dkim-sign", "8BITMIME": 1,
    "SMTPAUTHMode": "PLAIN LOGIN", "SMTPAUTHOnly": 1, "FROMSecLevel": 2,
    # Addresses of no local interface: the listener never takes a port.
    "ListenMode": 1, "ListenIP": ["192.0.2.1 25", "192.0.2.1 465*"],
    "PasswordFile": "secret.dat", "HidesGreeting": 1, "UseTimeFile": "hours.dat",
    "SenderPermitFile": "senders.dat", "AcceptlogEnabled": 1, "ThirdPartyModeule": "scanner.so -q",
    "FTM": 1, "FTMExpire": 3, "FTMLength": 32, "FTMMargin": 80, "Received": 25,
}
PARAMETERS = {"PortNo": 2525, "MailInlogEnabled": 1, "MailQueueDir": "queue"}


def full_store(inst):
    set_values(inst, "ORVLRS", SHARED, SERVICE, PARAMETERS)


def test_every_shown_setting_reaches_its_line():
    warnings = check_store_dump("orvlrs", "ORVLRS", full_store,
                                HERE / "golden" / "full_store_dump.txt")
    # Every feature of the receiver is built: nothing is reported missing.
    assert warnings == [], warnings
