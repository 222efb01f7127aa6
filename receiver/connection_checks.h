// Connection checks of the receiver that ask the DNS: the client's reverse
// name (ConfirmReversDNS) and the DNS blocklists of ordb.dat, with the
// exemptions of passdb.dat.
//
// ordb.dat (program folder): one zone per line, read up to 127 characters
// and cut at the first CR or LF; lines that are empty or begin with a blank
// or "'" are skipped; at most the first 10 zone lines count. A line is a
// zone alone (asked through the DNS servers of the installation), or a zone,
// a tab and the IPv4 address of the DNS server to ask, optionally followed
// by "," and a flag letter ("N" or "n": bypass the resolver's cache).
//
// passdb.dat (program folder): one client address pattern per line
// (MatchAddressPattern), same line rules; a listed client skips both checks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dns/dns_query.h"
#include "receiver/client_pass_list.h"

namespace orvel::receiver {

inline constexpr std::size_t kMaxOrdbZones = 10;

// The zone lines of ordb.dat in `program_folder` (at most 10).
std::vector<std::string> LoadOrdbZones(std::string_view program_folder);

// 1 when a line of passdb.dat matches `address`, else 0 (also without file).
int IsPassDbAddress(std::string_view address, std::string_view program_folder);

// The query prefix of a blocklist: "d.c.b.a." for the IPv4 address
// a.b.c.d. Returns 1 for IPv4, 2 for IPv6 (prefix empty: IPv6 clients are
// never looked up), 0 when the text holds neither "." nor ":".
int MakeReverseName(std::string_view address, std::string& prefix);

// One zone line taken apart: the query name suffix, the server to ask
// (empty: the installation's servers) and the cache flag.
struct OrdbZone {
  std::string zone;
  std::string server;
  bool use_cache = true;
};
OrdbZone ParseOrdbZone(std::string_view line);

// QueryBlocklist: 1 when a type-A query for `name` gets an answer from
// `server` (or, when it is empty, from `default_servers`), else 0.
int QueryBlocklist(std::string_view server, bool use_cache, std::string_view name,
                   const std::vector<platform::DnsServer>& default_servers);

// Query_ORDB: 1 when one of `zones` lists the client address (passdb.dat
// exempts), else 0. Debug: "Query_ORDB(%s) = %s\n" for each zone that does
// not list it.
int Query_ORDB(std::string_view address, const std::vector<std::string>& zones,
               std::string_view program_folder, const std::vector<platform::DnsServer>& default_servers);

// The reverse-DNS check: true when a name is found for the client address
// (IPv4, IPv4-mapped and IPv6 addresses alike).
bool HasReverseName(std::string_view address, const std::vector<platform::DnsServer>& servers);

}  // namespace orvel::receiver
