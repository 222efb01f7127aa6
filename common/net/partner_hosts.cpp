/*
 * Turns the lines read by ReadKeptTextLines into a list of host names of bounded length.
 */
#include "common/net/partner_hosts.h"

#include "platform/files/kept_file.h"

namespace orvel::common {

namespace {
constexpr std::size_t kMaxHost = 255;
}

std::vector<std::string> ReadPartnerHosts(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::vector<std::string> hosts;
  if (!platform::ReadKeptTextLines(file, lines)) return hosts;
  for (std::string& host : lines) {
    // An empty first line therefore gives no hosts, whatever follows it.
    if (host.empty()) break;
    if (host.size() > kMaxHost) host.resize(kMaxHost);
    hosts.push_back(std::move(host));
  }
  return hosts;
}

}  // namespace orvel::common
