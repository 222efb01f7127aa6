#include "platform/dns/dns_query.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>

#include <algorithm>
#include <cstring>

namespace orvel::platform {

namespace {

// The largest answer a query takes (a whole DNS message).
constexpr std::size_t kAnswerBufferSize = 65536;

// A resolver state of this query's own, closed again when it goes.
class ResolverState {
 public:
  ResolverState() {
    std::memset(&state_, 0, sizeof state_);
    ok_ = res_ninit(&state_) == 0;
  }
  ~ResolverState() {
    if (ok_) res_nclose(&state_);
  }
  ResolverState(const ResolverState&) = delete;
  ResolverState& operator=(const ResolverState&) = delete;

  bool ok() const { return ok_; }
  res_state get() { return &state_; }

 private:
  struct __res_state state_;
  bool ok_ = false;
};

bool UseServers(res_state state, const std::vector<DnsServer>& servers) {
  int count = 0;
  for (const DnsServer& server : servers) {
    if (count >= MAXNS) break;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.port);
    if (inet_pton(AF_INET, server.address.c_str(), &address.sin_addr) != 1) continue;
    state->nsaddr_list[count++] = address;
  }
  if (count == 0) return false;
  state->nscount = count;
  return true;
}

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
    in_addr parsed{};
    if (inet_pton(AF_INET, entry.c_str(), &parsed) == 1) servers.push_back({entry, 53});
    pos = stop;
  }
  return servers;
}

DnsStatus ParseDnsAnswer(const unsigned char* message, std::size_t length, int type,
                         std::vector<std::string>& answers) {
  ns_msg parsed;
  if (length > kAnswerBufferSize ||
      ns_initparse(message, static_cast<int>(length), &parsed) != 0) {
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
      if (ns_name_uncompress(ns_msg_base(parsed), ns_msg_end(parsed), data, text,
                             sizeof text) < 0) {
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
  if (name.empty() || name.size() > NS_MAXDNAME) return DnsStatus::kNotFound;
  ResolverState resolver;
  if (!resolver.ok()) return DnsStatus::kFailed;
  res_state state = resolver.get();
  if (!servers.empty() && !UseServers(state, servers)) return DnsStatus::kFailed;
  state->retrans = options.timeout_seconds > 0 ? options.timeout_seconds : 1;
  state->retry = options.attempts > 0 ? options.attempts : 1;
  // The name is absolute: no search list, no default domain.
  state->options &= ~static_cast<decltype(state->options)>(RES_DEFNAMES | RES_DNSRCH);

  std::string absolute(name);
  if (absolute.back() != '.') absolute.push_back('.');
  std::vector<unsigned char> answer(kAnswerBufferSize);
  const int length = res_nquery(state, absolute.c_str(), ns_c_in, type, answer.data(),
                                static_cast<int>(answer.size()));
  if (length < 0) {
    switch (state->res_h_errno) {
      case HOST_NOT_FOUND:
      case NO_DATA:
        return DnsStatus::kNotFound;
      default:
        return DnsStatus::kFailed;
    }
  }
  return ParseDnsAnswer(answer.data(),
                        std::min(static_cast<std::size_t>(length), answer.size()), type, answers);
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
    if (IN6_IS_ADDR_V4MAPPED(&six)) v4 = bytes + 12;
  } else {
    return {};
  }
  std::string name;
  if (v4 != nullptr) {
    for (int i = 3; i >= 0; --i) name += std::to_string(v4[i]) + ".";
    return name + "in-addr.arpa";
  }
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 15; i >= 0; --i) {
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
  if (query.empty()) return DnsStatus::kNotFound;
  return DnsQuery(query, kDnsTypePtr, servers, names, options);
}

}  // namespace orvel::platform
