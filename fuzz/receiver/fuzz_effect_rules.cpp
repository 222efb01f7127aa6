// effect.dat evaluation: the first line of the input is the client address,
// the second the sender, the rest the rule text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "receiver/effect_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t first = input.find('\n');
  if (first == std::string_view::npos) return 0;
  const std::size_t second = input.find('\n', first + 1);
  if (second == std::string_view::npos) return 0;
  orvel::receiver::EffectSubject subject;
  subject.client_address = input.substr(0, first);
  subject.sender = input.substr(first + 1, second - first - 1);
  subject.null_sender = subject.sender.empty();
  subject.authenticated = (size & 1) != 0;
  orvel::receiver::EffectOutcome outcome;
  orvel::receiver::EvaluateEffectRules(input.substr(second + 1), subject, outcome);
  return 0;
}
