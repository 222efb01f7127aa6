/*
 * Decides whether a report's failed recipient and sender are replaced by their alias targets. The
 * recipient's alias route is looked at first; its digit and pattern, matched against the sender's
 * gateway host, settle the conversion. Without such a pattern, the sender's own alias can force it
 * for a recipient that is not local.
 */
#include "delivery/lgwan_rewrite.h"

#include "common/mailbox/mailbox_folder.h"
#include "common/mailtext/address_text.h"
#include "common/mailtext/match.h"
#include "delivery/agent_state.h"
#include "delivery/alias_list_resolution.h"
#include "delivery/route.h"

namespace orvel::delivery {

namespace {

bool IsLocal(std::string_view address) { return common::IsLocalDomain(Settings().mailbox, address) != 0; }

bool HasPattern(std::string_view route) { return route.size() >= 2 && route[1] == ','; }

}  // namespace

std::string GatewayHostFor(std::string_view domain, std::string_view address) {
  std::string host;
  int port = 0, tls = 0;
  GatewayCredentials credentials;
  if (ReadGatewayTable(domain, address, host, port, tls, credentials) == 0) return {};
  return host;
}

void LGWANRewrite(std::string& recipient, std::string& sender) {
  if (Settings().lgwan == 0) return;
  std::string new_recipient = recipient;
  std::string recipient_route;
  const bool recipient_alias = GetAddressAlias(recipient, new_recipient, &recipient_route) != 0;
  if (!recipient_alias) new_recipient = recipient;

  bool gateway_match = false;
  bool forced = false;
  std::string target, route;
  // For "2,*.example.net" the text from index 2 on is the pattern. A sender that has no domain, or
  // whose alias target is local, leaves gateway_match false.
  if (recipient_alias && HasPattern(recipient_route)) {
    const std::string domain(common::DomainOf(sender));
    const bool local_sender = GetAddressAlias(sender, target, &route) != 0 && IsLocal(target);
    if (!domain.empty() && !local_sender) {
      const std::string host = GatewayHostFor(domain, sender);
      gateway_match = !host.empty() && common::MatchAddressPattern(recipient_route.substr(2), host) != 0;
    }
  } else if (!IsLocal(new_recipient)) {
    forced = GetAddressAlias(sender, target, &route) != 0 && IsLocal(target) && route.size() > 2 &&
             route.starts_with("0,");
  }

  bool convert = forced;
  // Digit 0 converts unless the gateway matched, so a bare "0" converts; digit 2 converts only on
  // a match, so a bare "2" does not. Other digits leave the forced decision standing.
  if (recipient_alias && !recipient_route.empty() && recipient_route[0] == '0') convert = !gateway_match;
  if (recipient_alias && !recipient_route.empty() && recipient_route[0] == '2') convert = gateway_match;
  if (!convert) return;

  recipient = new_recipient;
  if ((IsLocal(new_recipient) || forced) && GetAddressAlias(sender, target, &route) != 0 && !route.empty() &&
      route[0] == '0' && IsLocal(target)) {
    sender = target;
  }
}

}  // namespace orvel::delivery
