/*
 * Decides whether the first link in a text points to a host on a DNS blocklist. Query_FILTER_RBL
 * decodes the text, picks and classifies the host, and then goes from cheap to costly: pass list,
 * cache file, DNS questions until one hits. The verdict is appended to the cache, where the next
 * check of that host finds it. The questions go out through the context's ask function, so the
 * rest works without a network; DnsBlocklistAsker supplies the one that really queries DNS.
 */
#include "receiver/uri_blocklist.h"

#include <filesystem>
#include <vector>

#include "common/mailtext/match.h"
#include "common/service/service_state.h"
#include "platform/dns/dns_query.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/kept_file.h"
#include "platform/files/safe_name.h"
#include "platform/files/text_file.h"
#include "platform/text/ascii_case.h"
#include "platform/text/hex_digit.h"
#include "receiver/connection_checks.h"
#include "receiver/receiver_settings.h"

namespace orvel::receiver {

namespace {

namespace fs = std::filesystem;

// The link is searched within this many characters from its start, which bounds the work on a long
// text.
constexpr std::size_t kMaxLinkText = 255;
constexpr std::size_t kMaxPassListLine = 1022;

// A colon does not count, so a port ends the host. A host with a colon can therefore come only
// from a short link's target.
bool IsHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool HasControl(std::string_view text) {
  for (const char c : text) {
    // The cast matters where char is signed: a byte from 0x80 up would be negative and pass for a
    // control character.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The path of a pass list: a mailbox folder's rule names a file of that
// folder only; a program folder's rule any path (relative to the program
// folder).
fs::path PassListPath(const UriBlocklistContext& context, std::string_view rule_folder,
                      const std::string& named) {
  if (!rule_folder.empty()) {
    // Both separators count, so "../other/pass.txt" is reduced to "pass.txt" in the rule's folder.
    // A name that fails the test gives an empty path, which IsUriPassListed treats as no list.
    const std::size_t cut = named.find_last_of("/\\");
    const std::string base = cut == std::string::npos ? named : named.substr(cut + 1);
    if (!platform::IsSafeName(base)) return {};
    return platform::PathNoCase(std::string(rule_folder), base);
  }
  const fs::path path(named);
  return path.is_absolute() ? path : fs::path(context.program_folder) / path;
}

}  // namespace

RblSetting ParseRblSetting(std::string_view setting, std::uint32_t default_depth) {
  RblSetting parsed;
  parsed.depth = default_depth;
  std::string rest(setting);
  const std::size_t open = rest.find('"');
  if (open != std::string::npos) {
    const std::size_t close = rest.find('"', open + 1);
    parsed.pass_list =
        rest.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    // The quoted part has to go before the comma search, or a comma in the file name would be read
    // as the start of the depth. Without a closing quote everything from the opening one on is the
    // file name.
    rest.erase(open, close == std::string::npos ? std::string::npos : close - open + 1);
  }
  const std::size_t comma = rest.rfind(',');
  if (comma != std::string::npos) {
    const std::string_view depth = Trim(std::string_view(rest).substr(comma + 1));
    // ",N" stands for depth 0 and also turns the blocklist cache off. Text that is neither N nor a
    // number is dropped and leaves the default depth.
    if (!depth.empty() && (depth[0] == 'N' || depth[0] == 'n')) {
      parsed.depth = 0;
      parsed.depth_given = true;
      parsed.bypass_cache = true;
    } else if (!depth.empty() && depth[0] >= '0' && depth[0] <= '9') {
      std::uint64_t value = 0;
      for (std::size_t i = 0; i < depth.size() && depth[i] >= '0' && depth[i] <= '9'; ++i) {
        // Limited after each digit, so the 64-bit product cannot overflow: "99999999999" ends as
        // 4294967295.
        value = std::min<std::uint64_t>(value * 10 + static_cast<unsigned>(depth[i] - '0'), 0xFFFFFFFFu);
      }
      parsed.depth = static_cast<std::uint32_t>(value);
      parsed.depth_given = true;
    }
    rest.resize(comma);
  }
  const std::size_t tab = rest.find('\t');
  parsed.zone = std::string(Trim(std::string_view(rest).substr(0, tab)));
  if (tab != std::string::npos) parsed.server = std::string(Trim(std::string_view(rest).substr(tab + 1)));
  return parsed;
}

// Decodes in a single pass, so "%252E" becomes "%2E" and is not decoded again. An escape cut off
// by the end of the text stays as it is.
std::string DecodeUrlEscapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=' && i + 2 < text.size() && text[i + 1] == '2' && (text[i + 2] == 'e' || text[i + 2] == 'E')) {
      out.push_back('.');
      i += 2;
    } else if (c == '%' && i + 2 < text.size() && platform::HexDigit(text[i + 1]) >= 0 &&
               platform::HexDigit(text[i + 2]) >= 0) {
      const int b = platform::HexDigit(text[i + 1]) * 16 + platform::HexDigit(text[i + 2]);
      // An escaped control character stays in its written form, so "%0A" cannot put a line break
      // into the text.
      if (b < 0x20 || b == 0x7F) {
        out.push_back(c);
      } else {
        out.push_back(static_cast<char>(b));
        i += 2;
      }
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Looks for "://" first, then "www" or "WWW", then "@", and takes the host characters that follow.
// If short_url knows the link, its target replaces the host. Empty when no start is found.
std::string FirstLinkHost(std::string_view text,
                          const std::function<bool(std::string_view, std::string&)>& short_url) {
  std::size_t start = text.find("://");
  if (start != std::string_view::npos) {
    start += 3;
  } else {
    std::size_t www = text.find("www");
    if (www == std::string_view::npos) www = text.find("WWW");
    if (www != std::string_view::npos) {
      start = www;
    } else {
      const std::size_t at = text.find('@');
      if (at == std::string_view::npos) return {};
      start = at + 1;
    }
    // The weaker signs "www" and "@" count only with a dot somewhere behind them; "://" needs
    // none.
    if (text.find('.', start) == std::string_view::npos) return {};
  }
  while (start < text.size() && text[start] == '=') ++start;
  std::string_view link = text.substr(start, kMaxLinkText);
  // A user name before the host ("user@host") belongs to the link's
  // authority, which ends at the path or at a character no link holds.
  const std::size_t authority_end = link.find_first_of("/?# \t\r\n\"'<>");
  const std::size_t at = link.substr(0, authority_end).rfind('@');
  if (at != std::string_view::npos) link.remove_prefix(at + 1);

  std::size_t h = 0;
  while (h < link.size() && IsHostChar(link[h])) ++h;
  std::string host(link.substr(0, h));
  if (h < link.size() && short_url) {
    // The short link is the host, one separator and the next run of host characters:
    // "s.example/Ab1?x" is looked up as "s.example/Ab1".
    std::size_t end = h + 1;
    while (end < link.size() && IsHostChar(link[end])) ++end;
    std::string_view candidate = link.substr(0, end);
    while (!candidate.empty() &&
           (candidate.back() == '/' || candidate.back() == '\r' || candidate.back() == '\n')) {
      candidate.remove_suffix(1);
    }
    std::string target;
    if (!candidate.empty() && short_url(candidate, target)) host = target;
  }
  return host;
}

HostKind ClassifyHost(std::string& host) {
  if (host.empty()) return HostKind::kNone;
  if (host.find('.') != std::string::npos) {
    const std::size_t colon = host.find(':');
    if (colon != std::string::npos) host.resize(colon);
    for (const char c : host) {
      if ((c < '0' || c > '9') && c != '.') return HostKind::kDomain;
    }
    return HostKind::kIpv4;
  }
  if (host.find(':') == std::string::npos) return HostKind::kNone;
  for (const char c : host) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && c != ':' && c != '%') return HostKind::kDomain;
  }
  return HostKind::kIpv6;
}

std::vector<RblQuestion> RblQuestions(const std::string& host, HostKind kind, const RblSetting& setting) {
  std::vector<RblQuestion> questions;
  if (setting.zone.empty()) return questions;
  auto add = [&](std::string name, bool ipv6) {
    // A leading dot or an empty label makes no valid DNS name; such a question is left out.
    if (name.starts_with('.') || name.find("..") != std::string::npos) return;
    RblQuestion q;
    q.name = std::move(name);
    q.ipv6 = ipv6;
    q.server = setting.server;
    q.bypass_cache = setting.bypass_cache;
    questions.push_back(std::move(q));
  };
  // Added in 64 bits, since the largest depth plus 2 would wrap around in 32.
  const std::uint64_t most = static_cast<std::uint64_t>(setting.depth) + 2;
  if (kind == HostKind::kDomain) {
    std::vector<std::size_t> dots;  // positions of the label separators
    for (std::size_t i = 0; i < host.size(); ++i) {
      if (host[i] == '.') dots.push_back(i);
    }
    const std::size_t labels = dots.size() + 1;
    // Questions run from the shortest name to the longest. For a.b.example.com with depth 1 they
    // are example.com, b.example.com and a.b.example.com, each before the zone. A given depth of 0
    // starts with all labels and so asks just once.
    std::size_t take = setting.depth_given && setting.depth == 0 ? labels : std::min<std::size_t>(2, labels);
    for (std::uint64_t asked = 0; take <= labels && asked < most; ++take, ++asked) {
      const std::size_t from = take == labels ? 0 : dots[dots.size() - take] + 1;
      add(host.substr(from) + "." + setting.zone, false);
    }
  } else if (kind == HostKind::kIpv4) {
    std::string reversed;
    // Joined without a dot, so the reversed name has to end in one. With a depth above 0 the
    // address is also asked in its normal order.
    if (MakeReverseName(host, reversed) == 1) add(reversed + setting.zone, false);
    if (setting.depth > 0) add(host + "." + setting.zone, false);
  } else if (kind == HostKind::kIpv6) {
    std::string name = platform::ReverseLookupName(host);
    constexpr std::string_view kSuffix = ".ip6.arpa";
    // The reversed digits are wanted in front of the zone, so the suffix for ordinary reverse
    // lookups is cut off; a name without it gives no question.
    if (name.ends_with(kSuffix)) {
      name.resize(name.size() - kSuffix.size());
      add(name + "." + setting.zone, true);
    }
  }
  return questions;
}

// Finds the target of a short link in shorturl.dat; the first fitting line wins. The comparison
// respects case, so codes that differ in case alone stay distinct.
int LookupShortUrl(std::string_view program_folder, std::string_view link, std::string& target) {
  std::vector<std::string> lines;
  if (!platform::ReadKeptTextLines(std::filesystem::path(std::string(program_folder)), "shorturl.dat",
                                   lines)) {
    return 0;
  }
  for (const std::string& line : lines) {
    if (line.empty() || line[0] == ' ' || line[0] == '"' || line[0] == '\'') continue;
    // The separator follows the whole link, never a longer code.
    if (line.size() <= link.size() || !line.starts_with(link)) continue;
    const char separator = line[link.size()];
    // Keeps "s.example/Ab" from matching a line for "s.example/Abc", where the character behind
    // the link is "c".
    if (IsHostChar(separator) || separator == '/') continue;
    target = std::string(Trim(std::string_view(line).substr(link.size() + 1)));
    return 1;
  }
  return 0;
}

// Each line is a wildcard pattern, cut at 1022 characters. A list that cannot be read passes
// nobody, and the check goes on.
int IsUriPassListed(std::string_view host, const fs::path& pass_list) {
  std::vector<std::string> lines;
  if (pass_list.empty() || !platform::ReadTextLines(pass_list, lines)) return 0;
  for (std::string& line : lines) {
    if (line.size() > kMaxPassListLine) line.resize(kMaxPassListLine);
    if (!line.empty() && common::MatchWildcard(line, host) != 0) return 1;
  }
  return 0;
}

// Appends a verdict (write) or looks one up. When reading, the return value says whether the host
// was found; the verdict itself is in record, which stays untouched on a miss. The first line for
// a host wins.
int CheckUriCache(std::string_view host, const fs::path& cache, int& record, bool write) {
  if (write) {
    platform::AppendLogLine(cache, std::string(host) + "\t" + (record != 0 ? "1" : "0"));
    return 1;
  }
  std::vector<std::string> lines;
  if (!platform::ReadTextLines(cache, lines)) return 0;
  for (const std::string& line : lines) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos || !platform::EqualNoCase(std::string_view(line).substr(0, tab), host)) {
      continue;
    }
    record = line.compare(tab + 1, std::string::npos, "1") == 0 ? 1 : 0;
    return 1;
  }
  return 0;
}

