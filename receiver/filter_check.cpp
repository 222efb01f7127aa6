/*
 * Reads a message once and finds which rule of a batch it fits. Run hands header pieces to
 * header_, whose complete fields TakeFields matches through MatchHeader and MatchAttribute; body
 * lines go to BodyLine, which also feeds ScanLinks. The matching state lives in the rules
 * themselves, so the caller's vector is changed and a batch can serve one examination at a time.
 * TestRules turns that state into found_, so a match counts only once it has run.
 */
#include "receiver/filter_check.h"

#include <set>
#include <system_error>

#include "common/mailtext/address_text.h"
#include "common/mailtext/base64.h"
#include "common/mailtext/header_reader.h"
#include "common/mailtext/line_piece_reader.h"
#include "common/mailtext/match.h"
#include "common/mailtext/mime_header.h"
#include "common/service/service_state.h"
#include "platform/text/ascii_case.h"

namespace orvel::receiver {

namespace {

constexpr std::string_view kMessageIdMark = "#M-ID#";
constexpr std::string_view kEnvelopeUnmatch = "#ENVELOPE_UNMATCH#";
constexpr std::string_view kCompareFromBody = "#COMPARE_FROM_VS_BODY_EMAIL#";
constexpr std::size_t kDecodedValueSize = 2048;

// The plain search minds case and is tried first, the wildcard only when it fails. An empty token
// would be found in any value, so the callers deal with it before they come here.
bool TokenMatches(const FilterRule& rule, std::string_view token, std::string_view value) {
  if (value.find(token) != std::string_view::npos) return true;
  return rule.wildcard && common::MatchWildcard(token, value) != 0;
}

// Two host names are alike when both hold a dot or neither does, and one
// holds the other.
bool DomainsAlike(std::string_view a, std::string_view b) {
  // "mail.example.com" and "example.com" are alike, "localhost" and "example.com" are not.
  if ((a.find('.') == std::string_view::npos) != (b.find('.') == std::string_view::npos)) {
    return false;
  }
  return common::FindNoCase(a, b) != std::string_view::npos ||
         common::FindNoCase(b, a) != std::string_view::npos;
}

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// Attributes not given don't count, so a rule that gives nothing is found at the first test.
bool RuleFound(const FilterRule& rule) {
  for (const RuleAttribute& a : rule.headers) {
    if (a.given && !a.matched) return false;
  }
  if (!rule.body.empty() && !rule.body_matched) return false;
  return !rule.rbl.given || rule.rbl.matched;
}

class Examination {
 public:
  Examination(const FilterMessageFacts& facts, std::vector<FilterRule>& rules, const UriBlocklistContext& rbl)
      : facts_(facts), rules_(rules), rbl_(rbl) {
    // Rules examined before still carry their marks, which would count as matches in this message.
    for (FilterRule& r : rules_) {
      for (RuleAttribute& a : r.headers) a.matched = false;
      r.rbl.matched = false;
      r.body_position = 0;
      r.body_matched = false;
      r.body_impossible = false;
      r.rbl_scanning = true;
    }
  }

  int Run(common::LinePieceReader& reader) {
    std::string piece;
    bool in_header = true;
    bool line_start = true;
    while (reader.Next(kFilterLinePiece, piece)) {
      const bool rest = !line_start;
      line_start = piece.ends_with('\n');
      std::string_view line = common::StripLineEnd(piece);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (in_header) {
        // The last piece of an overlong line may be empty or "." as well; rest keeps it from
        // ending the header.
        if (rest || (!line.empty() && line != ".")) {
          // A line that is no field leaves the current header and is
          // passed over; only the empty line or "." ends the header.
          header_.Line(piece, rest);
          TakeFields();
          continue;
        }
        header_.Finish();
        TakeFields();
        // TakeFields tests before it matches, so what the last field matched is tested only here.
        TestRules();
        in_header = false;
        if (line.empty()) continue;
      }
      if (line == ".") {
        // The message's terminating line.
        AbsentHeadersMatch();
        // BodyLine tests the rules at its end, which is how the absent headers just marked reach
        // the result.
        BodyLine(line);
        return found_;
      }
      BodyLine(line);
    }
    AbsentHeadersMatch();
    TestRules();
    return found_;
  }

