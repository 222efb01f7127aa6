/*
 * Describes the server's registry settings as two constant tables and turns the values read into
 * the records the server works with. Each row ties a key and value name to a field of
 * Pop3Settings, mostly with a default. The first block is read before the second, and
 * DeriveSettings then fills the derived fields. Settings and MutableSettings give the same record,
 * one for reading and one for filling. The dump prints derived fields too, so it belongs after
 * DeriveSettings.
 */
#include "pop3/pop3_settings.h"

#include "common/accounts/account_db.h"
#include "common/mailbox/mailbox_file_names.h"
#include "common/mailbox/mailbox_folder.h"
#include "common/net/mail_reader_settings.h"
#include "common/net/session_derived_settings.h"
#include "common/service/service_state.h"
#include "common/service/startup_steps.h"
#include "common/settings/settings_dump.h"
#include "common/settings/settings_rows.h"
#include "platform/text/ascii_case.h"

namespace orvel::pop3 {

namespace {

using R = Pop3Settings;
using Row = Pop3Row;
namespace rows = common::rows;

// The service key, its Parameters subkey and the IMAP4 server's key, which is used only for
// MailExtension. A row moved to another key would no longer find values already stored in the
// registry.
constexpr std::string_view kS = kServiceKey;
constexpr std::string_view kP = kParametersKey;
constexpr std::string_view kI = kImap4ServiceKey;

// Runs right after AUTHMode is read, so "plain login" is kept as "PLAIN LOGIN" and later
// comparisons need only one case.
void UpperAuthMode(R& s) { s.auth_mode = platform::UpperCopy(s.auth_mode); }

// LDAP goes into ldap_first here and into ldap in the second block; with separate fields the later
// reading does not overwrite the earlier one, and ldap_flag can require both.
constexpr auto kFirstBlock =
    common::JoinRows<R>(rows::ReadyDriveTime<R>(), rows::MailSpoolDir<R>(), rows::Ldap<R>(&R::ldap_first));

// The order matters: the Membership row waits for the account folder once it is read, so the rows
// after it are read only when that wait is over.
constexpr auto kSecondBlock = common::JoinRows<R>(
    rows::Clustering<R>(), Row::Dword(kS, "ADFirstGet", &R::ad_first_get, 0), rows::TlsProtocols<R>(kS),
    rows::DirectoryRetries<R>(kS), rows::Priority<R>(kS), rows::Timeout<R>(kS, 300),
    Row::Dword(kS, "PassOverlapCheck", &R::pass_overlap_check, 0),
    Row::Dword(kP, "ExclusiveAPOP", &R::exclusive_apop, 0), Row::Dword(kS, "APOPEnable", &R::apop_enable, 1),
    rows::AcceptLimit<R>(kS), rows::SessionLimits<R>(kS), rows::PasswordFile<R>(kS),
    rows::HidesGreeting<R>(kS), rows::UseTimeFile<R>(kS), rows::AcceptlogEnabled<R>(kS),
    // Read, then replaced by the IMAP4 server's value, which decides.
    rows::MailExtension<R>(kS, &R::own_mail_extension), rows::Listen<R>(kS), rows::PortNo<R>(kP, 110),
    Row::Dword(kP, "Pop3LogEnabled", &R::pop3log_enabled, 0), rows::UserManager<R>(),
    rows::SendDataBufferSize<R>(kS), rows::SendDataTimeout<R>(kS, 300), rows::AddressFamily<R>(),
    rows::Membership<R>().AfterRead(rows::WaitForAccountFolder<R>), rows::Ldap<R>(&R::ldap),
    rows::LdapBind<R>(), rows::LdapSchemaId<R>(), rows::LdapSchemaFilter<R>(), rows::LdapSchemaHome<R>(),
    rows::ReservedWords<R>(), Row::Dword(kS, "SortMsgList", &R::sort_msg_list, 0), rows::Pop3Share<R>(),
    rows::MailExtension<R>(kI, &R::mail_extension), rows::HostName<R>(), rows::DomainNamesAreLocal<R>(),
    rows::MailInBoxDir<R>(), rows::MailGroup<R>(), rows::TlsFiles<R>(kS), rows::AdCashLiveTime<R>(kS),
    rows::ImagePath<R>(kS), rows::MailQueueDir<R>(kP), rows::Lockout<R>(kS),
    Row::Dword(kS, "AUTH", &R::auth, 1),
    Row::String(kS, "AUTHMode", &R::auth_mode, "PLAIN LOGIN CRAM-MD5").AfterRead(UpperAuthMode));

}  // namespace

// The spans refer to constant arrays with static storage, so callers may keep them as long as the
// process runs.
std::span<const Pop3Row> FirstBlockSettings() { return kFirstBlock; }
std::span<const Pop3Row> SecondBlockSettings() { return kSecondBlock; }

const Pop3Settings& Settings() { return MutableSettings(); }

Pop3Settings& MutableSettings() {
  // Created on the first call, which the language guarantees to happen once even with several
  // threads, so it does not depend on the initialisation order of other source files.
  static Pop3Settings* settings = new Pop3Settings();
  return *settings;
}

void DeriveSettings(Pop3Settings& s, const common::MailReaderHooks& hooks) {
  common::DeriveSessionSettings(s);
  // The value comes from the IMAP4 server's key and may be empty. The fallback is set before the
  // mail reader settings are derived, so that step gets a usable extension.
  if (s.mail_extension.empty()) s.mail_extension = "MSG";

  common::MailReaderProgram program;
  program.accounts = &common::kPop3Accounts;
  program.lockout = common::LockoutService::kPop3;
  program.off_marker = common::kOffPop3Name;
  // Captures nothing and returns the accounts of the process-wide record, not those of `s`; the
  // two match only when `s` is that record.
  program.service_accounts = []() -> const common::AccountSettings& { return Settings().accounts; };
  common::DeriveMailReaderSettings(s, program, hooks);
}

std::vector<std::string> SettingsDumpLines(const Pop3Settings& s) {
  common::SettingsDump dump(21);
  dump.Number("Priority", s.priority);
  // The directory lines follow ldap_flag, not the raw LDAP value, so a setting that was non-zero
  // in only one of its two readings is dumped as off.
  common::DumpAccountSource(dump, s, s.ldap_flag != 0);
  common::DumpDirectoryRetries(dump, s, s.ldap_flag != 0);
  common::DumpTlsAndHost(dump, "POP3 over SSL", s);
  dump.Item("Accept limit", common::AcceptLimitText(s.accept_limit));
  common::DumpSessionLimits(dump, s);
  dump.Item("Recv Data Timer", common::TimerText(s.timeout));
  dump.Item("Send Data Timer", common::TimerText(s.send_data_timeout));
  dump.Item("Send socket buff", common::SocketBufferText(s.send_data_buffer_size));
  // Only mode 1 is passed on as true; any other value counts as false, whatever addresses are
  // listed.
  common::DumpListenPermit(dump, "Pop3 IP", s.listen_mode == 1, s.listen_ip);
  dump.Number("Pop3 Port", s.port_no);
  dump.Item("MailGroup", "\"" + s.mail_group + "\"");
  dump.Item("MailSpoolDir", s.spool_root);
  // Taken from the derived mailbox record, like the password file and time file below, and not
  // from the raw registry fields with similar names.
  dump.Item("MailBoxDir", s.mailbox.mail_in_box_dir);
  dump.Item("MailDataExtension", "*." + s.mail_extension);
  dump.Item("Program Path", s.program_folder);
  dump.Item("APOP Password File", s.mailbox.password_file);
  dump.Item("Greeting messages", s.hides_greeting != 0 ? "hide" : "show");
  dump.Item("Use time File", s.mailbox.use_time_file);
  dump.Item("APOP command", common::EnableText(s.apop_enable));
  dump.OnOff("APOP mode", s.exclusive_apop);
  dump.OnOff("AcceptPop3Log", s.acceptlog_enabled);
  dump.OnOff("Pop3Log", s.pop3log_enabled);
  return dump.Finish();
}

}  // namespace orvel::pop3
