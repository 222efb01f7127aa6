// MX queries: the mail exchangers of a domain as one server answers them.
// The answer section is read record by record; records of other types (a
// CNAME that leads from the name asked to the name that has the MX records,
// for one) are passed over by their length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dns/dns_exchange.h"
#include "platform/dns/dns_query.h"

namespace orvel::platform {

// The longest exchange name taken from an answer (longer ones fail it).
inline constexpr std::size_t kMaxMxHostName = 1024;

struct MxRecord {
  std::uint16_t preference = 0;
  std::string host;  // without the final dot
};

// Reads the MX records of an answer's answer section, at most `max_records`
// of them, in the answer's order, appending to `records`. False when the
// message is broken (a name that cannot be skipped or expanded, a record
// running past the end); the records read before the fault are kept.
bool ParseMxAnswer(std::span<const unsigned char> message, std::vector<MxRecord>& records,
                   std::size_t max_records);

struct MxQueryResult {
  DnsExchangeOutcome outcome = DnsExchangeOutcome::kFailed;
  DnsHeader header;        // of the answer, when there is one
  std::size_t length = 0;  // the answer's size in bytes
  bool parsed = false;     // the answer's records could be read
  std::vector<MxRecord> records;
};

// Asks `server` alone for the MX records of `domain`; a non-zero response
// code leaves the records empty and `parsed` false.
MxQueryResult QueryMx(std::string_view domain, const DnsServer& server, std::size_t max_records,
                      const DnsQueryOptions& options);

}  // namespace orvel::platform