 private:
  void TestRules() {
    for (std::size_t i = 0; i < rules_.size(); ++i) {
      if (!RuleFound(rules_[i])) continue;
      if (found_ != static_cast<int>(i)) {
        common::DebugPrint("Filter check data '%s' is matched.\n", rules_[i].name.c_str());
      }
      // A later test can replace the result, by an earlier rule too: if rule 1 fits after the
      // header and rule 0 after a later body line, 0 takes its place. A rule once found is not
      // withdrawn when it no longer fits.
      found_ = static_cast<int>(i);
      return;
    }
  }

  // Each complete field: the rules are tested before it, then each of its
  // lines is matched on its own.
  void TakeFields() {
    for (common::HeaderField field; header_.Next(field);) {
      // An empty-token match can be undone by the next field of the same name, so the state is
      // tested before that field is matched.
      TestRules();
      // Stays -1 for a name outside the fixed list; such a field can still match a Unique-Header.
      current_ = -1;
      current_name_ = platform::LowerCopy(field.name);
      for (int h = 0; h < kHeaderUnique; ++h) {
        if (platform::EqualNoCase(current_name_, FilterHeaderName(static_cast<FilterHeader>(h)))) {
          current_ = h;
          seen_[h] = true;
        }
      }
      seen_names_.insert(current_name_);
      if (current_ == kHeaderFrom) from_address_ = common::AddressInAngles(field.value);
      for (const std::string_view line : field.Lines()) MatchHeader(SkipBlanks(line));
    }
  }

  void MatchHeader(std::string_view raw) {
    std::string decoded;
    std::string_view value = raw;
    if ((current_ == kHeaderSubject || current_ == kHeaderFrom) && raw.find("=?") != std::string_view::npos) {
      std::string prefix;
      common::DecodeMimeHeader(decoded, kDecodedValueSize, raw, prefix);
      value = decoded;
    }
    for (FilterRule& r : rules_) {
      if (current_ >= 0 && r.headers[current_].given) MatchAttribute(r, r.headers[current_], value);
      RuleAttribute& unique = r.headers[kHeaderUnique];
      if (unique.given && !unique.token.empty() && !unique.matched &&
          platform::EqualNoCase(r.unique_header, current_name_)) {
        unique.matched = TokenMatches(r, unique.token, value);
      }
    }
  }

  void MatchAttribute(const FilterRule& r, RuleAttribute& a, std::string_view value) {
    const std::string& token = a.token;
    if (current_ == kHeaderReceived && token.find(kMessageIdMark) != std::string::npos) {
      if (platform::StartsWithNoCase(value, "from ")) {
        // For "from mail.example.com by" the second blank is at 21, so 16 characters are taken;
        // without a second blank the count runs past the end and substr takes the rest.
        const std::string_view host = value.substr(5, value.find(' ', 5) - 5);
        a.matched = a.matched || DomainsAlike(host, facts_.message_id_domain);
      }
    } else if (current_ == kHeaderFrom && token.find(kMessageIdMark) != std::string::npos) {
      const std::size_t at = value.find('@');
      if (at != std::string_view::npos) {
        // With "@" at 2 and ">" at 14 this takes the 11 characters between them; without ">" it
        // takes the rest.
        const std::string_view domain = value.substr(at + 1, value.find('>', at) - at - 1);
        a.matched = a.matched || DomainsAlike(domain, facts_.message_id_domain);
      }
    } else if (current_ == kHeaderFrom && token == kEnvelopeUnmatch) {
      a.matched = a.matched || (!facts_.envelope_sender.empty() &&
                                common::FindNoCase(value, facts_.envelope_sender) == std::string_view::npos);
    } else if (token.empty()) {
      // Assigned outright, where the other branches keep an earlier match: the latest line decides
      // whether the header is empty.
      a.matched = value.empty();
    } else {
      a.matched = a.matched || TokenMatches(r, token, value);
    }
  }

  // At the end: a header given with an empty token that never appeared
  // counts as blank.
  void AbsentHeadersMatch() {
    for (FilterRule& r : rules_) {
      for (int h = 0; h < kFilterHeaderCount; ++h) {
        RuleAttribute& a = r.headers[h];
        if (!a.given || !a.token.empty()) continue;
        const bool seen =
            h == kHeaderUnique ? seen_names_.contains(platform::LowerCopy(r.unique_header)) : seen_[h];
        if (!seen) a.matched = true;
      }
    }
  }

