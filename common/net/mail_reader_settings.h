// What a mail reader (the POP3 and IMAP4 servers) derives from its settings
// once they are read: the settings of the mailbox helpers, the lock-out
// lists and limits, and the account look-ups with their cache. The two
// servers differ only in the values of MailReaderProgram.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/accounts/accounts.h"
#include "common/accounts/id_cache.h"
#include "common/accounts/lockout_list.h"
#include "common/mailbox/mailbox_settings.h"
#include "common/service/service_state.h"

namespace orvel::common {

struct MailReaderProgram {
  const AccountProgram* accounts = nullptr;  // kPop3Accounts, kImap4Accounts
  LockoutService lockout = LockoutService::kPop3;
  std::string_view off_marker;  // "$offpop3", "$offimap4"
  // The server's process-wide account record, which answers home folders.
  const AccountSettings& (*service_accounts)() = nullptr;
};

// The server's own functions that the derived account records call: its
// trace log and its mailbox store. The service start passes them in, so
// that a server's settings file reads and derives values and wires nothing.
struct MailReaderHooks {
  // A trace line of the service itself (look-up steps, cache hits).
  void (*trace)(std::string_view text) = nullptr;
  // The user's mailbox folder as this server sees it (AccountSettings).
  int (*mailbox_folder)(std::string_view user, std::string_view local_ip, std::string& folder) = nullptr;
};

// Fills s.mailbox, s.lockout and s.accounts from the values read. The
// record has the fields the readers share (MailInBoxDir, PasswordFile,
// UseTimeFile, the account source, the lock-out limits, the LDAP flag and
// the spool and program folders).
template <class R>
void DeriveMailReaderSettings(R& s, const MailReaderProgram& p, const MailReaderHooks& hooks) {
  MailboxSettings& m = s.mailbox;
  m.mail_in_box_dir = s.mail_in_box_dir;
  m.domain_names_are_local = s.domain_names_are_local;
  m.use_time_file = s.use_time_file;
  m.password_file = s.password_file;
  m.program_folder = s.program_folder;
  m.domain_ip_key = std::string(p.accounts->domain_ip_key);
  m.percent_separator = true;

  s.lockout = LockoutConfigFor(p.lockout, s.program_folder, s.spool_root);
  static_cast<LockoutSettings&>(s.lockout) = s;
  s.lockout.stop = &ServiceStopFlag();

  AccountSettings& a = s.accounts;
  a = AccountSettingsFor(*p.accounts);
  ReadAccountSettings(s, a);
  a.ldap_flag = s.ldap_flag;
  a.program_folder = s.program_folder;
  UseServiceStopAndConsole(a);
  const auto trace = hooks.trace;
  a.trace = [trace](std::string_view text) { trace(text); };
  IdCacheConfig cache =
      AccountCacheConfig(*p.accounts, s.spool_root, s.clustering != 0, s.computer_name, s.ad_cash_live_time);
  cache.stop = &ServiceStopFlag();
  cache.trace = a.trace;
  if (cache.live_time > 0) a.id_cache = std::make_shared<IdCache>(std::move(cache));
  a.lockout = &s.lockout;
  a.off_marker = std::string(p.off_marker);
  a.use_time_file = m.use_time_file;
  a.mailbox_folder = hooks.mailbox_folder;

  const auto service_accounts = p.service_accounts;
  m.get_user_home = [service_accounts](std::string_view user, std::string_view domain, std::string& home) {
    return GetUserHome(service_accounts(), user, domain, home);
  };
}

}  // namespace orvel::common
