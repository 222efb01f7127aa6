/*
 * Fills an AgentSettings record from the settings store. Two tables of rows tie each stored value
 * to its field and default, and common::ReadSettings applies them to the record, the first block
 * before the second. CompleteSettings then corrects some of the values read and derives paths,
 * retry ticks and the mailbox settings from them. DefaultSettings takes the same two tables over
 * an empty store but works out only the ticks.
 */
#include "delivery/agent_settings.h"

#include <algorithm>
#include <cstdio>

#include "common/mailbox/mailbox_folder.h"
#include "common/settings/settings_access.h"
#include "common/settings/settings_rows.h"
#include "platform/text/ascii_case.h"

namespace orvel::delivery {

namespace {

using R = AgentSettings;
using Row = AgentRow;
namespace rows = common::rows;

// Short names that keep the rows below readable: kZ is the common settings key, kD and kDP are the
// agent's own service key and its Parameters key, kR is the receiver's key and kT that of TCP/IP.
constexpr std::string_view kZ = common::kSettingsKey;
constexpr std::string_view kD = kServiceKey;
constexpr std::string_view kDP = kParametersKey;
constexpr std::string_view kR = kReceiverKey;
constexpr std::string_view kT = kTcpipKey;

// Used when SendOtherTime is not stored: a SendMaxRetryTime of 8 hours gives 24. It reads a field
// of the record, so the row for SendMaxRetryTime has to stand before the one that uses it.
DWORD SendOtherTimeDefault(const R& s) { return 3 * s.send_max_retry_time; }

// The agent waits for the account database's folder only after the
// reserved words.
void AfterReservedWords(R& s) {
  // Called from the ReservedWords row once that has been read, so it can rely only on rows further
  // up in the table.
  rows::ApplyReservedWords(s);
  rows::WaitForAccountFolder(s);
}

// Holds only what is needed to find the spool. The Ldap row appears here and again in the second
// block, whose reading replaces this one.
constexpr auto kFirstBlock = common::JoinRows<R>(
    Row::String(kD, "LogicalIP", &R::logical_ip), rows::ReadyDriveTime<R>(), rows::MailSpoolDir<R>(),
    rows::Ldap<R>(&R::ldap), Row::Dword(kZ, "LGWAN", &R::lgwan, 0));

// The order of the rows is part of the meaning. Clustering comes first because it affects where
// later rows are read, SendMaxRetryTime precedes the default computed from it, and the account,
// membership and LDAP rows precede ReservedWords, whose hook waits for the account folder. Sort or
// regroup rows only with these dependencies in mind.
constexpr auto kSecondBlock = common::JoinRows<R>(
    rows::Clustering<R>(),
    // Read again now that Clustering decides where shared values live.
    rows::Ldap<R>(&R::ldap), rows::Timeout<R>(kDP, 120), Row::Dword(kD, "MXAutoClean", &R::mx_auto_clean, 0),
    Row::Dword(kD, "OldRetryMode", &R::old_retry_mode, 0), Row::Dword(kD, "SaveDead", &R::save_dead, 1),
    Row::Dword(kD, "Compulsion", &R::compulsion, 0), rows::VLog<R>(), rows::TlsProtocols<R>(kD),
    rows::DirectoryRetries<R>(kD), Row::Dword(kD, "XUIDL", &R::xuidl, 0),
    Row::Dword(kD, "MTAIPOn", &R::mtaip_on, 0), Row::Dword(kD, "ServerType", &R::server_type, 0),
    Row::Dword(kD, "SendRefusalTime", &R::send_refusal_time, 9),
    Row::Dword(kD, "SendMaxRetryTime", &R::send_max_retry_time, 8),
    Row::Dword(kD, "SendOtherTime", &R::send_other_time, 0).DefaultFrom(SendOtherTimeDefault),
    Row::Dword(kD, "RetryRule", &R::retry_rule, 1), rows::SendDataBufferSize<R>(kD),
    rows::SendDataTimeout<R>(kD, 1200), Row::Dword(kD, "RecvDataTimeout", &R::recv_data_timeout, 1200),
    Row::Dword(kD, "GreetingTimeout", &R::greeting_timeout, 10),
    Row::Dword(kD, "ThreadType", &R::thread_type, 1), Row::Dword(kD, "MaxThread", &R::max_thread, 2),
    Row::Dword(kD, "ReturnMailForm", &R::return_mail_form, 2),
    Row::Dword(kD, "ReturnMailEnvelope", &R::return_mail_envelope, 1),
    Row::Dword(kD, "ExpansionGatewayTable", &R::expansion_gateway_table, 0),
    Row::Dword(kD, "MaxDivide", &R::max_divide, 0), Row::Dword(kD, "DomainDivide", &R::domain_divide, 2),
    Row::Dword(kD, "GetRCPWait", &R::get_rcp_wait, 10), rows::PortNo<R>(kDP, 25),
    Row::Dword(kDP, "MailOutlogEnabled", &R::mail_outlog_enabled, 0), rows::HostName<R>(),
    Row::String(kZ, "MailDaemonName", &R::mail_daemon_name, "postmaster"), rows::UserManager<R>(),
    Row::Dword(kZ, "InboxData", &R::inbox_data, 0), Row::Dword(kZ, "OverlapFile", &R::overlap_file, 0),
    rows::Membership<R>(), rows::LdapBind<R>(), rows::LdapSchemaId<R>(), rows::LdapSchemaFilter<R>(),
    rows::LdapSchemaHome<R>(), rows::LdapSchemaMember<R>(),
    rows::ReservedWords<R>().AfterRead(AfterReservedWords), rows::AddressFamily<R>(),
    Row::Dword(kZ, "AutoCreateInboxDir", &R::auto_create_inbox_dir, 0),
    Row::Dword(kZ, "LocalFailuresToPostmaster", &R::local_failures_to_postmaster, 0),
    Row::Dword(kZ, "CheckLocalDomainIP", &R::check_local_domain_ip, 1), rows::DomainNamesAreLocal<R>(),
    rows::MailInCopy<R>(), rows::MailInMaxSize<R>(), rows::MailInBoxSize<R>(),
    Row::String(kZ, "PostMaster", &R::post_master, "administrator"), rows::MailInBoxDir<R>(),
    Row::String(kD, "SendGateway", &R::send_gateway),
    Row::Dword(kD, "IncludeForward", &R::include_forward, 1),
    Row::Dword(kD, "MailForward", &R::mail_forward, 0), Row::Dword(kD, "MailForward2", &R::mail_forward2, 0),
    Row::String(kR, "DefaultCode", &R::default_code, "us-ascii"),
    Row::String(kD, "SMTPAUTHId", &R::smtp_auth_id), Row::String(kD, "SMTPAUTHPass", &R::smtp_auth_pass),
    Row::String(kD, "SMTPAUTHMode", &R::smtp_auth_mode), Row::Dword(kD, "ESMTP", &R::esmtp, 0),
    rows::LastMsgId<R>(), rows::MailGroup<R>(), rows::PasswordFile<R>(kR),
    Row::Dword(kD, "SelectCase", &R::select_case, 2), rows::UsedStartTls<R>(kD), rows::UsedSsl<R>(kD),
    Row::Dword(kD, "MXCashLiveTime", &R::mx_cash_live_time, 864000), rows::AdCashLiveTime<R>(kD),
    Row::Dword(kD, "MailSendLocallogEnabled", &R::mail_send_locallog_enabled, 0),
    Row::Dword(kD, "MailFaillogEnabled", &R::mail_faillog_enabled, 0),
    Row::Dword(kD, "SenderlogEnabled", &R::senderlog_enabled, 0),
    Row::Dword(kD, "Sender2logEnabled", &R::sender2log_enabled, 0),
    Row::Dword(kD, "SenderlogUnit", &R::senderlog_unit, 0),
    Row::Dword(kD, "UseTimeFileEnabled", &R::use_time_file_enabled, 0), rows::UseTimeFile<R>(kD),
    rows::ImagePath<R>(kD), rows::VirusCheck<R>(kR), rows::Received<R>(kR),
    Row::Dword(kR, "Announce", &R::announce, 0), Row::String(kT, "NameServer", &R::name_server));

// MaxRetryTicks and OtherTicks: the retry limits in ticks of the pass
// interval (an interval of 0 counts as 1 second).
void WorkOutRetryTicks(AgentSettings& s) {
  // Keeps the divisions below from dividing by zero.
  const DWORD tick = s.timeout == 0 ? 1 : s.timeout;
  // The times are in hours and the result is rounded down: 8 hours at a timeout of 120 seconds
  // make 28800 / 120 = 240 ticks, and 24 hours make 720. The product is formed in 64 bits because
  // in 32 it would wrap from 1193047 hours on.
  s.max_retry_ticks = static_cast<DWORD>(std::uint64_t{s.send_max_retry_time} * 3600 / tick);
  s.other_ticks = static_cast<DWORD>(std::uint64_t{s.send_other_time} * 3600 / tick);
}

}  // namespace

// The tables have static storage, so the spans stay valid for the whole run.
std::span<const AgentRow> FirstBlockSettings() { return kFirstBlock; }
std::span<const AgentRow> SecondBlockSettings() { return kSecondBlock; }

// CompleteSettings is not called, so the folders and the mailbox member stay as constructed and
// post_master has no domain yet.
AgentSettings DefaultSettings() {
  AgentSettings s;
  common::ReadSettings(FirstBlockSettings(), s, common::kEmptyStore);
  common::ReadSettings(SecondBlockSettings(), s, common::kEmptyStore);
  WorkOutRetryTicks(s);
  return s;
}

// Expects both blocks to have been read into s and changes it in place. own_host_name is not set
// here.
void CompleteSettings(AgentSettings& s, const std::string& spool_root, const std::string& program_folder) {
  s.smtp_auth_mode = platform::UpperCopy(s.smtp_auth_mode);
  // The charset name ends at its first blank.
  if (std::size_t blank = s.default_code.find(' '); blank != std::string::npos) {
    // "us-ascii x" becomes "us-ascii"; a value starting with a blank becomes empty.
    s.default_code.resize(blank);
  }
  // Must come before the next step, which would turn an empty name into a bare "@domain".
  if (s.post_master.empty()) s.post_master = "administrator";
  if (s.post_master.find('@') == std::string::npos && !s.domain_names_are_local.empty()) {
    s.post_master += "@" + s.domain_names_are_local.front();
  }
  s.mail_in_box_dir = common::NormalizeMailInBoxDir(s.mail_in_box_dir);
  WorkOutRetryTicks(s);

  s.spool_root = spool_root;
  // Plain concatenation, hence the need for the closing "/": "/spool/" gives "/spool/incoming/",
  // but "/spool" would give "/spoolincoming/".
  s.queue_folder = spool_root + "incoming/";
  s.program_folder = program_folder;

  // These assignments take the values as they are now, so they have to follow the normalizing of
  // mail_in_box_dir and the building of queue_folder.
  s.mailbox.mail_in_box_dir = s.mail_in_box_dir;
  s.mailbox.domain_names_are_local = s.domain_names_are_local;
  s.mailbox.use_time_file = s.use_time_file;
  s.mailbox.password_file = s.password_file;
  s.mailbox.program_folder = program_folder;
  s.mailbox.queue_folder = s.queue_folder;
  s.mailbox.bare_user_takes_first_local_domain = true;
}

}  // namespace orvel::delivery
