/*
 * Picks the host, port, TLS flag and credentials for a remote recipient, and asks the name servers
 * for MX records when no earlier source settles the matter. GetSMTPServer tries its sources in
 * order, returns at the first hit and fills one RouteResult on the way. The try number from the
 * retry record steers the later steps: an odd try may go to the domain itself, and SearchMxRecords
 * uses half the number to step through the sorted MX list. The host it picks is handed to the MX
 * cache, and a cache hit on a later call returns before the try number is read.
 */
#include "delivery/route.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <ctime>
#include <optional>

#include "common/settings/settings_access.h"
#include "common/spool/gateway_table.h"
#include "common/spool/spool_names.h"
#include "delivery/agent_state.h"
#include "delivery/delivery_log.h"
#include "delivery/local_trace.h"
#include "delivery/mx_cache.h"
#include "delivery/retry.h"
#include "mirror/reserved_name.h"
#include "platform/dns/dns_mx.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/safe_name.h"

namespace orvel::delivery {

namespace {

constexpr std::size_t kMaxNameServers = 3;
constexpr std::string_view kMtaIpKey = "SOFTWARE\\ORVEL\\ZEB\\Domain\\MTAIP";
// The resolver's defaults: 5 seconds a try, 4 tries.
constexpr int kDnsTimeoutSeconds = 5;
constexpr int kDnsTries = 4;

std::string Tag(std::string_view message_path) { return common::SpoolBaseName(message_path); }

// Control bytes and bytes outside ASCII make a domain illegal; an empty domain and one with blanks
// pass this test.
bool IsIllegalDomain(std::string_view domain) {
  for (const char c : domain) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x80) return true;
  }
  return false;
}

// True when `host` resolves in the family AddressFamily selects (IPv4 for
// 0; otherwise IPv6, IPv4 answers included).
bool Resolves(std::string_view host) {
  if (host.empty()) return false;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  if (Settings().address_family == 0) {
    hints.ai_family = AF_INET;
  } else {
    hints.ai_family = AF_INET6;
    // With these flags a host that has only IPv4 addresses comes back as mapped IPv6 addresses, so
    // it still counts as resolving.
    hints.ai_flags = AI_V4MAPPED | AI_ALL;
  }
  addrinfo* result = nullptr;
  if (::getaddrinfo(std::string(host).c_str(), nullptr, &hints, &result) != 0) return false;
  ::freeaddrinfo(result);
  return true;
}

// One name server to ask: a numeric address, or a host name looked up
// when its turn comes.
struct NameServerEntry {
  std::string text;
  std::optional<platform::DnsServer> server;
};

// An empty list stands for the system's name servers. A text that is not a numeric address keeps
// an empty `server`; queryMXRecode looks it up when it gets there, so an earlier server that gives
// MX records saves the lookup.
std::vector<NameServerEntry> Entries(const std::vector<std::string>& texts) {
  std::vector<NameServerEntry> out;
  if (texts.empty()) {
    for (platform::DnsServer& s : platform::SystemNameServers()) out.push_back({s.address, s});
    return out;
  }
  for (const std::string& text : texts) {
    NameServerEntry entry{text, std::nullopt};
    unsigned char bytes[sizeof(in6_addr)];
    // A colon occurs in IPv6 text but not in dotted IPv4 text, so it decides which parser is
    // tried.
    if (text.find(':') != std::string::npos) {
      if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) entry.server = platform::DnsServer{text, 53};
    } else if (inet_pton(AF_INET, text.c_str(), bytes) == 1) {
      entry.server = platform::DnsServer{text, 53};
    }
    out.push_back(std::move(entry));
  }
  return out;
}

// The IPv4 address of a name server given by name.
std::optional<platform::DnsServer> LookUpNameServer(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* result = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) {
    return std::nullopt;
  }
  char text[INET_ADDRSTRLEN] = {};
  // `v4` points into the getaddrinfo result, so the address has to become text before the list is
  // freed. The first address is the one used.
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
  const bool ok = inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) != nullptr;
  ::freeaddrinfo(result);
  if (!ok) return std::nullopt;
  return platform::DnsServer{text, 53};
}

const char* RcodeText(int rcode) {
  switch (rcode) {
    case 1:
      return "FORMERR response\n";
    case 2:
      return "SERVFAIL response\n";
    case 3:
      return "NXDOMAIN response\n";
    case 4:
      return "NOTIMP response\n";
    case 5:
      return "REFUSED response\n";
    default:
      return "Unexpected error\n";
  }
}

