/*
 * Decides whether mail for a local address can be delivered, trying an alias first, then an
 * account, then a mailing list. CheckToAddress drives the steps: GetAliases may rewrite the
 * address, AgentAccounts supplies the settings for the account look-up, and CheckListSender runs
 * only while nothing has matched. The first two steps can only raise the result to 1, while the
 * list step also applies the list's sending rule and writes the refusal text. AccountGroupExpander
 * gives group expansion the same account settings.
 */
#include "delivery/recipient_resolution.h"

#include <memory>

#include "common/lists/mailbox_keys.h"
#include "common/lists/mailing_list.h"
#include "common/settings/settings_access.h"
#include "delivery/agent_state.h"
#include "delivery/delivery_log.h"
#include "delivery/local_trace.h"
#include "platform/files/folder_lookup.h"

namespace orvel::delivery {
namespace {

constexpr std::string_view kNotDeliverable =
    " Your message has encountered delivery problems to local user.\n> (Originally addressed to %s)\n";

// Replaces the first %s with `a`, the second with `b` and further ones with `c`. Inserted text is
// not scanned again, so a %s inside an address stays as it is.
std::string Format(const char* format, const std::string& a, const std::string& b = {},
                   const std::string& c = {}) {
  std::string out;
  int which = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      out += which == 0 ? a : which == 1 ? b : c;
      ++which;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// Returns 1 when `from` may write to the list, or when the address is a list's request address. A
// 0 with `answer` still empty means that no list or no list key was found; the caller then
// supplies the general text.
int CheckListSender(const std::string& from, const std::string& address, std::string& answer, int& is_list,
                    int* no_reply) {
  const std::size_t at = address.find('@');
  int request = 0;
  int found = !address.empty() && at != std::string::npos && FindList(address, &request);
  // The local part alone is the second try. Without an '@', `at` is npos and substr gives the
  // whole address.
  if (!found) found = FindList(std::string_view(address).substr(0, at), &request);
  TraceBoth("user check status(2) = %sfound Lists\n", found ? "" : "not ");
  if (!found) return 0;
  // Request addresses take mail from every sender and return before is_list is set, so it stays 0
  // for them.
  if (request) return 1;

  is_list = 1;
  // The key FindList found: a reserved device name carries its prefix
  // whether or not the settings are mirrored, as the lists are stored.
  const std::string key = common::ListKeyOf(address);
  if (key.empty()) return 0;
  if (no_reply != nullptr) *no_reply = static_cast<int>(common::ReadKeyDword(key, "NoReply", 0));
  switch (common::ReadKeyDword(key, "WhoCanSend", common::kListMembersOnly)) {
    case common::kListMembersOnly:
      if (IsListMember(from, address)) return 1;
      answer = Format(
          "'%s' is not a member or moderator of the '%s' list.\nSorry, only list members and the moderator "
          "may "
          "send mail to this list.\nYou can join the list by sending a reply to this message, with "
          "\nSUBSCRIBE "
          "%s in the message body.\n",
          from, address, address);
      return 0;
    case common::kListAnyone:
      return 1;
    case common::kListModeratorOnly: {
      const std::string moderator = common::ReadKeyString(key, "Moderator", "");
      // The null sender is nobody, not a moderator that was never set.
      if (!from.empty() && platform::NameEqualNoCase(from, moderator)) return 1;
      answer = Format(
          "'%s' is not the moderator of the '%s' list.\nSorry, only the moderator may send mail to this "
          "list.\nYour message has been forwarded to the moderator.\n",
          from, address);
      return 0;
    }
    default:
      return 1;
  }
}

}  // namespace

common::AccountSettings AgentAccounts() {
  const AgentSettings& s = Settings();
  common::AccountSettings a = common::AccountSettingsFor(common::kDeliveryAccounts);
  common::ReadAccountSettings(s, a);
  a.ldap_flag = s.ldap;
  a.ldap.stop = StopFlag();
  a.ldap.debug = [](std::string_view text) {
    // A string_view need not end in a null byte, so its length goes along with the pointer.
    VerboseTrace("%.*s", static_cast<int>(text.size()), text.data());
  };
  a.program_folder = s.program_folder;
  a.stop = StopFlag();
  a.trace = [](std::string_view text) { TraceBoth("%.*s\n", static_cast<int>(text.size()), text.data()); };
  common::IdCacheConfig cache = common::AccountCacheConfig(
      common::kDeliveryAccounts, s.spool_root, s.clustering != 0, s.computer_name, s.ad_cash_live_time);
  cache.stop = StopFlag();
  cache.trace = [](std::string_view text) {
    SenderTrace("[          ] %.*s\n", static_cast<int>(text.size()), text.data());
  };
  cache.debug = [](std::string_view text) {
    VerboseTrace("%.*s\n", static_cast<int>(text.size()), text.data());
  };
  a.id_cache = std::make_shared<common::IdCache>(std::move(cache));
  return a;
}

int CheckToAddress(const std::string& from, std::string& to, std::string& answer, int& is_list,
                   int* no_reply) {
  answer.clear();
  is_list = 0;
  if (no_reply != nullptr) *no_reply = 0;
  TraceBoth("Check To: address = %s\n", to.c_str());

  // Aliases first: the target replaces the whole address.
  bool alias = false;
  {
    const std::size_t at = to.find('@');
    std::string name = to.substr(0, at);
    const std::string domain = at == std::string::npos ? std::string() : to.substr(at + 1);
    if (!name.empty() && GetAliases(name, domain)) {
      alias = true;
      to = name;
      VerboseTrace("\t-> aliases = %s\n", to.c_str());
    }
  }
  // The address is split again because an alias may have replaced it, domain included.
  const std::size_t at = to.find('@');
  const std::string user = to.substr(0, at);
  const std::string domain = at == std::string::npos ? std::string() : to.substr(at + 1);

  // An alias hit alone gives 1; the account look-up below can raise a 0 but never lowers a 1.
  int result = alias ? 1 : 0;
  // A local part that cannot be one plain name is nobody's account.
  if (common::UsableAccountName(user) && (domain.empty() || common::UsableAccountName(domain))) {
    const common::AccountSettings accounts = AgentAccounts();
    const common::MailUser found = common::LookUpMailUser(accounts, user, domain, "");
    if (found.rc == common::kAccountFound) {
      // Finding the account is not enough: it must also be in the mail group and serve this
      // domain. Otherwise the result stays and a 0 goes on to the list check.
      const bool ok =
          found.mail_group && common::MailUserServesDomain(accounts, found, to, domain, "", nullptr);
      VerboseTrace(ok ? "match!!\n" : "unmatch\n");
      if (ok) result = 1;
    }
  }

  if (result == 0) result = CheckListSender(from, to, answer, is_list, no_reply);
  // A list refusal has already filled `answer` and keeps its own wording.
  if (result == 0 && answer.empty()) answer = Format(kNotDeliverable.data(), to);
  return result;
}

GroupExpander AccountGroupExpander() {
  return [](std::string_view group, std::string_view domain,
            const std::function<void(const std::string&)>& add) {
    common::ExpandAccountGroup(AgentAccounts(), group, domain, add);
  };
}

}  // namespace orvel::delivery
