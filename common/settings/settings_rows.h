// The setting rows that several service programs read: each name with its
// default (and the step after its reading) written once. A program's table
// joins these with its own rows in the order its start routine reads them
// (settings_table.h); the row binds to the field of the same name in the
// program's settings record, which declares it itself or takes it from a
// shared record of service_settings.h.
//
// Rows of the shared settings key take no key argument; rows of a service's
// own key (or its Parameters sub-key) take the key. Where the programs'
// defaults differ, the default is an argument too.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "common/mailbox/mailbox_folder.h"
#include "common/service/startup_steps.h"
#include "common/settings/service_settings.h"
#include "common/settings/settings_access.h"
#include "common/settings/settings_table.h"
#include "mirror/reserved_name.h"

namespace orvel::common::rows {

// Steps after a reading ------------------------------------------------------

// From here on, values of the shared key come from the mirror while
// Clustering is set.
template <class R>
void ApplyClustering(R& s) {
  SetClustering(s.clustering);
}

// The own account database's folder must be reachable before accounts are
// read.
template <class R>
void WaitForAccountFolder(R& s) {
  if (s.user_manager == 0 && !s.membership.empty()) {
    WaitForFolder(s.membership, s.ready_drive_time);
  }
}

// The reserved-name prefix is process-wide (mailbox and list names).
template <class R>
void ApplyReservedWords(R& s) {
  mirror::SetReservedWords(s.reserved_words);
}

// The mailbox pattern completed (see NormalizeMailInBoxDir); a fixed
// folder must be reachable before mail is put there.
template <class R>
void CompleteMailInBoxDir(R& s) {
  s.mail_in_box_dir = NormalizeMailInBoxDir(s.mail_in_box_dir);
  if (!s.mail_in_box_dir.starts_with('%')) WaitForFolder(s.mail_in_box_dir, s.ready_drive_time);
}

template <class R>
bool HaveCertificateAndKey(const R& s) {
  return !s.certificate.empty() && !s.private_key.empty();
}

// The shared settings key -----------------------------------------------------

template <class R>
constexpr SettingRow<R> ReadyDriveTime() {
  return SettingRow<R>::Dword(kSettingsKey, "ReadyDriveTime", &R::ready_drive_time, 5);
}
template <class R>
constexpr SettingRow<R> MailSpoolDir() {
  return SettingRow<R>::String(kSettingsKey, "MailSpoolDir", &R::mail_spool_dir,
                               "%SystemRoot%\\SYSTEM32\\ORVEL\\MAIL");
}
template <class R>
constexpr SettingRow<R> Clustering() {
  return SettingRow<R>::Dword(kSettingsKey, "Clustering", &R::clustering, 0).AfterRead(ApplyClustering<R>);
}
// LDAP is read twice by most programs; each reading has its own field.
template <class R>
constexpr SettingRow<R> Ldap(DWORD R::*field) {
  return SettingRow<R>::Dword(kSettingsKey, "LDAP", field, 0);
}
template <class R>
constexpr SettingRow<R> VLog() {
  return SettingRow<R>::Dword(kSettingsKey, "VLog", &R::vlog, 0);
}
template <class R>
constexpr SettingRow<R> UserManager() {
  return SettingRow<R>::Dword(kSettingsKey, "UserManager", &R::user_manager, 1);
}
template <class R>
constexpr SettingRow<R> Membership() {
  return SettingRow<R>::String(kSettingsKey, "Membership", &R::membership);
}
// LDAPPort, LDAPAdminID, LDAPAdminPW, LDAPSchemaRDN, LDAPSchemaDC: read in
// this order by every program.
template <class R>
constexpr std::array<SettingRow<R>, 5> LdapBind() {
  using Row = SettingRow<R>;
  return {Row::Dword(kSettingsKey, "LDAPPort", &R::ldap_port, 389),
          Row::String(kSettingsKey, "LDAPAdminID", &R::ldap_admin_id),
          Row::String(kSettingsKey, "LDAPAdminPW", &R::ldap_admin_pw),
          Row::String(kSettingsKey, "LDAPSchemaRDN", &R::ldap_schema_rdn, "cn"),
          Row::String(kSettingsKey, "LDAPSchemaDC", &R::ldap_schema_dc)};
}
template <class R>
constexpr SettingRow<R> LdapSchemaId() {
  return SettingRow<R>::String(kSettingsKey, "LDAPSchemaID", &R::ldap_schema_id);
}
template <class R>
constexpr SettingRow<R> LdapSchemaFilter() {
  return SettingRow<R>::String(kSettingsKey, "LDAPSchemaFilter", &R::ldap_schema_filter);
}
template <class R>
constexpr SettingRow<R> LdapSchemaHome() {
  return SettingRow<R>::String(kSettingsKey, "LDAPSchemaHome", &R::ldap_schema_home);
}
template <class R>
constexpr SettingRow<R> LdapSchemaMember() {
  return SettingRow<R>::String(kSettingsKey, "LDAPSchemaMember", &R::ldap_schema_member);
}
template <class R>
constexpr SettingRow<R> ReservedWords() {
  return SettingRow<R>::String(kSettingsKey, "ReservedWords", &R::reserved_words, "@")
      .AfterRead(ApplyReservedWords<R>);
}
template <class R>
constexpr SettingRow<R> AddressFamily() {
  return SettingRow<R>::Dword(kSettingsKey, "AddressFamily", &R::address_family, 0);
}
template <class R>
constexpr SettingRow<R> HostName() {
  return SettingRow<R>::String(kSettingsKey, "HostName", &R::host_name);
}
template <class R>
constexpr SettingRow<R> DomainNamesAreLocal() {
  return SettingRow<R>::List(kSettingsKey, "DomainNamesAreLocal", &R::domain_names_are_local);
}
template <class R>
constexpr SettingRow<R> MailInCopy() {
  return SettingRow<R>::List(kSettingsKey, "MailInCopy", &R::mail_in_copy);
}
template <class R>
constexpr SettingRow<R> MailInMaxSize() {
  return SettingRow<R>::Dword(kSettingsKey, "MailInMaxSize", &R::mail_in_max_size, 0);
}
template <class R>
constexpr SettingRow<R> MailInBoxSize() {
  return SettingRow<R>::Dword(kSettingsKey, "MailInBoxSize", &R::mail_in_box_size, 0);
}
template <class R>
constexpr SettingRow<R> MailInBoxDir() {
  return SettingRow<R>::String(kSettingsKey, "MailInBoxDir", &R::mail_in_box_dir, "%HOME%/INETMAIL/INBOX")
      .AfterRead(CompleteMailInBoxDir<R>);
}
template <class R>
constexpr SettingRow<R> LastMsgId() {
  return SettingRow<R>::Dword(kSettingsKey, "LastMsgId", &R::last_msg_id, 0);
}
template <class R>
constexpr SettingRow<R> MailGroup() {
  return SettingRow<R>::String(kSettingsKey, "MailGroup", &R::mail_group, "ZEBUsers");
}
template <class R>
constexpr SettingRow<R> Pop3Share() {
  return SettingRow<R>::Dword(kSettingsKey, "POP3Share", &R::pop3_share, 0);
}

// A service's own key (or its Parameters sub-key) ---------------------------

// SecureLayOption, SecuerLayCipher.
template <class R>
constexpr std::array<SettingRow<R>, 2> TlsProtocols(std::string_view key) {
  using Row = SettingRow<R>;
  return {Row::Dword(key, "SecureLayOption", &R::secure_lay_option, 3),
          Row::String(key, "SecuerLayCipher", &R::secuer_lay_cipher)};
}
// LDAPRetryTime, LDAPRetryMSec, ADRetryMSec, ADRetryTime.
template <class R>
constexpr std::array<SettingRow<R>, 4> DirectoryRetries(std::string_view key) {
  using Row = SettingRow<R>;
  return {Row::Dword(key, "LDAPRetryTime", &R::ldap_retry_time, 100),
          Row::Dword(key, "LDAPRetryMSec", &R::ldap_retry_msec, 6000),
          Row::Dword(key, "ADRetryMSec", &R::ad_retry_msec, 1000),
          Row::Dword(key, "ADRetryTime", &R::ad_retry_time, 10)};
}
template <class R>
constexpr SettingRow<R> Priority(std::string_view key) {
  return SettingRow<R>::Dword(key, "Priority", &R::priority, 0);
}
template <class R>
constexpr SettingRow<R> Timeout(std::string_view key, DWORD fallback) {
  return SettingRow<R>::Dword(key, "Timeout", &R::timeout, fallback);
}
template <class R>
constexpr SettingRow<R> PortNo(std::string_view key, DWORD fallback) {
  return SettingRow<R>::Dword(key, "PortNo", &R::port_no, fallback);
}
template <class R>
constexpr SettingRow<R> AcceptLimit(std::string_view key) {
  return SettingRow<R>::Dword(key, "AcceptLimit", &R::accept_limit, 0);
}
// MinDataRate, LoginTimeout, AcceptLimitPerAddress (SessionLimitSettings).
// The defaults follow the common practice of mail servers: 500 bytes per
// second, a minute to log in, 50 places per client address.
template <class R>
constexpr std::array<SettingRow<R>, 3> SessionLimits(std::string_view key) {
  using Row = SettingRow<R>;
  return {Row::Dword(key, "MinDataRate", &R::min_data_rate, 500),
          Row::Dword(key, "LoginTimeout", &R::login_timeout, 60),
          Row::Dword(key, "AcceptLimitPerAddress", &R::accept_limit_per_address, 50)};
}
template <class R>
constexpr SettingRow<R> PasswordFile(std::string_view key) {
  return SettingRow<R>::String(key, "PasswordFile", &R::password_file, "apop.dat");
}
template <class R>
constexpr SettingRow<R> HidesGreeting(std::string_view key) {
  return SettingRow<R>::Dword(key, "HidesGreeting", &R::hides_greeting, 0);
}
template <class R>
constexpr SettingRow<R> UseTimeFile(std::string_view key) {
  return SettingRow<R>::String(key, "UseTimeFile", &R::use_time_file, "usetime.dat");
}
template <class R>
constexpr SettingRow<R> AcceptlogEnabled(std::string_view key) {
  return SettingRow<R>::Dword(key, "AcceptlogEnabled", &R::acceptlog_enabled, 0);
}
// ListenMode, ListenIP.
template <class R>
constexpr std::array<SettingRow<R>, 2> Listen(std::string_view key) {
  using Row = SettingRow<R>;
  return {Row::Dword(key, "ListenMode", &R::listen_mode, 0), Row::List(key, "ListenIP", &R::listen_ip)};
}
template <class R>
constexpr SettingRow<R> SendDataTimeout(std::string_view key, DWORD fallback) {
  return SettingRow<R>::Dword(key, "SendDataTimeout", &R::send_data_timeout, fallback);
}
template <class R>
constexpr SettingRow<R> SendDataBufferSize(std::string_view key) {
  return SettingRow<R>::Dword(key, "SendDataBufferSize", &R::send_data_buffer_size, 0);
}
template <class R>
constexpr SettingRow<R> ImagePath(std::string_view key) {
  return SettingRow<R>::String(key, "ImagePath", &R::image_path);
}
template <class R>
constexpr SettingRow<R> MailQueueDir(std::string_view parameters_key) {
  return SettingRow<R>::String(parameters_key, "MailQueueDir", &R::mail_queue_dir, "incoming");
}
template <class R>
constexpr SettingRow<R> UsedSsl(std::string_view key) {
  return SettingRow<R>::Dword(key, "UsedSSL", &R::used_ssl, 0);
}
template <class R>
constexpr SettingRow<R> UsedStartTls(std::string_view key) {
  return SettingRow<R>::Dword(key, "UsedSTARTTLS", &R::used_starttls, 1);
}
// UsedSSL, Certificate, Private-Key, and UsedSTARTTLS, which is read only
// when both files are named (otherwise it stays 0: no STARTTLS without them).
template <class R>
constexpr std::array<SettingRow<R>, 4> TlsFiles(std::string_view key) {
  using Row = SettingRow<R>;
  return {UsedSsl<R>(key), Row::String(key, "Certificate", &R::certificate),
          Row::String(key, "Private-Key", &R::private_key),
          UsedStartTls<R>(key).ReadIf(HaveCertificateAndKey<R>)};
}
// The extension of message files; the mail readers read it under more
// than one service's key, each into a field of its own.
template <class R>
constexpr SettingRow<R> MailExtension(std::string_view key, std::string R::*field) {
  return SettingRow<R>::String(key, "MailExtension", field, "MSG");
}
template <class R>
constexpr SettingRow<R> AdCashLiveTime(std::string_view key) {
  return SettingRow<R>::Dword(key, "ADCashLiveTime", &R::ad_cash_live_time, 0);
}
// AuthLockOut, AuthLockOutTime, IPLockOut, IPLockOutTime, IPLockOutSPTime.
template <class R>
constexpr std::array<SettingRow<R>, 5> Lockout(std::string_view key) {
  using Row = SettingRow<R>;
  return {Row::Dword(key, "AuthLockOut", &R::auth_lock_out, 0),
          Row::Dword(key, "AuthLockOutTime", &R::auth_lock_out_time, 0),
          Row::Dword(key, "IPLockOut", &R::ip_lock_out, 0),
          Row::Dword(key, "IPLockOutTime", &R::ip_lock_out_time, 0),
          Row::Dword(key, "IPLockOutSPTime", &R::ip_lock_out_sp_time, 0)};
}
// Values of the receiver's key that other programs read too.
template <class R>
constexpr SettingRow<R> VirusCheck(std::string_view receiver_key) {
  return SettingRow<R>::Dword(receiver_key, "VirusCheck", &R::virus_check, 0);
}
template <class R>
constexpr SettingRow<R> Received(std::string_view receiver_key) {
  return SettingRow<R>::Dword(receiver_key, "Received", &R::received, 20);
}

}  // namespace orvel::common::rows