// Steps 8 and 9: the MX records of the domain through the name servers.
int SearchMxRecords(const std::string& name_servers, std::string_view domain, std::string_view tag,
                    int try_number, int err_code, RouteResult& route) {
  const AgentSettings& s = Settings();
  const std::string t(tag);
  const std::string d(domain);
  TraceBoth("[%s] GetSMTPServer = SMTP Search MX Recode\n", t.c_str());
  const std::vector<std::string> servers = SplitNameServers(name_servers);
  TraceBoth("[%s] [%s] start findNameServers\n", t.c_str(), d.c_str());
  // This pass over the entries only traces them; queryMXRecode builds its own list from the same
  // texts.
  for (const NameServerEntry& entry : Entries(servers)) {
    TraceBoth("[%s] (%s) %sNameServers\n", t.c_str(), entry.text.c_str(),
              s.server_type != 0 ? "find" : "Local");
  }
  // Set before the query, so a DNS step without a result leaves found 1 and final_flag 0, while an
  // illegal domain gives found 0 and final_flag 1.
  route.found = 1;
  std::vector<platform::MxRecord> records;
  // A result of 0 means an answer could not be read. That says nothing about the domain, so the
  // cache entry is left alone here, unlike in the empty case below.
  if (queryMXRecode(tag, domain, records, servers) == 0) {
    TraceBoth("[%s] [%s] error queryMXRecode\n", t.c_str(), d.c_str());
    return kRouteNone;
  }
  if (records.empty()) {
    DelMXCashList(domain);
    TraceBoth("[%s] [%s] not found queryMXRecode\n", t.c_str(), d.c_str());
    return kRouteNone;
  }
  SortMxRecords(tag, domain, records);
  const int turn = try_number / 2;
  // Each MX host serves two consecutive try numbers, and the list wraps. With 3 records, tries 0,
  // 2, 4 and 6 give the indexes 0, 1, 2 and 0; try 3, reached here when the domain does not
  // resolve, gives 1. A negative number counts as 0.
  const std::size_t pick = static_cast<std::size_t>(turn < 0 ? 0 : turn) % records.size();
  route.server = records[pick].host;
  TraceBoth("[%s] nErrCode:[%d] nTry:[%d] %% mxNum:[%d] = [%s]\n", t.c_str(), err_code, turn,
            static_cast<int>(records.size()), route.server.c_str());
  TraceBoth("[%s] [%s] SMTPServer=[%s]\n", t.c_str(), d.c_str(), route.server.c_str());
  SetMXCashList(domain, route.server);
  route.final_flag = 1;
  return kRouteMx;
}

// Sets the host but not the port, which stays at the PortNo value the caller stored. The gateway
// mark matters later: Authenticate skips a route that lacks it.
int UseSendGateway(std::string_view tag, RouteResult& route) {
  route.server = Settings().send_gateway;
  route.credentials.gateway = true;
  route.found = route.final_flag = 1;
  TraceBoth("[%.*s] GetSMTPServer = SMTP GateWay(%s:%d)\n", static_cast<int>(tag.size()), tag.data(),
            route.server.c_str(), route.port);
  return kRouteGateway;
}

}  // namespace

// Reads only the first line and splits at spaces, so a run of spaces yields no empty name. "a  b c
// d" gives a, b and c; the fourth name is dropped.
std::vector<std::string> SplitNameServers(std::string_view text) {
  std::vector<std::string> out;
  const std::size_t end = text.find_first_of("\r\n");
  if (end != std::string_view::npos) text = text.substr(0, end);
  std::size_t at = 0;
  while (out.size() < kMaxNameServers) {
    const std::size_t start = text.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    const std::size_t stop = text.find(' ', start);
    out.emplace_back(text.substr(start, stop == std::string_view::npos ? text.size() - start : stop - start));
    if (stop == std::string_view::npos) break;
    at = stop;
  }
  return out;
}