  void BodyLine(std::string_view line) {
    std::string decoded;
    const bool base64 = common::IsBase64Text(line) != 0;
    if (base64) common::Base64Decode(line, decoded, line.size() + 1);

    // The From-against-body test is made once, at the first line with "@".
    const bool compare_line = !compare_done_ && line.find('@') != std::string_view::npos;
    // True when that line doesn't hold the From address; without a From address the test fails.
    const bool compare_outcome = compare_line && !from_address_.empty() &&
                                 common::FindNoCase(line, from_address_) == std::string_view::npos;

    for (FilterRule& r : rules_) {
      if (r.body.empty() || r.body_matched || r.body_impossible) continue;
      const std::string& token = r.body[r.body_position];
      bool matches = false;
      if (r.wildcard && token == kCompareFromBody) {
        if (compare_done_) {
          r.body_impossible = true;
          continue;
        }
        // A line without "@" neither advances nor resets the rule, so other lines may lie between
        // the token before and the line compared here.
        if (!compare_line) continue;
        if (!compare_outcome) {
          r.body_impossible = true;
          continue;
        }
        matches = true;
      } else if (token.empty()) {
        matches = line.empty();
      } else {
        matches = TokenMatches(r, token, line) || (base64 && TokenMatches(r, token, decoded));
      }
      if (!matches) {
        // The run is broken, so the next line is tried against the first token again.
        r.body_position = 0;
      } else if (++r.body_position == r.body.size()) {
        r.body_matched = true;
      }
    }
    // Set after the loop, so every rule waiting for the comparison sees it on this same line.
    if (compare_line) compare_done_ = true;

    ScanLinks(base64 ? std::string_view(decoded) : line);
    TestRules();
  }

  // The blocklist queries read the previous body line and this one
  // together, so a link split by a soft line break ("=") is found whole.
  void ScanLinks(std::string_view form) {
    std::string scanned;
    if (have_previous_) {
      if (previous_.ends_with('=')) {
        // "exam=" and "ple" are read as "example".
        scanned = previous_.substr(0, previous_.size() - 1);
      } else {
        scanned = previous_ + "\r\n";
      }
    }
    scanned += form;
    for (FilterRule& r : rules_) {
      if (!r.rbl.given || r.rbl.token.empty()) continue;
      RuleAttribute& content_type = r.headers[kHeaderContentType];
      // This looks at the start of the joined text, so from the second body line on a field takes
      // effect together with the line after it, where its value may go on. A type without the
      // rule's token stops the queries for this rule until the next such line.
      if (content_type.given && platform::StartsWithNoCase(scanned, "content-type:")) {
        const std::string lower = platform::LowerCopy(std::string_view(scanned).substr(13));
        r.rbl_scanning = lower.find(content_type.token) != std::string::npos;
        if (r.rbl_scanning) content_type.matched = true;
      }
      // After the first hit no more queries are made for the rule.
      if (r.rbl_scanning && !r.rbl.matched &&
          Query_FILTER_RBL(rbl_, r.rbl.token, scanned, r.own_folder) == 1) {
        r.rbl.matched = true;
      }
    }
    previous_.assign(form);
    have_previous_ = true;
  }

  const FilterMessageFacts& facts_;
  std::vector<FilterRule>& rules_;
  const UriBlocklistContext& rbl_;
  int found_ = -1;

  // Lines of up to 2047 octets are read; a line of no field does not end
  // the header.
  common::HeaderReader header_{common::HeaderLimits{kFilterLinePiece, 65536, false}};
  int current_ = -1;          // the header being read, as a rule attribute
  std::string current_name_;  // its name in lower case
  bool seen_[kFilterHeaderCount] = {};
  std::set<std::string> seen_names_;
  std::string from_address_;

  bool compare_done_ = false;
  std::string previous_;
  bool have_previous_ = false;
};

void RemoveCache(const std::filesystem::path& cache) {
  std::error_code ec;
  if (!cache.empty()) std::filesystem::remove(cache, ec);
}

}  // namespace

int FilterCheck(const std::filesystem::path& message, const FilterMessageFacts& facts,
                std::vector<FilterRule>& rules, const UriBlocklistContext& rbl) {
  RemoveCache(rbl.cache);
  // -1 stands both for no rule found and for a message that can't be opened.
  int found = -1;
  {
    common::LinePieceReader reader(message);
    if (reader.is_open()) found = Examination(facts, rules, rbl).Run(reader);
  }
  RemoveCache(rbl.cache);
  return found;
}

int FilterCheckText(std::string_view text, const FilterMessageFacts& facts, std::vector<FilterRule>& rules,
                    const UriBlocklistContext& rbl) {
  common::LinePieceReader reader(text);
  return Examination(facts, rules, rbl).Run(reader);
}

}  // namespace orvel::receiver
