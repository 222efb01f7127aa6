/*
 * Holds the table that ties registry values to fields of Imap4Settings, the one process-wide
 * record, the step that derives further values from it, and its dump as text. The rows have to be
 * read before DeriveSettings runs, because it works on fields they fill, such as imap_auth_type.
 * SettingsDumpLines comes last, since it prints derived values next to values as read.
 */
#include "imap4/imap4_settings.h"

#include "common/mailbox/mailbox_file_names.h"
#include "common/net/mail_reader_settings.h"
#include "common/net/session_derived_settings.h"
#include "common/settings/settings_dump.h"
#include "common/settings/settings_rows.h"

namespace orvel::imap4 {

namespace {

using R = Imap4Settings;
using Row = Imap4Row;
namespace rows = common::rows;

// The key decides where a row looks for its value: kS is the service's own key, kP its Parameters
// subkey, and kZ the settings key that comes from the common code.
constexpr std::string_view kS = kServiceKey;
constexpr std::string_view kP = kParametersKey;
constexpr std::string_view kZ = common::kSettingsKey;

// LDAP is read here into ldap_first and once more in the second block into ldap. Two fields are
// needed because ldap_flag depends on both readings, and a shared field would lose the first.
constexpr auto kFirstBlock =
    common::JoinRows<R>(rows::ReadyDriveTime<R>(), rows::MailSpoolDir<R>(), rows::Ldap<R>(&R::ldap_first));

// The order of the rows is the reading order. WaitForAccountFolder hangs on the membership row, so
// moving that row also moves the wait. The last argument of a number row is its default:
// IDLETimeout, for example, falls back to 1800.
constexpr auto kSecondBlock = common::JoinRows<R>(
    rows::Clustering<R>(), Row::Dword(kS, "AnyOtherFS", &R::any_other_fs, 0), rows::TlsProtocols<R>(kS),
    rows::DirectoryRetries<R>(kS), Row::Dword(kS, "UIDRecover", &R::uid_recover, 1),
    Row::Dword(kS, "PutLockCount", &R::put_lock_count, 3), Row::Dword(kS, "Broadcast", &R::broadcast, 1),
    Row::Dword(kS, "IDLECmd", &R::idle_cmd, 1), Row::Dword(kS, "IDLELoop", &R::idle_loop, 5),
    Row::Dword(kS, "NOOPPoll", &R::noop_poll, 1), Row::Dword(kS, "IDLETimeout", &R::idle_timeout, 1800),
    rows::Priority<R>(kS), rows::Timeout<R>(kS, 1800), Row::Dword(kS, "LockTimeout", &R::lock_timeout, 300),
    Row::String(kS, "SharedRoot", &R::shared_root), Row::Dword(kS, "SharedMode", &R::shared_mode, 0),
    Row::String(kS, "InboxAlias", &R::inbox_alias, "&U9dP4TDIMOwwpA-"), rows::AcceptLimit<R>(kS),
    rows::SessionLimits<R>(kS), rows::PasswordFile<R>(kS), Row::Dword(kS, "SimpleAuth", &R::simple_auth, 0),
    rows::HidesGreeting<R>(kS), rows::UseTimeFile<R>(kS), rows::AcceptlogEnabled<R>(kS),
    rows::MailExtension<R>(kS, &R::mail_extension), rows::Listen<R>(kS), rows::PortNo<R>(kP, kDefaultPort),
    Row::Dword(kP, "Imap4LogEnabled", &R::imap4log_enabled, 0),
    Row::Dword(kZ, "AutoSubDirAndMsg", &R::auto_sub_dir_and_msg, 1),
    Row::Dword(kZ, "AutoCreateFolder", &R::auto_create_folder, 1), rows::UserManager<R>(),
    rows::SendDataBufferSize<R>(kS), rows::SendDataTimeout<R>(kS, 300),
    Row::Dword(kS, "IgnoreRCP", &R::ignore_rcp, 1), rows::Pop3Share<R>(),
    Row::Dword(kZ, "POP3IsNotUsed", &R::pop3_is_not_used, 0), rows::AddressFamily<R>(),
    rows::Membership<R>().AfterRead(rows::WaitForAccountFolder<R>),
    Row::String(kS, "ImapAuthType", &R::imap_auth_type, "CRAM-MD5,LOGIN,PLAIN"), rows::Ldap<R>(&R::ldap),
    rows::LdapBind<R>(), rows::LdapSchemaId<R>(), rows::LdapSchemaFilter<R>(), rows::LdapSchemaHome<R>(),
    rows::ReservedWords<R>(), Row::Dword(kZ, "SearchLocalTime", &R::search_local_time, 1),
    Row::Dword(kZ, "SearchAccessType", &R::search_access_type, 0), rows::HostName<R>(),
    rows::DomainNamesAreLocal<R>(), rows::MailInBoxDir<R>(), rows::MailGroup<R>(), rows::TlsFiles<R>(kS),
    rows::AdCashLiveTime<R>(kS), Row::Dword(kS, "IMAPIndexLiveTime", &R::imap_index_live_time, 30),
    Row::Dword(kS, "BulkSearch", &R::bulk_search, 1), Row::Dword(kS, "BulkFetch", &R::bulk_fetch, 0),
    Row::Dword(kS, "FetchDisposition", &R::fetch_disposition, 0), rows::ImagePath<R>(kS),
    rows::MailQueueDir<R>(kP), rows::Lockout<R>(kS));

// Every feature of the server's settings is built: no row.
constexpr std::span<const common::PendingFeatureRow<R>> kPending{};

}  // namespace

// Both spans view constexpr arrays of static storage, so a caller may keep them for the life of
// the process.
std::span<const Imap4Row> FirstBlockSettings() { return kFirstBlock; }
std::span<const Imap4Row> SecondBlockSettings() { return kSecondBlock; }

const Imap4Settings& Settings() { return MutableSettings(); }

// Settings() goes through here too, so both names reach the same object. The first call creates
// it, once even when threads race, with the zeros and empty strings of its initialisers until the
// rows are read.
Imap4Settings& MutableSettings() {
  static Imap4Settings* settings = new Imap4Settings();
  return *settings;
}

// Searches for each name as a substring instead of splitting a list, so order and separators do
// not matter. "cram-md5,login,plain" gives 4 + 2 + 1 = 7, and a text with none of the names gives
// 0. A longer word that contains a name sets its flag as well.
DWORD AuthTypeFlags(std::string_view imap_auth_type) {
  std::string upper(imap_auth_type);
  for (char& c : upper) {
    // Only ASCII letters are raised, which keeps the result independent of the process locale.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  DWORD flags = 0;
  if (upper.find("XOAUTH2") != std::string::npos) flags |= kAuthXOAuth2;
  if (upper.find("CRAM-MD5") != std::string::npos) flags |= kAuthCramMd5;
  if (upper.find("LOGIN") != std::string::npos) flags |= kAuthLogin;
  if (upper.find("PLAIN") != std::string::npos) flags |= kAuthPlain;
  return flags;
}

void DeriveSettings(Imap4Settings& s, const common::MailReaderHooks& hooks) {
  common::DeriveSessionSettings(s);
  s.auth_flags = AuthTypeFlags(s.imap_auth_type);

  common::MailReaderProgram program;
  program.accounts = &common::kImap4Accounts;
  program.lockout = common::LockoutService::kImap;
  program.off_marker = common::kOffImap4Name;
  // Answers from the process-wide record, not from `s`, and looks it up at each call. It captures
  // nothing, so it holds no reference to the record being derived.
  program.service_accounts = []() -> const common::AccountSettings& { return Settings().accounts; };
  common::DeriveMailReaderSettings(s, program, hooks);
}

// kPending has no rows, so there is nothing to report now. A row added there would reach the
// settings dump through this function.
std::vector<common::PendingFeature> PendingFeatures(const Imap4Settings& s) {
  return common::FeaturesOn<R>(kPending, s);
}

std::vector<std::string> SettingsDumpLines(const Imap4Settings& s) {
  // Declared before the dump that is built from it, so the list outlives the dump.
  const std::vector<common::PendingFeature> pending = PendingFeatures(s);
  common::SettingsDump dump(20, pending);
  dump.Number("Priority", s.priority);
  // The directory counts as in use only by ldap_flag: with ldap_first 1 and ldap 0 the flag is 0,
  // and false is passed here and to the retries below.
  common::DumpAccountSource(dump, s, s.ldap_flag != 0);
  dump.Item("Auth type", s.imap_auth_type);
  common::DumpDirectoryRetries(dump, s, s.ldap_flag != 0);
  common::DumpTlsAndHost(dump, "IMAP4 over SSL", s);
  dump.Item("Accept limit", common::AcceptLimitText(s.accept_limit));
  common::DumpSessionLimits(dump, s);
  dump.Item("Recv Data Timer", common::TimerText(s.timeout));
  dump.Item("Send Data Timer", common::TimerText(s.send_data_timeout));
  dump.Item("Send socket buff", common::SocketBufferText(s.send_data_buffer_size));
  // Only mode 1 is passed as true; any other value of listen_mode counts as false.
  common::DumpListenPermit(dump, "Imap4 IP", s.listen_mode == 1, s.listen_ip);
  dump.Number("Imap4 Port", s.port_no);
  dump.Item("FileSystem", s.any_other_fs != 0 ? "\"Any Other\"" : "\"NTFS Only\"");
  dump.Item("MailGroup", "\"" + s.mail_group + "\"");
  dump.Item("MailSpoolDir", s.spool_root);
  // Taken from the derived mailbox record, as are the password file and the use-time file below,
  // and not from the settings fields of the same names. Before DeriveSettings this record does not
  // yet hold the values in force.
  dump.Item("MailBoxDir", s.mailbox.mail_in_box_dir);
  dump.Item("MailDataExtension", "*." + s.mail_extension);
  // The suffix follows shared_mode alone: a root of "/srv/shared" with mode 0 prints "/srv/shared
  // NULL", and an empty root with mode 1 prints just " rw".
  dump.Item("Shared Root Dir", s.shared_root + (s.shared_mode != 0 ? " rw" : " NULL"));
  dump.Item("Program Path", s.program_folder);
  dump.Item("Imap Password File", s.mailbox.password_file);
  dump.Item("Greeting messages", s.hides_greeting != 0 ? "hide" : "show");
  dump.Item("Use time File", s.mailbox.use_time_file);
  dump.OnOff("UID Recover", s.uid_recover);
  dump.OnOff("Pop3 isn't using", s.pop3_is_not_used);
  // Two separate logs: this switch turns on the session trace, the next one the access log with
  // its line per command.
  dump.OnOff("AcceptImap4 Log", s.acceptlog_enabled);
  dump.OnOff("Imap4Log", s.imap4log_enabled);
  dump.OnOff("IDLE Command", s.idle_cmd);
  dump.Item("IDLE Loop timer", std::to_string(s.idle_loop) + "(s)");
  dump.OnOff("NOOP Polling", s.noop_poll);
  dump.OnOff("Broadcast Session", s.broadcast);
  return dump.Finish();
}

}  // namespace orvel::imap4
