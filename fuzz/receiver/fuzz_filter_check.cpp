// The content filter's examination of a message and its rewrites. The input
// is a rule list, a line "=====", and the message. Properties: the result
// names a rule or none; a second examination with the same rules gives the
// same result (nothing of the first one stays); a rewrite that changes
// nothing (pass, redirect) gives the message back byte for byte, and a
// Subject tag keeps the number of lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "receiver/filter_actions.h"
#include "receiver/filter_check.h"
#include "receiver/filter_rules.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::size_t Lines(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += c == '\n' ? 1 : 0;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvel::receiver;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find("\n=====\n");
  if (cut == std::string_view::npos) return 0;
  const std::string_view message = input.substr(cut + 7);

  std::vector<FilterRule> rules = ReadFilterRulesText(input.substr(0, cut), true);
  FilterMessageFacts facts;
  facts.envelope_sender = "a@b.test";
  facts.message_id_domain = "b.test";
  UriBlocklistContext rbl;
  rbl.ask = [](const RblQuestion& q) { return q.name.find("evil") != std::string::npos; };
  const int first = FilterCheckText(message, facts, rules, rbl);
  Check(first >= -1 && first < static_cast<int>(rules.size()));
  Check(FilterCheckText(message, facts, rules, rbl) == first);

  MessageRewrite rewrite;
  rewrite.tag = "[tag]";
  rewrite.warnings = {"w1", "", "w3", "", ""};
  for (const int action : {0, 5}) {
    rewrite.action = action;
    Check(RewriteMessageText(message, rewrite) == message);
  }
  rewrite.action = 3;
  Check(Lines(RewriteMessageText(message, rewrite)) == Lines(message));
  rewrite.action = 4;
  Check(Lines(RewriteMessageText(message, rewrite)) == Lines(message) + 1);
  return 0;
}