std::function<bool(const RblQuestion&)> DnsBlocklistAsker() {
  return [](const RblQuestion& q) {
    // Read at each question, so the server list is the one in force at that time.
    const std::vector<platform::DnsServer>& servers = Settings().dns_servers;
    if (q.ipv6) {
      std::vector<std::string> answers;
      return platform::DnsQuery(q.name, platform::kDnsTypeAaaa, servers, answers) ==
             platform::DnsStatus::kFound;
    }
    return QueryBlocklist(q.server, !q.bypass_cache, q.name, servers) != 0;
  };
}

int Query_FILTER_RBL(const UriBlocklistContext& context, std::string_view setting, std::string_view text,
                     std::string_view rule_folder) {
  const RblSetting parsed = ParseRblSetting(setting, context.default_depth);
  const std::string decoded = DecodeUrlEscapes(text);
  std::string host = FirstLinkHost(decoded, [&](std::string_view link, std::string& target) {
    if (LookupShortUrl(context.program_folder, link, target) == 0) return false;
    common::DebugPrint("Hit. Short_URL %s (%s)\n", std::string(link).c_str(), target.c_str());
    return true;
  });
  // A short link's target can hold a tab, which would break the "host<tab>verdict" lines of the
  // cache, so such a host is dropped before any use.
  if (host.empty() || HasControl(host)) return 0;
  const HostKind kind = ClassifyHost(host);
  // Tested again because ClassifyHost may cut the host down to nothing, as with ":80.x".
  if (kind == HostKind::kNone || host.empty()) return 0;

  const std::string pass_text = parsed.pass_list.empty() ? "" : " \"" + parsed.pass_list + "\"";
  if (!parsed.pass_list.empty() &&
      IsUriPassListed(host, PassListPath(context, rule_folder, parsed.pass_list))) {
    return 0;
  }
  int cached = 0;
  // A nonzero return means a known host; the verdict in cached may well be 0, and it too saves the
  // DNS questions.
  if (CheckUriCache(host, context.cache, cached, false) != 0) return cached;

  bool listed = false;
  std::string last;
  for (const RblQuestion& q : RblQuestions(host, kind, parsed)) {
    common::DebugPrint("Query_FILTER_RBL(%s%s)\n", q.name.c_str(), pass_text.c_str());
    last = q.name;
    // The first hit settles it. Without an ask function nothing is queried and the host counts as
    // not listed.
    if (context.ask && context.ask(q)) {
      listed = true;
      break;
    }
  }
  const std::string server_text = parsed.server.empty() ? "" : "\t" + parsed.server;
  const std::string depth_text = "," + std::to_string(parsed.depth);
  common::DebugPrint("Query_FILTER_RBL(%s%s%s%s)=%s\n", last.c_str(), server_text.c_str(), depth_text.c_str(),
                     pass_text.c_str(), listed ? "found list" : "not found list");
  int record = listed ? 1 : 0;
  // Misses are stored as well as hits.
  CheckUriCache(host, context.cache, record, true);
  return record;
}

}  // namespace orvel::receiver
