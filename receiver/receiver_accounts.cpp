/*
 * Turns the receiver's settings record into the sources its account lookups use. ReceiverAccounts
 * builds a new AccountSources on each call, and all of them share the one cache held by
 * ReceiverIdCache. The settings must be read before the first call, because the cache takes its
 * folder and live time from them once. The home hook builds its sources anew per lookup, so it can
 * be wired in before the settings are complete.
 */
#include "receiver/receiver_accounts.h"

#include "common/service/receive_log.h"
#include "common/service/service_state.h"
#include "receiver/receiver_settings.h"

namespace orvel::receiver {

std::shared_ptr<common::IdCache> ReceiverIdCache() {
  static const std::shared_ptr<common::IdCache> cache = [] {
    const ReceiverSettings& s = Settings();
    common::IdCacheConfig config = common::AccountCacheConfig(
        common::kReceiverAccounts, s.spool_root, s.clustering != 0, s.computer_name, s.ad_cash_live_time);
    config.stop = &common::ServiceStopFlag();
    config.trace = [](std::string_view text) {
      std::string_view line = text;
      // Drops one line end only; the empty check must come first, as back() on an empty view is
      // undefined.
      if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
      common::WriteReceiveLog(0, line);
    };
    config.debug = [](std::string_view text) {
      common::DebugPrint("%.*s\n", static_cast<int>(text.size()), text.data());
    };
    return std::make_shared<common::IdCache>(std::move(config));
  }();
  return cache;
}

AccountSources ReceiverAccounts(std::uint32_t tag) {
  const ReceiverSettings& s = Settings();
  AccountSources src;
  static_cast<common::AccountSettings&>(src) = common::AccountSettingsFor(common::kReceiverAccounts);
  common::ReadAccountSettings(s, src);
  src.ldap_flag = s.ldap_flag;
  src.program_folder = s.program_folder;
  common::UseServiceStopAndConsole(src);
  src.id_cache = ReceiverIdCache();
  src.trace = [tag](std::string_view text) {
    common::WriteReceiveLog(tag, text);
    common::DebugPrint("%.*s\n", static_cast<int>(text.size()), text.data());
  };
  src.have_domain = s.have_domain;
  src.address_family = s.address_family;
  src.dns_servers = s.dns_servers;
  // Points into the process-wide record, which is never destroyed, so these sources may outlive
  // the call.
  src.mailbox = &s.mailbox;
  return src;
}

common::GetUserHomeFn ReceiverUserHomeHook() {
  return [](std::string_view user, std::string_view domain, std::string& home) {
    return common::GetUserHome(ReceiverAccounts(), user, domain, home);
  };
}

}  // namespace orvel::receiver
