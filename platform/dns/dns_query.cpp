/*
 * Turns names and addresses into DNS questions and the answers into text. DnsQuery builds the
 * query, lets DnsExchange send it, maps the response code to a status and passes a good message to
 * ParseDnsAnswer. LookupAddressNames takes the same path with a name made by ReverseLookupName and
 * PTR as the type. ParseNameServers makes a server list that a caller can hand in.
 */
#include "platform/dns/dns_query.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>

#include <algorithm>
#include <cstring>

#include "platform/dns/dns_exchange.h"

namespace orvel::platform {

namespace {

// The largest answer a query takes (a whole DNS message).
constexpr std::size_t kAnswerBufferSize = 65536;

}  // namespace

std::vector<DnsServer> ParseNameServers(std::string_view value, std::size_t max_servers) {
  const std::size_t end = value.find_first_of("\r\n");
  if (end != std::string_view::npos) value = value.substr(0, end);
  std::vector<DnsServer> servers;
  std::size_t pos = 0;
  while (pos < value.size() && servers.size() < max_servers) {
    const std::size_t start = value.find_first_not_of(" \t,", pos);
    if (start == std::string_view::npos) break;
    std::size_t stop = value.find_first_of(" \t,", start);
    if (stop == std::string_view::npos) stop = value.size();
    const std::string entry(value.substr(start, stop - start));
    unsigned char parsed[sizeof(in6_addr)];
    // Entries that aren't numeric are left out before counting, so they use up none of
    // max_servers.
    if (inet_pton(AF_INET, entry.c_str(), parsed) == 1 || inet_pton(AF_INET6, entry.c_str(), parsed) == 1) {
      servers.push_back({entry, 53});
    }
    pos = stop;
  }
  return servers;
}

// Only A, AAAA and PTR have a text form here; any other type adds no answers, even when the
// message holds such records.
DnsStatus ParseDnsAnswer(const unsigned char* message, std::size_t length, int type,
                         std::vector<std::string>& answers) {
  ns_msg parsed;
  if (length > kAnswerBufferSize || ns_initparse(message, static_cast<int>(length), &parsed) != 0) {
    return DnsStatus::kFailed;
  }
  bool found = false;
  bool broken = false;
  const int count = ns_msg_count(parsed, ns_s_an);
  for (int i = 0; i < count && !broken; ++i) {
    ns_rr record;
    if (ns_parserr(&parsed, ns_s_an, i, &record) != 0) {
      broken = true;
      continue;
    }
    if (ns_rr_type(record) != type) continue;
    const unsigned char* data = ns_rr_rdata(record);
    const int size = ns_rr_rdlen(record);
    char text[NS_MAXDNAME + 1] = {};
    if (type == kDnsTypeA && size == 4) {
      if (inet_ntop(AF_INET, data, text, sizeof text) == nullptr) continue;
    } else if (type == kDnsTypeAaaa && size == 16) {
      if (inet_ntop(AF_INET6, data, text, sizeof text) == nullptr) continue;
    } else if (type == kDnsTypePtr) {
      // A PTR name may be compressed against earlier parts of the message, so the bounds of the
      // whole message are given, not just the record's data.
      if (ns_name_uncompress(ns_msg_base(parsed), ns_msg_end(parsed), data, text, sizeof text) < 0) {
        continue;
      }
    } else {
      continue;
    }
    answers.emplace_back(text);
    found = true;
  }
  // Answers read before a broken record still count.
  if (found) return DnsStatus::kFound;
  return broken ? DnsStatus::kFailed : DnsStatus::kNotFound;
}

DnsStatus DnsQuery(std::string_view name, int type, const std::vector<DnsServer>& servers,
                   std::vector<std::string>& answers, const DnsQueryOptions& options) {
  std::vector<unsigned char> query;
  if (!MakeDnsQuery(name, type, query)) return DnsStatus::kNotFound;
  const DnsExchangeResult exchange =
      DnsExchange(query, servers.empty() ? SystemNameServers() : servers, options);
  if (exchange.outcome != DnsExchangeOutcome::kAnswered) return DnsStatus::kFailed;
  DnsHeader header;
  ReadDnsHeader(exchange.answer, header);
  if (header.rcode == ns_r_nxdomain) return DnsStatus::kNotFound;
  // An answered exchange isn't yet a success: DnsExchange also hands back a SERVFAIL message when
  // no server did better, and that becomes kFailed here.
  if (header.rcode != ns_r_noerror) return DnsStatus::kFailed;
  return ParseDnsAnswer(exchange.answer.data(), exchange.answer.size(), type, answers);
}

std::string ReverseLookupName(std::string_view address) {
  const std::string text(address);
  unsigned char bytes[16] = {};
  const unsigned char* v4 = nullptr;
  if (inet_pton(AF_INET, text.c_str(), bytes) == 1) {
    v4 = bytes;
  } else if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) {
    in6_addr six{};
    std::memcpy(&six, bytes, sizeof six);
    // The IPv4 address inside a mapped one is the last 4 of its 16 bytes.
    if (IN6_IS_ADDR_V4MAPPED(&six)) v4 = bytes + 12;
  } else {
    return {};
  }
  std::string name;
  if (v4 != nullptr) {
    // A DNS name puts its most specific part first: bytes 1, 2, 3, 4 give "4.3.2.1.".
    for (int i = 3; i >= 0; --i) name += std::to_string(v4[i]) + ".";
    return name + "in-addr.arpa";
  }
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 15; i >= 0; --i) {
    // The low half goes first, as the order is reversed down to single hex digits: a last byte of
    // 2F starts the name with "f.2.". The 16 bytes give 32 digits, zeros included.
    name += kHex[bytes[i] & 0x0f];
    name += '.';
    name += kHex[bytes[i] >> 4];
    name += '.';
  }
  return name + "ip6.arpa";
}

DnsStatus LookupAddressNames(std::string_view address, const std::vector<DnsServer>& servers,
                             std::vector<std::string>& names, const DnsQueryOptions& options) {
  const std::string query = ReverseLookupName(address);
  // A text that is no numeric address is reported as not found, without a query being sent.
  if (query.empty()) return DnsStatus::kNotFound;
  return DnsQuery(query, kDnsTypePtr, servers, names, options);
}

}  // namespace orvel::platform
