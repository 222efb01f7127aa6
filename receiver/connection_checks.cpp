/*
 * Judges a client by what the DNS says about its address. Query_ORDB lets exempt addresses go
 * first, turns an IPv4 address into a reversed prefix, joins it to each zone and stops at the
 * first zone that answers. Zones travel as raw lines from LoadOrdbZones and are taken apart only
 * when they are asked. A lookup that fails counts as not listed, and for HasReverseName as no
 * name.
 */
#include "receiver/connection_checks.h"

#include <arpa/inet.h>

#include <filesystem>

#include "common/service/service_state.h"

namespace orvel::receiver {

std::vector<std::string> LoadOrdbZones(std::string_view program_folder) {
  std::vector<std::string> zones = ProgramRuleLines(program_folder, "ordb.dat");
  if (zones.size() > kMaxOrdbZones) zones.resize(kMaxOrdbZones);
  return zones;
}

int IsPassDbAddress(std::string_view address, std::string_view program_folder) {
  return IsListedClient(program_folder, "passdb.dat", address);
}

int MakeReverseName(std::string_view address, std::string& prefix) {
  prefix.clear();
  const std::string text(address);
  unsigned char bytes[4] = {};
  if (inet_pton(AF_INET, text.c_str(), bytes) == 1) {
    for (int i = 3; i >= 0; --i) prefix += std::to_string(bytes[i]) + ".";
    return 1;
  }
  if (text.find(':') != std::string::npos) return 2;
  return 0;
}

OrdbZone ParseOrdbZone(std::string_view line) {
  OrdbZone zone;
  const std::size_t tab = line.rfind('\t');
  if (tab == std::string_view::npos) {
    zone.zone = std::string(line);
    return zone;
  }
  zone.zone = std::string(line.substr(0, tab));
  std::string_view server = line.substr(tab + 1);
  const std::size_t comma = server.rfind(',');
  if (comma != std::string_view::npos) {
    const std::string_view flag = server.substr(comma + 1);
    if (!flag.empty() && (flag[0] == 'N' || flag[0] == 'n')) zone.use_cache = false;
    server = server.substr(0, comma);
  }
  zone.server = std::string(server);
  return zone;
}

int QueryBlocklist(std::string_view server, bool use_cache, std::string_view name,
                   const std::vector<platform::DnsServer>& default_servers) {
  // No answer is ever cached here, so use_cache needs no action: every
  // query reaches the server.
  (void)use_cache;
  std::vector<platform::DnsServer> servers = default_servers;
  if (!server.empty()) {
    servers = platform::ParseNameServers(server, 1);
    if (servers.empty()) return 0;  // not an IPv4 address: nobody to ask
  }
  std::vector<std::string> answers;
  return platform::DnsQuery(name, platform::kDnsTypeA, servers, answers) == platform::DnsStatus::kFound ? 1
                                                                                                        : 0;
}

int Query_ORDB(std::string_view address, const std::vector<std::string>& zones,
               std::string_view program_folder, const std::vector<platform::DnsServer>& default_servers) {
  // Comes before the zones so that an exempt client causes no DNS query.
  if (IsPassDbAddress(address, program_folder) != 0) return 0;
  std::string prefix;
  if (MakeReverseName(address, prefix) != 1) return 0;
  for (const std::string& line : zones) {
    const OrdbZone zone = ParseOrdbZone(line);
    const std::string name = prefix + zone.zone;
    // A line that starts with its only tab gives an empty zone, which would otherwise send a query
    // for the bare reversed address.
    if (zone.zone.empty()) continue;
    if (QueryBlocklist(zone.server, zone.use_cache, name, default_servers) != 0) return 1;
    common::DebugPrint("Query_ORDB(%s) = %s\n", name.c_str(), "not found list");
  }
  return 0;
}

bool HasReverseName(std::string_view address, const std::vector<platform::DnsServer>& servers) {
  std::vector<std::string> names;
  return platform::LookupAddressNames(address, servers, names) == platform::DnsStatus::kFound;
}

}  // namespace orvel::receiver
