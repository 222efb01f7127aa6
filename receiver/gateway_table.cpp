/*
 * Runs the common route-table look-up into a local GatewaySpec and touches the caller's host, port
 * and TLS mark only once the outcome is known.
 */
#include "receiver/gateway_table.h"

namespace orvel::receiver {

int ReadGatewayTable(const std::filesystem::path& file, std::string_view domain, std::string_view address,
                     std::string& host, int& port, bool& tls, int second) {
  common::GatewaySpec chosen;
  if (common::ReadGatewayTable(file, domain, address, common::kGatewayLineReceiver, second, chosen) == 0) {
    host.clear();
    port = 25;
    tls = false;
    return 0;
  }
  host = std::move(chosen.host);
  if (chosen.port > 0) port = chosen.port;
  tls = chosen.implicit_tls;
  return 1;
}

}  // namespace orvel::receiver
