/*
 * Maps registry values to the fields of the receiver's settings record through two constant
 * tables, then works out derived values and renders the dump. The blocks are read in order, since
 * some rows of the second take their default or condition from fields the first has filled.
 * DeriveSettings follows once both are read and copies values into the mailbox and lockout
 * records. SettingsDumpLines changes nothing but prints derived fields too, so it belongs after
 * that step.
 */
#include "receiver/receiver_settings.h"

#include <cinttypes>
#include <cstdio>
#include <utility>

#include "common/net/session_derived_settings.h"
#include "common/service/startup_steps.h"
#include "common/settings/settings_access.h"
#include "common/settings/settings_dump.h"
#include "common/settings/settings_rows.h"

namespace orvel::receiver {

namespace {

using R = ReceiverSettings;
using Row = ReceiverRow;
namespace rows = common::rows;

// Short aliases for the rows below: kT is the common settings key, kS the service's own key, kP
// its Parameters subkey, and kN the TCP/IP key, used here for NameServer alone.
constexpr std::string_view kT = common::kSettingsKey;
constexpr std::string_view kS = kServiceKey;
constexpr std::string_view kP = kParametersKey;
constexpr std::string_view kN = kTcpipKey;

// The second reading of LDAP is made only when the first was non-zero.
bool FirstLdapSet(const R& s) { return s.ldap_first != 0; }

// Default of MailApprovalRejectRes when the store has no value: a MailApprovalRevers of 2 gives 1,
// and 0 gives 0. It needs mail_approval_revers to be filled already, which the first block does.
DWORD RejectResDefault(const R& s) { return s.mail_approval_revers != 0 ? 1 : 0; }

// Looks at the first character only, so "\\server\spool" counts as a share, and so would a path
// with a single leading backslash. An empty path does not.
bool SpoolIsUncPath(const R& s) { return s.mail_spool_dir.starts_with('\\'); }
// The record is passed because a DefaultFrom function receives it; this default does not depend on
// it.
std::string ProgramFolderDefault(const R&) { return common::ServiceProgramFolder(); }

// Kept apart from the block because the row serves twice: within the second block and alone in
// ReadThirdPartyModuleAgain. Both readings thus share one key, name and field. The value name is
// matched as spelled here, so a changed spelling would no longer find stored values.
constexpr Row kThirdPartyModule = Row::String(kS, "ThirdPartyModeule", &R::third_party_modeule);

// Three fields filled here steer the second block: the spool folder decides whether MailTempDir is
// read, MailApprovalRevers sets a default, and ldap_first decides whether LDAP is read again.
// Moving one of these rows behind its user would make that user see the initial value.
constexpr auto kFirstBlock = common::JoinRows<R>(
    rows::ReadyDriveTime<R>(), rows::MailSpoolDir<R>(), Row::Dword(kT, "MailApproval", &R::mail_approval, 0),
    Row::Dword(kT, "MailApprovalHtml", &R::mail_approval_html, 0),
    Row::Dword(kT, "MailApprovalRevers", &R::mail_approval_revers, 0),
    Row::Dword(kT, "MailApprovalWebOnly", &R::mail_approval_web_only, 0),
    Row::Dword(kT, "MailApprovalReversType", &R::mail_approval_revers_type, 0),
    Row::String(kT, "MailApprovalReversFrom", &R::mail_approval_revers_from), rows::Ldap<R>(&R::ldap_first),
    Row::Dword(kT, "LGWAN", &R::lgwan, 0), Row::Dword(kT, "LGWANCHGHEADER", &R::lgwan_chg_header, 1),
    Row::Dword(kT, "MILTER", &R::milter, 0), Row::Dword(kT, "MILTERMACRO", &R::milter_macro, 1),
    Row::String(kT, "MILTERMACROSCONNECT", &R::milter_macros_connect, "j, {client_addr}"),
    Row::String(kT, "MILTERMACROSHELO", &R::milter_macros_helo, "j, {client_addr}"),
    Row::String(kT, "MILTERMACROSENVFROM", &R::milter_macros_env_from,
                "{mail_host}, {mail_addr}, {client_addr}"),
    Row::String(kT, "MILTERMACROSENVRCPT", &R::milter_macros_env_rcpt,
                "{rcpt_host}, {rcpt_addr}, {client_addr}"),
    Row::String(kT, "MILTERMACROSEOM", &R::milter_macros_eom, "i, {client_addr}"),
    Row::Dword(kT, "DISCARDMAIL", &R::discard_mail, 0),
    Row::Dword(kT, "LISTENADDRPRI", &R::listen_addr_pri, 1));

// LDAP is read here into a second field, so both readings stay available to the code that compares
// them. MailInBoxSizeHigh and MailInBoxSize are two halves of one limit, joined in DeriveSettings.
// Rows with AfterRead, DefaultFrom or ReadIf act at their place in the sequence, so check what
// they depend on before reordering.
constexpr auto kSecondBlock = common::JoinRows<R>(
    rows::Clustering<R>(), Row::Dword(kT, "URIRBLDepath", &R::uri_rbl_depath, 2),
    Row::Dword(kT, "MailFilterUp", &R::mail_filter_up, 0), rows::VLog<R>(), rows::TlsProtocols<R>(kS),
    rows::DirectoryRetries<R>(kS), Row::Dword(kS, "SpoolFsSync", &R::spool_fs_sync, 0), kThirdPartyModule,
    Row::Dword(kS, "PatternOfTheOnce", &R::pattern_of_the_once, 500), rows::Priority<R>(kS),
    rows::Timeout<R>(kS, 300), rows::PortNo<R>(kP, 25),
    Row::Dword(kP, "MailInlogEnabled", &R::mail_inlog_enabled, 0), rows::UserManager<R>(),
    Row::Dword(kT, "Vrfy", &R::vrfy, 1), rows::Membership<R>().AfterRead(rows::WaitForAccountFolder<R>),
    rows::Ldap<R>(&R::ldap).ReadIf(FirstLdapSet), rows::LdapBind<R>(), rows::LdapSchemaFilter<R>(),
    rows::LdapSchemaId<R>(), rows::LdapSchemaHome<R>(), rows::ReservedWords<R>(),
    rows::SendDataTimeout<R>(kS, 300), Row::Dword(kS, "RecvDataBufferSize", &R::recv_data_buffer_size, 0),
    rows::AddressFamily<R>(), rows::HostName<R>(), rows::DomainNamesAreLocal<R>(), rows::MailInCopy<R>(),
    rows::MailInMaxSize<R>(), Row::Dword(kT, "MailInBoxSizeHigh", &R::mail_in_box_size_high, 0),
    rows::MailInBoxSize<R>(), Row::Dword(kT, "RCPTMaximum", &R::rcpt_maximum, 0),
    Row::Dword(kS, "RcptErrorLimit", &R::rcpt_error_limit, 20), rows::MailInBoxDir<R>(), rows::LastMsgId<R>(),
    rows::MailGroup<R>(), rows::AcceptLimit<R>(kS), rows::SessionLimits<R>(kS), rows::PasswordFile<R>(kS),
    rows::HidesGreeting<R>(kS), Row::String(kS, "UseSMTPFile", &R::use_smtp_file, "$offsmtp"),
    rows::UseTimeFile<R>(kS), Row::String(kS, "SenderPermitFile", &R::sender_permit_file, "sender.dat"),
    rows::Listen<R>(kS), rows::AcceptlogEnabled<R>(kS), rows::ImagePath<R>(kS), rows::MailQueueDir<R>(kP),
    Row::String(kS, "MailBackupExtension", &R::mail_backup_extension, "EML"),
    Row::Dword(kS, "MailBackup", &R::mail_backup, 0), Row::String(kS, "MailBackupDir", &R::mail_backup_dir),
    Row::String(kT, "ReciverPermitFile", &R::reciver_permit_file, "reciver.dat"),
    Row::String(kT, "ReciverPermitBlackFile", &R::reciver_permit_black_file, "reciverblackaddr.dat"),
    Row::String(kT, "ReciverPermitWhiteFile", &R::reciver_permit_white_file, "reciverwhiteaddr.dat"),
    Row::String(kT, "ReciverPermitBlackWordFile", &R::reciver_permit_black_word_file, "reciverblackword.dat"),
    Row::String(kT, "ReciverPermitWhiteWordFile", &R::reciver_permit_white_word_file, "reciverwhiteword.dat"),
    Row::String(kT, "MailApprovalMailTo", &R::mail_approval_mail_to, "?"),
    Row::String(kT, "MailApprovalMID", &R::mail_approval_mid, "@"),
    Row::Dword(kT, "MailApprovalLog", &R::mail_approval_log, 1),
    Row::Dword(kT, "MailApprovalLogLevel", &R::mail_approval_log_level, 1),
    Row::String(kT, "MailApprovalDir", &R::mail_approval_dir, "approval"),
    Row::String(kT, "MailApprovalManager", &R::mail_approval_manager, "approval"),
    Row::Dword(kT, "MailApprovalNum", &R::mail_approval_num, 2),
    Row::Dword(kT, "MailApprovalDepath", &R::mail_approval_depath, 1),
    Row::Dword(kT, "MailApprovalRes", &R::mail_approval_res, 1),
    Row::Dword(kT, "MailApprovalRejectRes", &R::mail_approval_reject_res, 0).DefaultFrom(RejectResDefault),
    Row::String(kT, "MailApprovalDomain", &R::mail_approval_domain),
    Row::Dword(kT, "SetProxyUserType", &R::set_proxy_user_type, 1),
    Row::Dword(kT, "MailApprovalNotification", &R::mail_approval_notification, 0),
    Row::Dword(kT, "MailApprovalCodepage", &R::mail_approval_codepage, 932),
    Row::Dword(kT, "HaveDomain", &R::have_domain, 1),
    Row::Dword(kS, "MovefileRetry", &R::movefile_retry, 30000),
    Row::Dword(kS, "ConfirmReversDNS", &R::confirm_revers_dns, 0), Row::Dword(kS, "OnSPF", &R::on_spf, 0),
    Row::String(kS, "DomainAUTHSPF", &R::domain_auth_spf), Row::String(kN, "NameServer", &R::name_server),
    Row::Dword(kS, "OnDKIM", &R::on_dkim, 0), Row::String(kS, "DomainAUTHDKIM", &R::domain_auth_dkim),
    Row::Dword(kS, "8BITMIME", &R::eight_bit_mime, 0), Row::Dword(kS, "SMTPAUTHOnly", &R::smtp_auth_only, 0),
    Row::Dword(kS, "FROMSecLevel", &R::from_sec_level, 0),
    Row::String(kS, "SMTPAUTHMode", &R::smtp_auth_mode, "NO"), rows::TlsFiles<R>(kS),
    rows::AdCashLiveTime<R>(kS), Row::Dword(kS, "Trace", &R::trace, 0), rows::VirusCheck<R>(kS),
    Row::Dword(kS, "VirusDoubtfulCheck", &R::virus_doubtful_check, 0),
    Row::Dword(kS, "VirusMailSize", &R::virus_mail_size, 1024000), rows::Lockout<R>(kS),
    Row::Dword(kS, "FTM", &R::ftm, 0), Row::Dword(kS, "FTMExpire", &R::ftm_expire, 10),
    Row::Dword(kS, "FTMLength", &R::ftm_length, 16), Row::Dword(kS, "FTMMargin", &R::ftm_margin, 95),
    rows::Received<R>(kS),
    Row::String(kT, "MailTempDir", &R::mail_temp_dir)
        .DefaultFrom(ProgramFolderDefault)
        .ReadIf(SpoolIsUncPath));

// Cuts at whichever of CR or LF comes first: "a\r\nb" gives "a", a text that starts with a line
// end gives "", and one without any comes back whole. The text is taken by value, so a setting
// passed in keeps its full content.
std::string CutAtLineEnd(std::string text) {
  const std::size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  return text;
}

// A limit shown on the line below its label: the number, or "unlimited".
std::string LimitText(DWORD value) {
  // The cast prints the value as signed: 4294967295 appears as "-1". Only 0 means unlimited.
  return value != 0 ? std::to_string(static_cast<std::int32_t>(value)) : "unlimited";
}

}  // namespace

// Both spans view constants with static storage, so they stay valid for the life of the program.
std::span<const ReceiverRow> FirstBlockSettings() { return kFirstBlock; }
std::span<const ReceiverRow> SecondBlockSettings() { return kSecondBlock; }

void ReadThirdPartyModuleAgain(ReceiverSettings& s) {
  // A span of length one lets the common reader take the single row; no other field of the record
  // is named by it.
  common::ReadSettings<R>(std::span(&kThirdPartyModule, 1), s);
}

// Runs the real tables against an empty store, so the defaults have a single source. The order of
// the two blocks matters here as well, because conditions and computed defaults look back at the
// first. The result differs from a plain ReceiverSettings: rcpt_error_limit is 20 here but 0 in a
// new record.
ReceiverSettings DefaultSettings() {
  ReceiverSettings s;
  common::ReadSettings(FirstBlockSettings(), s, common::kEmptyStore);
  common::ReadSettings(SecondBlockSettings(), s, common::kEmptyStore);
  return s;
}

const ReceiverSettings& Settings() { return MutableSettings(); }

ReceiverSettings& MutableSettings() {
  // The pointer is set once, at the first call, and C++ makes that initialisation thread-safe;
  // later writes to the record are not guarded. Until the blocks are read, the receiver's own
  // fields hold zeroes and empty strings, not the table defaults.
  static ReceiverSettings* settings = new ReceiverSettings();
  return *settings;
}

// The mailbox record gets copies, so a setting changed after this call does not reach it until the
// values are derived again. The program, queue and spool folders must be known by the time they
// are copied below.
void DeriveSettings(ReceiverSettings& s, common::GetUserHomeFn user_home) {
  common::DeriveSessionSettings(s);
  // Only the first line of NameServer reaches the parser; this statement leaves s.name_server
  // itself as it was.
  s.dns_servers = platform::ParseNameServers(CutAtLineEnd(s.name_server));

  common::MailboxSettings& m = s.mailbox;
  m.mail_in_box_dir = s.mail_in_box_dir;
  m.domain_names_are_local = s.domain_names_are_local;
  m.use_smtp_file = s.use_smtp_file;
  m.use_time_file = s.use_time_file;
  m.sender_permit_file = s.sender_permit_file;
  m.reciver_permit_file = s.reciver_permit_file;
  m.password_file = s.password_file;
  m.from_sec_level = s.from_sec_level;
  // The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  // High 1 and low 5 give 4294967296 + 5 = 4294967301; both halves 0 give 0, which the dump shows
  // as unlimited.
  m.mail_in_box_size = (static_cast<std::uint64_t>(s.mail_in_box_size_high) << 32) | s.mail_in_box_size;
  m.spool_fs_sync = s.spool_fs_sync;
  m.program_folder = s.program_folder;
  m.queue_folder = s.queue_folder;
  m.domain_ip_key = "SmtpIP";
  // user_home is moved from here, so it must not be used further down.
  m.get_user_home = std::move(user_home);

  s.lockout = common::LockoutConfigFor(common::LockoutService::kSmtp, s.program_folder, s.spool_root);
  // Copies just the LockoutSettings part of the record into the config. It has to follow the
  // assignment above, which replaces the whole config and would wipe these values.
  static_cast<common::LockoutSettings&>(s.lockout) = s;
}

// Prints derived fields such as ldap_flag, queue_folder_name and the joined mailbox size, so the
// record must have been derived first. The order of the calls is the order of the lines.
std::vector<std::string> SettingsDumpLines(const ReceiverSettings& s) {
  common::SettingsDump dump(21);
  dump.Number("Priority", s.priority);
  dump.OnOff("Mail Approval (out)", s.mail_approval);
  dump.OnOff("Mail Approval (in)", s.mail_approval_revers);
  // The account source goes by ldap_flag, which needs both readings of LDAP to be non-zero, while
  // the directory retries go by the first reading alone. With a first reading of 1 and a second of
  // 0 the two therefore get different answers.
  common::DumpAccountSource(dump, s, s.ldap_flag != 0);
  common::DumpDirectoryRetries(dump, s, s.ldap_first != 0);
  common::DumpTlsAndHost(dump, "Smtp over SSL", s);
  dump.Item("Timer", std::to_string(s.timeout) + "(sec)");
  dump.Item("Accept limit", common::AcceptLimitText(s.accept_limit));
  common::DumpSessionLimits(dump, s);
  dump.Item("Recv socket buff", common::SocketBufferText(s.recv_data_buffer_size));
  // Receiving has no timer setting of its own: this is the same timeout as "Timer" above, while
  // sending has a separate value.
  dump.Item("Recv Data Timer", common::TimerText(s.timeout));
  dump.Item("Send Data Timer", common::TimerText(s.send_data_timeout));
  dump.OnOff("Trace Mode", s.trace);
  dump.OnOff("Confirm revers DNS", s.confirm_revers_dns);
  dump.OnOff("Mail Filter", s.virus_check);
  // The extra word appears for the value 1 exactly; any other value leaves just the on/off text
  // and a blank.
  dump.Item("VirusDoubtfulCheck",
            common::OnOffText(s.virus_doubtful_check) + " " + (s.virus_doubtful_check == 1 ? "recode" : ""));
  dump.Item("VirusMailSize", "less than " + std::to_string(s.virus_mail_size) + " bytes");
  dump.Item("Vrfy/Expn", common::EnableText(s.vrfy));
  // Cut at the first line end so that a value of several lines still fills a single dump line.
  dump.Item("Domain AUTH SPF", common::EnableText(s.on_spf) + " " + CutAtLineEnd(s.domain_auth_spf));
  dump.Item("Domain AUTH DKIM", common::EnableText(s.on_dkim) + " " + s.domain_auth_dkim);
  dump.OnOff("8bit MIME", s.eight_bit_mime);
  dump.Item("SMTP AUTH Mode", s.smtp_auth_mode);
  // Three cases from one number: 0, 1, and everything else, so 2 and 7 both show "AUTH file".
  dump.Item("SMTP AUTH Sec Level", s.smtp_auth_only == 0   ? "Or non-AUTH"
                                   : s.smtp_auth_only == 1 ? "Only the AUTH"
                                                           : "AUTH file");
  // Printed as signed, so a stored 4294967295 shows as "-1".
  dump.Item("FROM Addr Sec Level", std::to_string(static_cast<std::int32_t>(s.from_sec_level)));
  common::DumpListenPermit(dump, "Smtp IP", s.listen_mode != 0, s.listen_ip);
  dump.Line("");
  dump.Number("Smtp Port", s.port_no);
  dump.Item("MailGroup", "\"" + s.mail_group + "\"");
  dump.Line("LocalDomain List    ");
  dump.Entries(s.domain_names_are_local);
  dump.Line("");
  dump.Line("Carbon Copy List ");
  dump.Entries(s.mail_in_copy);
  dump.Line("");
  dump.Item("MailInMaxSize", "");
  dump.Line(LimitText(s.mail_in_max_size));
  dump.Item("MailInBoxSize", "");
  // Tests the joined 64-bit size, not the low half: with high 1 and low 0 the low half alone would
  // look unlimited. LimitText cannot be used, as it takes 32 bits. The blank line follows a number
  // only.
  if (s.mailbox.mail_in_box_size != 0) {
    dump.Line(std::to_string(s.mailbox.mail_in_box_size));
    dump.Line("");
  } else {
    dump.Line("unlimited");
  }
  dump.Item("RCPTMaximum", "");
  dump.Line(LimitText(s.rcpt_maximum));
  dump.Item("RcptErrorLimit", "");
  dump.Line(LimitText(s.rcpt_error_limit));
  dump.Number("ReceivedHeader", s.received);
  dump.Number("FiterClass", s.mail_filter_up);
  char msg_id[16];
  // Ten digits hold the largest 32-bit value, 4294967295, and with the closing zero byte need 11
  // of the 16 bytes. A counter of 42 shows as "0000000042", the same padding as in the message
  // file names.
  std::snprintf(msg_id, sizeof msg_id, "%010" PRIu32, s.last_msg_id);
  dump.Item("LastMsgId", msg_id);
  // Written only while clustering is on; there is no "off" line.
  if (s.clustering != 0) dump.Item("Clustering", "on");
  dump.Item("MailQueueDir", s.queue_folder_name);
  dump.Item("MailSpoolDir", s.spool_root);
  dump.Item("MailBoxDir", s.mail_in_box_dir);
  dump.Item("Program Path", s.program_folder);
  dump.Item("Password File", s.password_file);
  dump.Item("Greeting messages", s.hides_greeting != 0 ? "hide" : "show");
  dump.Item("Use time File", s.use_time_file);
  dump.Item("Sender permit File", s.sender_permit_file);
  dump.OnOff("AcceptLog", s.acceptlog_enabled);
  dump.OnOff("inLog", s.mail_inlog_enabled);
  dump.Item("Thirdparty", s.third_party_modeule.empty() ? "off" : s.third_party_modeule);
  // These lines are left out while FTM is 0, so the number of lines in the dump is not fixed.
  if (s.ftm != 0) {
    dump.Item("FTM DB Expire", std::to_string(s.ftm_expire) + " days");
    dump.Item("FTM DB Level", std::to_string(s.ftm_length) + " bytes");
    dump.Item("FTM DB Margin", std::to_string(s.ftm_margin) + " %");
  }
  dump.OnOff("MILTER", s.milter);
  dump.OnOff("DISCARDMAIL", s.discard_mail);
  return dump.Finish();
}

}  // namespace orvel::receiver
