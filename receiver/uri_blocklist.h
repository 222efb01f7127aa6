// URI blocklists of the content filter: the host of the first link in a
// piece of message text is asked of a DNS zone that lists bad hosts.
//
// A rule's RBL setting: a zone, optionally a TAB and the IPv4 address
// of the DNS server to ask; optionally "," and a depth (a number, or "N"/"n"
// for depth 0 asked past the resolver's cache); optionally a pass-list path
// between double quotes. The quoted part is taken out first, then the text
// after the last "," is the depth.
//
// shorturl.dat (program folder): a short link (host, "/" and its code), one
// separator character, and the host it leads to; lines that are empty or
// begin with a blank, a double quote or "'" are skipped.
//
// A pass list: one MatchWildcard host pattern per line (up to 1022
// characters). A listed host is never asked about.
//
// The host cache ("<temp message>.uri"): lines of host, TAB, "1" (listed)
// or "0", so one host is asked once per examination of a message, whatever
// rule asks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace orvel::receiver {

struct RblSetting {
  std::string zone;
  std::string server;  // empty: the installation's DNS servers
  std::uint32_t depth = 0;
  bool depth_given = false;   // the setting named a depth
  bool bypass_cache = false;  // "N"
  std::string pass_list;      // path, empty for none
};
RblSetting ParseRblSetting(std::string_view setting, std::uint32_t default_depth);

// "=2e" becomes "."; "%" and two hex digits become that byte unless it is
// a control character (below 0x20, or 0x7F), which stays escaped.
std::string DecodeUrlEscapes(std::string_view text);

// The host of the first link of (escape-decoded) text: after "://", else
// at "www" or "WWW", else after "@" (the last three only when a "." follows
// somewhere). A host followed by a path is looked up as a short link first
// (`short_url` gives its target, or false). Empty when the text has no link.
std::string FirstLinkHost(std::string_view text,
                          const std::function<bool(std::string_view, std::string&)>& short_url);

enum class HostKind { kNone, kIpv4, kIpv6, kDomain };
// What a host is; an IPv4 address or a name loses a ":port".
HostKind ClassifyHost(std::string& host);

// One question to a blocklist.
struct RblQuestion {
  std::string name;    // the full name asked
  bool ipv6 = false;   // asked for an IPv6 address, else IPv4
  std::string server;  // the setting's server, or empty
  bool bypass_cache = false;
};

// The names asked about a host, in order (each followed by "." and the
// zone): a domain name from its last two labels (the whole host with a
// depth of 0 given) gaining one label to the left per step, at most depth
// + 2 names; an IPv4 address reversed, and as written while the depth is
// not 0; an IPv6 address in its reversed nibble form. Names that begin with
// "." or hold ".." are left out.
std::vector<RblQuestion> RblQuestions(const std::string& host, HostKind kind, const RblSetting& setting);

// LookupShortUrl: 1 with the target host when shorturl.dat of
// `program_folder` has the short link.
int LookupShortUrl(std::string_view program_folder, std::string_view link, std::string& target);

// IsUriPassListed: 1 when a line of the pass list matches the host.
int IsUriPassListed(std::string_view host, const std::filesystem::path& pass_list);

// CheckUriCache: with `write` false, 1 with the cached verdict in `record`
// when the cache holds the host; with `write` true, appends the host and
// `record`.
int CheckUriCache(std::string_view host, const std::filesystem::path& cache, int& record, bool write);

// What one examination of a message asks with.
struct UriBlocklistContext {
  std::uint32_t default_depth = 2;  // URIRBLDepath
  std::string program_folder;       // shorturl.dat
  std::filesystem::path cache;      // the host cache of the message
  // Asks one question: true when the name is listed (any answer).
  std::function<bool(const RblQuestion&)> ask;
};

// The DNS questions of the receiver: A at the setting's server (or
// the installation's servers), AAAA at the installation's servers.
std::function<bool(const RblQuestion&)> DnsBlocklistAsker();

// Query_FILTER_RBL: 1 when the first link host of `text` is listed, else 0.
// A pass list named by a rule of a mailbox folder (`rule_folder`) is taken
// by its file name from that folder; a rule of the program folder (empty
// `rule_folder`) may name any path.
int Query_FILTER_RBL(const UriBlocklistContext& context, std::string_view setting, std::string_view text,
                     std::string_view rule_folder = {});

}  // namespace orvel::receiver
