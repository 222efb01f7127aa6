// One DNS question and its answer over UDP: the query built by the C
// library's resolver (res_mkquery), sent to the chosen servers in turn,
// each answer awaited with poll() in short slices so that a caller's stop
// flag ends the wait. Each exchange has sockets of its own; nothing is
// shared between threads, so a server that never answers holds up only the
// question put to it.
//
// An answer counts only when it comes from the server asked (the socket is
// connected to it), carries the question's id and repeats its question.
// Truncated answers are taken as they are (no retry over TCP).
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/dns/dns_query.h"

namespace orvel::platform {

// A query for the records of `type` of `name` (class IN, recursion
// desired). The name is taken as absolute. False when it is no valid name.
bool MakeDnsQuery(std::string_view name, int type, std::vector<unsigned char>& query);

enum class DnsExchangeOutcome {
  kAnswered,    // `answer` holds the server's message
  kRefused,     // every server asked refused the connection (nobody listens)
  kNoResponse,  // no server answered within the tries
  kStopped,     // the stop flag was set while waiting
  kFailed,      // no query could be sent at all
};

struct DnsExchangeResult {
  DnsExchangeOutcome outcome = DnsExchangeOutcome::kFailed;
  std::vector<unsigned char> answer;
};

// Sends `query` (its id is replaced by a random one) to `servers` in order,
// options.attempts rounds of options.timeout_seconds per server. An answer
// whose code is SERVFAIL, NOTIMP or REFUSED sends the question on to the
// next server; it is returned when no other server answers better.
DnsExchangeResult DnsExchange(std::span<const unsigned char> query, const std::vector<DnsServer>& servers,
                              const DnsQueryOptions& options);

// The name servers of /etc/resolv.conf (IPv4 and IPv6), in their order;
// the local host when the file names none.
std::vector<DnsServer> SystemNameServers();

// The fixed part of a DNS message.
struct DnsHeader {
  std::uint16_t id = 0;
  bool response = false;
  bool authoritative = false;
  bool truncated = false;
  int rcode = 0;
  int question_count = 0;
  int answer_count = 0;
};
// False when the message is shorter than a header.
bool ReadDnsHeader(std::span<const unsigned char> message, DnsHeader& header);

}  // namespace orvel::platform