// On a miss `credentials` is not touched, so the caller must have cleared it. On a hit `port` must
// already hold the default.
int ReadGatewayTable(std::string_view domain, std::string_view address, std::string& server, int& port,
                     int& tls, GatewayCredentials& credentials) {
  const AgentSettings& s = Settings();
  tls = 0;
  common::GatewaySpec chosen;
  const std::filesystem::path table = platform::PathNoCase(s.program_folder, common::kGatewayTableName);
  if (common::ReadGatewayTable(table, domain, address, common::kGatewayLineDelivery, common::CurrentSecond(),
                               chosen) == 0) {
    server.clear();
    port = static_cast<int>(s.port_no);
    return 0;
  }
  server = chosen.host;
  // A gateway without a port of its own leaves the caller's port in place.
  if (chosen.port > 0) port = chosen.port;
  tls = chosen.implicit_tls ? 1 : 0;
  credentials = CredentialsOf(chosen, s.expansion_gateway_table != 0);
  return 1;
}

int GetSMTPServer(const std::string& name_servers, std::string_view domain, std::string_view address,
                  std::string_view message_path, RouteResult& route) {
  const AgentSettings& s = Settings();
  const std::string tag = Tag(message_path);
  // The caller may reuse one RouteResult for several recipients, so what an earlier route left is
  // reset first, above all its credentials.
  route.final_flag = 0;
  route.port = static_cast<int>(s.port_no);
  route.tls = 0;
  route.server.clear();
  route.credentials.Clear();

  if (IsIllegalDomain(domain)) {
    TraceBoth("[%s] [%.*s] illegal domain\n", tag.c_str(), static_cast<int>(domain.size()), domain.data());
    route.found = 0;
    route.final_flag = 1;
    return kRouteNone;
  }
  if (ReadGatewayTable(domain, address, route.server, route.port, route.tls, route.credentials) != 0) {
    route.found = route.final_flag = 1;
    TraceBoth("[%s] GetSMTPServer = SMTP GateWay(%s:%d%s)\n", tag.c_str(), route.server.c_str(), route.port,
              route.tls != 0 ? "/SSL" : "");
    return kRouteGateway;
  }
  // With MailForward2 set the fixed gateway is passed over here and used at the end, when the DNS
  // step has given no host.
  if (!s.send_gateway.empty() && s.mail_forward2 == 0) return UseSendGateway(tag, route);

  // The cast makes values above 0x7fffffff negative: 0xffffffff becomes -1 and turns the cache
  // lookup off, as zero does.
  if (static_cast<std::int32_t>(s.mx_cash_live_time) <= 0) {
    TraceBoth("[%s] GetSMTPServer = SMTP MX Chash Time = Zero.\n", tag.c_str());
  } else if (GetMXCashList(domain, route.server) != 0) {
    route.found = route.final_flag = 1;
    TraceBoth("[%s] GetSMTPServer = SMTP MX Chash(%.*s=%s)\n", tag.c_str(), static_cast<int>(domain.size()),
              domain.data(), route.server.c_str());
    // A cached MX host shares the gateway's result code but does not set credentials.gateway,
    // which is what tells the two apart.
    return kRouteGateway;
  }

  // The error code only feeds the trace line in SearchMxRecords; the try number is what steers the
  // choice.
  int err_code = 0;
  const int try_number = GetTryServer(domain, message_path, nullptr, false);
  GetTryServer(domain, message_path, &err_code, true);

  // The parity test comes first, so an even try costs no address lookup. The route gets the domain
  // name, not the address found.
  if (try_number % 2 != 0 && Resolves(domain)) {
    route.server = std::string(domain);
    route.found = route.final_flag = 1;
    TraceBoth("[%s] GetSMTPServer = SMTP Direct Domain\n", tag.c_str());
    return kRouteDirect;
  }

  int result = kRouteNone;
  // At stop the DNS step is skipped and the result stays kRouteNone, though the fixed gateway can
  // still be chosen below.
  if (!Stopping()) result = SearchMxRecords(name_servers, domain, tag, try_number, err_code, route);
  if (result != kRouteNone || s.mail_forward2 == 0 || s.send_gateway.empty()) return result;
  return UseSendGateway(tag, route);
}

// An exchange sort that settles positions from the end: after round k, position k holds the
// highest preference among 0 to k. For 20, 10, 5 the first round gives 10, 5, 20 and the second 5,
// 10, 20.
void SortMxRecords(std::string_view tag, std::string_view domain, std::vector<platform::MxRecord>& records) {
  const std::string t(tag);
  const std::string d(domain);
  auto trace = [&](std::size_t k) {
    TraceBoth("[%s] queryMXRecode:[%s] [%d] IN MX %d %s\n", t.c_str(), d.c_str(), static_cast<int>(k + 1),
              records[k].preference, records[k].host.c_str());
  };
  for (std::size_t k = records.size(); k-- > 1;) {
    for (std::size_t j = k; j-- > 0;) {
      // Equal values are not swapped directly, yet their order can still change: A 20, B 10, C 10
      // ends as C, B, A, because C trades places with A.
      if (records[k].preference < records[j].preference) std::swap(records[k], records[j]);
    }
    trace(k);
  }
  if (!records.empty()) trace(0);
}

