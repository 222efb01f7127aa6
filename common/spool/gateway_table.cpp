/*
 * Finds the gateway for a recipient in a text table. ReadGatewayTable takes the lines in file
 * order, tests each key with GatewayKeyMatches, and passes one gateway of the first matching line
 * to ParseGateway. The first match is final, so narrow keys have to stand above broad ones such as
 * "*". The second of the minute is a parameter, so equal arguments and an unchanged file give the
 * same choice.
 */
#include "common/spool/gateway_table.h"

#include <ctime>
#include <vector>

#include "platform/files/text_file.h"
#include "platform/text/ascii_case.h"

namespace orvel::common {

using platform::EqualNoCase;

namespace {

constexpr std::size_t kMaxGateways = 3;

// The lines as a reader with a buffer of `max_line` characters sees them:
// a longer line goes on as the next one.
std::vector<std::string> TableLines(const std::filesystem::path& file, std::size_t max_line) {
  std::vector<std::string> out;
  std::vector<std::string> lines;
  if (!platform::ReadTextLines(file, lines)) return out;
  for (std::string& line : lines) {
    if (line.size() <= max_line) {
      out.push_back(std::move(line));
      continue;
    }
    // With a limit of 1023, a line of 2500 characters becomes pieces of 1023, 1023 and 454. Each
    // piece is then judged as a line of its own, key or comment. The limit must be above 0, since
    // it is also the step.
    for (std::size_t at = 0; at < line.size(); at += max_line) out.push_back(line.substr(at, max_line));
  }
  return out;
}

bool IsComment(std::string_view line) { return line.empty() || line[0] == ' ' || line[0] == '\''; }

// The port text read as atoi reads it; 0 for no usable port.
int PortOf(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  long value = 0;
  bool any = false;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    value = value * 10 + (text[at] - '0');
    any = true;
    // Testing after each digit keeps the value at 655359 or less, so a long run of digits cannot
    // overflow it. Text after the digits is ignored: "587*" gives 587.
    if (value > 65535) return 0;
    ++at;
  }
  return any ? static_cast<int>(value) : 0;
}

}  // namespace

// For example, "mx.example|1|abc:465*" gives host "mx.example", mode '1', credential "abc", port
// 465 and TLS from the first byte.
GatewaySpec ParseGateway(std::string_view text) {
  GatewaySpec spec;
  std::size_t host_end = std::string_view::npos;  // where the "|" part may begin
  if (!text.empty() && text[0] == '[') {
    const std::size_t close = text.find(']');
    if (close != std::string_view::npos) {
      spec.host.assign(text.substr(1, close - 1));
      host_end = close + 1;
    }
  }
  // Starting behind the "]" keeps the colons of an IPv6 address from being taken as the separator:
  // "[::1]:25" gives host "::1" and port 25.
  const std::size_t search_from = host_end == std::string_view::npos ? 0 : host_end;
  std::size_t separator = text.find_first_of(",:", search_from);
  if (separator != std::string_view::npos && text.substr(separator, 3) == "://") {
    separator = std::string_view::npos;
  }
  const std::string_view before_separator = text.substr(0, separator);
  if (host_end == std::string_view::npos) {
    host_end = before_separator.find('|');
    spec.host.assign(before_separator.substr(0, host_end));
  }
  // After a bracketed host the "|" must follow the "]" directly, or no mode is read.
  if (host_end != std::string_view::npos && host_end < before_separator.size() &&
      before_separator[host_end] == '|' && host_end + 1 < before_separator.size()) {
    const char mode = before_separator[host_end + 1];
    if (mode == '0') {
      spec.mode = mode;
    } else if (mode >= '1' && mode <= '3' && host_end + 2 < before_separator.size() &&
               before_separator[host_end + 2] == '|') {
      spec.mode = mode;
      spec.credential.assign(before_separator.substr(host_end + 3));
    }
  }
  if (separator != std::string_view::npos) {
    const std::string_view tail = text.substr(separator + 1);
    spec.port = PortOf(tail);
    // The "*" counts anywhere in the tail, so "host:*" asks for TLS with port 0.
    spec.implicit_tls = tail.find('*') != std::string_view::npos;
  }
  return spec;
}

int GatewayKeyMatches(std::string_view key, std::string_view domain, std::string_view address) {
  const std::string_view text = key.find('@') != std::string_view::npos ? address : domain;
  const std::size_t star = key.find('*');
  if (star == std::string_view::npos) return EqualNoCase(key, text) ? 1 : 0;
  const std::string_view before = key.substr(0, star);
  const std::string_view after = key.substr(star + 1);
  // Keeps the two parts from sharing characters, so "ab*ba" does not match "aba", and keeps the
  // subtraction below from wrapping.
  if (text.size() < before.size() + after.size()) return 0;
  return EqualNoCase(text.substr(0, before.size()), before) &&
                 EqualNoCase(text.substr(text.size() - after.size()), after)
             ? 1
             : 0;
}

int ReadGatewayTable(const std::filesystem::path& file, std::string_view domain, std::string_view address,
                     std::size_t max_line, int second, GatewaySpec& chosen) {
  chosen = GatewaySpec{};
  for (const std::string& line : TableLines(file, max_line)) {
    if (IsComment(line)) continue;
    const std::size_t comma = line.find(',');
    const std::string_view key =
        std::string_view(line).substr(0, comma == std::string::npos ? line.size() : comma);
    if (GatewayKeyMatches(key, domain, address) == 0) continue;
    // These views point into `line`, so they are good only within this pass of the loop.
    std::vector<std::string_view> gateways;
    if (comma != std::string::npos) {
      std::string_view rest = std::string_view(line).substr(comma + 1);
      while (!rest.empty() && gateways.size() < kMaxGateways) {
        const std::size_t tab = rest.find('\t');
        const std::string_view entry = rest.substr(0, tab);
        // Empty entries are skipped and do not use up one of the three places.
        if (!entry.empty()) gateways.push_back(entry);
        if (tab == std::string_view::npos) break;
        rest.remove_prefix(tab + 1);
      }
    }
    if (gateways.empty()) return 0;
    // With three gateways, second 47 gives 4 % 3 = 1, the second one. A negative second counts as
    // 0.
    const std::size_t pick = static_cast<std::size_t>(second < 0 ? 0 : second / 10) % gateways.size();
    chosen = ParseGateway(gateways[pick]);
    return 1;
  }
  return 0;
}

int CurrentSecond() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  return utc.tm_sec;
}

}  // namespace orvel::common
