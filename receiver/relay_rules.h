// How MAIL and RCPT read the relay rules of effect.dat: the path an outcome
// selects for the sender, and whether the matching line of the global file
// named the client's address (which, unlike a sender pattern, may open
// relaying).
#pragma once

#include <filesystem>
#include <string_view>

#include "receiver/effect_rules.h"
#include "receiver/mail_transaction.h"

namespace orvel::receiver {

enum class SenderPath {
  kPermitted,  // a line without kind, "true" or "norelay,2" matched
  kOnly,       // an "only" line matched
  kNeutral,    // no line matched, or a neutral kind: the address check decides
  kRefused,    // a "false" line matched
};

SenderPath SenderPathOf(int result, const EffectOutcome& outcome);

// True when `pattern` names client addresses (an address, a prefix with
// "*", or a range with "/") rather than senders.
bool IsClientPattern(std::string_view pattern);

// True when the first line of the rule file that matches is a client
// address pattern.
bool FirstMatchIsClientRule(const std::filesystem::path& file, const EffectSubject& subject);

RelayOutcome ToRelayOutcome(const EffectOutcome& outcome);
EffectOutcome ToEffectOutcome(const RelayOutcome& outcome);

// The relay decision of RCPT for one recipient. `relay_outcome` is the
// outcome in force for this recipient (the recipient's own rules, or the
// transaction's). A recipient outside the local domains is taken only for
// an authenticated session or a client-address rule.
struct RelayFacts {
  bool sender_ok = false;         // S
  bool sender_domain = false;     // SD
  bool recipient_ok = false;      // U
  bool recipient_domain = false;  // D
  bool authenticated = false;     // AU
};
bool RelayAllowed(const RelayFacts& facts, const RelayOutcome& outcome);

}  // namespace orvel::receiver
