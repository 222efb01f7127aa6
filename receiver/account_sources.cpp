/*
 * Builds the AccountSources that account look-ups run on. AccountSourcesFrom copies plain values
 * out of the settings and leaves mailbox and cache unset; ReceiverAccounts adds those two and a
 * tagged trace, and the user-home hook builds such a set anew on each call. The sources share one
 * process-wide IdCache and the service's stop flag.
 */
#include "receiver/account_sources.h"

#include "common/receive_log.h"
#include "common/service_state.h"
#include "receiver/account_lookup.h"
#include "receiver/receiver_settings.h"

namespace orvel::receiver {

AccountSources AccountSourcesFrom(const ReceiverSettings& s) {
  const common::SettingValues& v = s.values;
  AccountSources src;
  src.user_manager = v.Dword("UserManager");
  src.ldap_flag = s.ldap_flag;
  src.membership = v.String("Membership");
  src.mail_group = v.String("MailGroup");
  src.ldap_port = v.Dword("LDAPPort");
  src.ldap.admin_id = v.String("LDAPAdminID");
  src.ldap.admin_password = v.String("LDAPAdminPW");
  src.ldap.schema_rdn = v.String("LDAPSchemaRDN");
  src.ldap.schema_dc = v.String("LDAPSchemaDC");
  src.ldap.schema_filter = v.String("LDAPSchemaFilter");
  src.ldap.schema_id = v.String("LDAPSchemaID");
  src.ldap.schema_home = v.String("LDAPSchemaHome");
  src.ldap.retry_time = v.Dword("LDAPRetryTime");
  src.ldap.retry_msec = v.Dword("LDAPRetryMSec");
  // The same stop flag goes to the LDAP part, the sources and the cache, so one service stop is
  // visible to all three.
  src.ldap.stop = &common::ServiceStopFlag();
  src.ldap.debug = [](std::string_view text) {
    common::DebugPrint("%.*s", static_cast<int>(text.size()), text.data());
  };
  src.ad_retry_time = v.Dword("ADRetryTime");
  src.ad_retry_msec = v.Dword("ADRetryMSec");
  src.have_domain = v.Dword("HaveDomain");
  src.address_family = s.address_family;
  src.dns_servers = s.dns_servers;
  src.stop = &common::ServiceStopFlag();
  return src;
}

common::IdCache& ReceiverIdCache() {
  // The initialiser runs once, at the first call, even with several threads. Settings changed
  // later do not reach the cache, and as it is never deleted the reference stays valid until the
  // process ends.
  static common::IdCache* cache = [] {
    const ReceiverSettings& s = Settings();
    common::IdCacheConfig config;
    config.folder = common::IdCacheFolder(s.spool_root, "adrs", s.clustering != 0, s.computer_name);
    config.live_time = s.values.Dword("ADCashLiveTime");
    config.full_name_is_value = true;
    config.stop = &common::ServiceStopFlag();
    config.trace = [](std::string_view text) {
      std::string_view line = text;
      if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
      common::WriteReceiveLog(0, line);
    };
    config.debug = [](std::string_view text) {
      common::DebugPrint("%.*s\n", static_cast<int>(text.size()), text.data());
    };
    return new common::IdCache(std::move(config));
  }();
  return *cache;
}

AccountSources ReceiverAccounts(std::uint32_t tag) {
  const ReceiverSettings& s = Settings();
  AccountSources src = AccountSourcesFrom(s);
  // This points into the settings object, so the sources must not be used after it is gone. The
  // tag, by contrast, is copied into the trace function.
  src.mailbox = &s.mailbox;
  src.id_cache = &ReceiverIdCache();
  src.trace = [tag](std::string_view text) {
    common::WriteReceiveLog(tag, text);
    common::DebugPrint("%.*s\n", static_cast<int>(text.size()), text.data());
  };
  return src;
}

common::GetUserHomeFn ReceiverUserHomeHook() {
  return [](std::string_view user, std::string_view domain, std::string& home) {
    return GetUserHome(ReceiverAccounts(), user, domain, home);
  };
}

}  // namespace orvel::receiver