// Moves on to the next server after a failed lookup, no reply, an error code, an unreadable answer
// or an answer without MX records. The caller must check `records` as well as the result: when no
// server replies, the result is 1 and the list is empty.
int queryMXRecode(std::string_view tag, std::string_view domain, std::vector<platform::MxRecord>& records,
                  const std::vector<std::string>& servers) {
  const std::string t(tag);
  const std::string d(domain);
  records.clear();
  platform::DnsQueryOptions options;
  options.timeout_seconds = kDnsTimeoutSeconds;
  options.attempts = kDnsTries;
  options.stop = StopFlag();
  int result = 1;
  for (NameServerEntry& entry : Entries(servers)) {
    // Tested before each server; the stop flag is also handed to the query through the options.
    if (Stopping()) break;
    if (!entry.server) entry.server = LookUpNameServer(entry.text);
    if (!entry.server) {
      VerboseTrace("There is no addres for %s\n", entry.text.c_str());
      continue;
    }
    const char* server = entry.text.c_str();
    TraceBoth("[%s] (%s)->[%s] queryMXRecode:resomake query\n", t.c_str(), server, d.c_str());
    platform::MxQueryResult answer = platform::QueryMx(domain, *entry.server, kMaxMxRecords, options);
    TraceBoth(
        "[%s] (%s)->[%s] queryMXRecode:res_send:Len=%d\n", t.c_str(), server, d.c_str(),
        answer.outcome == platform::DnsExchangeOutcome::kAnswered ? static_cast<int>(answer.length) : -1);
    if (answer.outcome != platform::DnsExchangeOutcome::kAnswered) {
      if (answer.outcome == platform::DnsExchangeOutcome::kRefused) {
        VerboseTrace("There is no name server running on %s\n", server);
      } else {
        VerboseTrace("There was no response from %s\n", server);
      }
      continue;
    }
    if (answer.header.rcode != 0) {
      VerboseTrace("%s: %s", server, RcodeText(answer.header.rcode));
      continue;
    }
    // A non-authoritative answer is only traced; its records are used like others.
    if (!answer.header.authoritative) VerboseTrace("%s is not authpritaive for %s\n", server, d.c_str());
    if (!answer.parsed) {
      VerboseTrace("dn_expand failed\n");
      // This 0 lasts until a later server gives a readable answer. If the next server times out or
      // returns an error code, the result stays 0.
      result = 0;
      continue;
    }
    result = 1;
    for (const platform::MxRecord& record : answer.records) {
      TraceBoth("[%s] (%s)->[%s] queryMXRecode:dn_expand:*mxNum=%d\n", t.c_str(), server, d.c_str(),
                static_cast<int>(&record - answer.records.data()) + 1);
    }
    TraceBoth("[%s] (%s)->[%s] queryMXRecode:while():(%sauthpritaive)/*mxNum=%d\n", t.c_str(), server,
              d.c_str(), answer.header.authoritative ? "" : "not ", static_cast<int>(answer.records.size()));
    records = std::move(answer.records);
    // An empty answer does not end the search, since a later server may still know the records.
    if (!records.empty()) break;
  }
  TraceBoth("[%s] [%s] queryMXRecode:sts=%s\n", t.c_str(), d.c_str(), result != 0 ? "TRUE" : "FALSE");
  return result;
}

// The domain becomes part of a settings name, so one that fails the name check yields "" before
// the settings are read.
std::string GetMTAIP(std::string_view domain) {
  const std::string name = mirror::WithReservedPrefix(domain);
  if (!platform::IsSafeName(name)) return {};
  const std::vector<std::string> addresses = common::GetRegMultiString(kMtaIpKey, name, "");
  if (addresses.empty()) return {};
  // The current second picks the entry: with 3 addresses, second 1000 gives index 1. Calls within
  // the same second get the same address.
  return addresses[static_cast<std::size_t>(std::time(nullptr)) % addresses.size()];
}

}  // namespace orvel::delivery
