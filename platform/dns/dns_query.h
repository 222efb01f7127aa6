// DNS queries with the DNS servers chosen by the caller: the servers a
// setting names (NameServer), or those of /etc/resolv.conf when none are
// given. Each query has sockets of its own (dns_exchange.h), so queries from
// many threads never share any state and never wait for each other.
//
// No answer is cached here: every query goes to the servers, which is what
// the callers' "bypass the cache" flags ask for.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::platform {

// One DNS server: a numeric IPv4 or IPv6 address and its port.
struct DnsServer {
  std::string address;
  std::uint16_t port = 53;
};

// The servers of a NameServer value: the text up to its first CR or LF,
// split at blanks and commas; numeric IPv4 and IPv6 addresses (other
// entries, such as host names, are passed over), at most `max_servers`.
std::vector<DnsServer> ParseNameServers(std::string_view value, std::size_t max_servers = 3);

// Record types asked for (the numbers of the protocol).
inline constexpr int kDnsTypeA = 1;
inline constexpr int kDnsTypeCname = 5;
inline constexpr int kDnsTypePtr = 12;
inline constexpr int kDnsTypeMx = 15;
inline constexpr int kDnsTypeAaaa = 28;

enum class DnsStatus {
  kFound,     // at least one answer of the type asked for
  kNotFound,  // the name does not exist, or has no record of the type
  kFailed,    // no server answered, or an answer could not be read
};

struct DnsQueryOptions {
  int timeout_seconds = 3;  // per try and server
  int attempts = 2;         // tries per server
  // When set, a wait for an answer ends soon after it becomes true.
  const std::atomic<bool>* stop = nullptr;
};

// Asks for the records of `type` of `name` (taken as absolute: no search
// domains are added). The answers of that type are appended to `answers` as
// text: A and AAAA records as numeric addresses, PTR records as names
// (without the final dot). `servers` empty: the servers of /etc/resolv.conf.
// A server that answers SERVFAIL, NOTIMP or REFUSED passes the question on
// to the next one. A truncated answer is read as far as it goes.
DnsStatus DnsQuery(std::string_view name, int type, const std::vector<DnsServer>& servers,
                   std::vector<std::string>& answers, const DnsQueryOptions& options = {});

// Reads a DNS answer message (`length` bytes, at most 65536) as DnsQuery
// does: the answer records of `type` are appended to `answers` as text (A
// and AAAA as numeric addresses, PTR as names without the final dot;
// records of other types, or of the wrong size, are passed over). kFound
// when one was appended (also when a later record is broken), kFailed when
// the message or a record cannot be read, else kNotFound.
DnsStatus ParseDnsAnswer(const unsigned char* message, std::size_t length, int type,
                         std::vector<std::string>& answers);

// The reverse-lookup name of a numeric address: "d.c.b.a.in-addr.arpa" for
// IPv4 (also for an IPv4-mapped IPv6 address), the nibble form below
// "ip6.arpa" for IPv6; empty when `address` is neither.
std::string ReverseLookupName(std::string_view address);

// The names a PTR query gives for `address`.
DnsStatus LookupAddressNames(std::string_view address, const std::vector<DnsServer>& servers,
                             std::vector<std::string>& names, const DnsQueryOptions& options = {});

}  // namespace orvel::platform
