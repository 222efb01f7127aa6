/*
 * Asks one server for a domain's MX records and walks the answer by hand. QueryMx builds the
 * query, sends it through DnsExchange and hands the message to ParseMxAnswer, which steps over the
 * questions and then reads one record after another. Lengths are checked against the end of the
 * message before the position moves past them.
 */
#include "platform/dns/dns_mx.h"

#include <arpa/nameser.h>
#include <resolv.h>

namespace orvel::platform {

namespace {

constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kQuestionFixed = 4;  // type, class
constexpr std::size_t kRecordFixed = 10;   // type, class, TTL, data length

std::uint16_t Get16(const unsigned char* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

}  // namespace

bool ParseMxAnswer(std::span<const unsigned char> message, std::vector<MxRecord>& records,
                   std::size_t max_records) {
  DnsHeader header;
  if (!ReadDnsHeader(message, header)) return false;
  const unsigned char* const base = message.data();
  const unsigned char* const end = base + message.size();
  const unsigned char* cp = base + kHeaderSize;
  for (int q = 0; q < header.question_count; ++q) {
    const int skipped = dn_skipname(cp, end);
    if (skipped < 0 || static_cast<std::size_t>(end - cp) < skipped + kQuestionFixed) return false;
    cp += skipped + kQuestionFixed;
  }
  std::size_t taken = 0;
  // Reaching the end of the message between two records is no fault: a header that counts 5
  // records over bytes that hold 3 gives those 3 and true.
  for (int a = 0; a < header.answer_count && cp < end && taken < max_records; ++a) {
    const int skipped = dn_skipname(cp, end);
    if (skipped < 0 || static_cast<std::size_t>(end - cp) < skipped + kRecordFixed) return false;
    cp += skipped;
    const std::uint16_t type = Get16(cp);
    const std::uint16_t length = Get16(cp + 8);
    cp += kRecordFixed;
    if (static_cast<std::size_t>(end - cp) < length) return false;
    const unsigned char* const data_end = cp + length;
    if (type == ns_t_mx) {
      if (length < 2) return false;
      MxRecord record;
      record.preference = Get16(cp);
      char name[kMaxMxHostName + 1] = {};
      // Names may point back into earlier parts of the message, so dn_expand needs its start. Data
      // bytes 00 0A before the name make the preference 10.
      if (dn_expand(base, end, cp + 2, name, sizeof name) < 0) return false;
      record.host = name;
      records.push_back(std::move(record));
      ++taken;
    }
    // The next record starts where the data length says, whatever was read of this one.
    cp = data_end;
  }
  return true;
}

MxQueryResult QueryMx(std::string_view domain, const DnsServer& server, std::size_t max_records,
                      const DnsQueryOptions& options) {
  MxQueryResult result;
  std::vector<unsigned char> query;
  if (!MakeDnsQuery(domain, kDnsTypeMx, query)) return result;
  DnsExchangeResult exchange = DnsExchange(query, {server}, options);
  result.outcome = exchange.outcome;
  if (exchange.outcome != DnsExchangeOutcome::kAnswered) return result;
  ReadDnsHeader(exchange.answer, result.header);
  result.length = exchange.answer.size();
  if (result.header.rcode != ns_r_noerror) return result;
  result.parsed = ParseMxAnswer(exchange.answer, result.records, max_records);
  return result;
}

}  // namespace orvel::platform
