// The content filter's rule lists and the URI blocklist's readers of
// outside text. Properties: every stored field keeps its length limit, no
// more rules than "VirusEnd:" lines, a link host holds only host
// characters, and URL escapes never bring in a control character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "receiver/filter_rules.h"
#include "receiver/uri_blocklist.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::size_t Count(std::string_view text, std::string_view word) {
  std::size_t n = 0;
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

bool IsHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

std::size_t Controls(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? 1 : 0;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvel::receiver;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto rules = ReadFilterRulesText(text, (size & 1) != 0);
  Check(rules.size() <= Count(text, "VirusEnd:"));
  for (const FilterRule& r : rules) {
    Check(r.name.size() <= kMaxRuleName);
    Check(r.body.size() <= kMaxRuleTokens);
    for (const std::string& t : r.body) Check(t.size() <= kMaxRuleShortText);
    for (const std::string& w : r.warnings) Check(w.size() <= kMaxRuleShortText);
    Check(r.tag.size() <= kMaxRuleShortText);
    Check(r.forward.size() <= kMaxRuleForward);
    Check(r.unique_header.size() <= kMaxUniqueHeaderText);
    for (const RuleAttribute& a : r.headers) Check(a.token.size() <= kMaxUniqueHeaderText);
  }

  const RblSetting setting = ParseRblSetting(text, 2);
  std::string host = FirstLinkHost(text, nullptr);
  for (const char c : host) Check(IsHostChar(c));
  const HostKind kind = ClassifyHost(host);
  for (const RblQuestion& q : RblQuestions(host, kind, setting)) {
    Check(!q.name.starts_with('.') && q.name.find("..") == std::string::npos);
  }
  Check(Controls(DecodeUrlEscapes(text)) <= Controls(text));
  return 0;
}
