/*
 * Decides which recipients a sender may reach, from the outcome of matching the relay rules and
 * from facts about the session. SenderPathOf reads such an outcome for the sender, and
 * RelayAllowed weighs one for a single recipient. FirstMatchIsClientRule goes through the rule
 * file itself to learn whether the deciding pattern is an address, which IsClientPattern tells it.
 * Nothing is kept between calls.
 */
#include "receiver/relay_rules.h"

#include <arpa/inet.h>

#include <string>
#include <vector>

#include "platform/files/kept_file.h"
#include "platform/files/text_file.h"

namespace orvel::receiver {

namespace {

constexpr std::size_t kLinePiece = 255;

// inet_aton also takes short forms such as "10.1", so a shortened prefix still passes as an
// address.
bool ParsesAsAddress(const std::string& text) {
  in_addr v4{};
  if (inet_aton(text.c_str(), &v4) != 0) return true;
  in6_addr v6{};
  return text.find(':') != std::string::npos && inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

}  // namespace

// With result 0, a set allow or only still gives kNeutral; kRefused needs both to be 0.
SenderPath SenderPathOf(int result, const EffectOutcome& outcome) {
  if (result != 0) return outcome.only != 0 ? SenderPath::kOnly : SenderPath::kPermitted;
  if (outcome.allow != 0 || outcome.only != 0) return SenderPath::kNeutral;
  return SenderPath::kRefused;
}

bool IsClientPattern(std::string_view pattern) {
  // c_str() would end the parse at a NUL and leave the text after it unchecked.
  if (pattern.find('\0') != std::string_view::npos) return false;
  std::string probe(pattern.substr(0, pattern.find('/')));
  for (char& c : probe) {
    if (c == '*') c = '0';
  }
  if (!ParsesAsAddress(probe)) return false;
  if (pattern.find('/') != std::string_view::npos || pattern.find('*') != std::string_view::npos) {
    return true;
  }
  return ParsesAsAddress(std::string(pattern));
}

bool FirstMatchIsClientRule(const std::filesystem::path& file, const EffectSubject& subject) {
  std::vector<std::string> lines;
  if (!platform::ReadKeptTextLines(file, lines)) return false;
  for (const std::string& whole : lines) {
    // A line of 300 characters is tried as two rules, of 255 and 45; an empty line gives no piece,
    // so line[0] exists.
    for (std::size_t pos = 0; pos < whole.size(); pos += kLinePiece) {
      const std::string line = whole.substr(pos, kLinePiece);
      if (line[0] == '\r' || line[0] == ' ' || line[0] == '\'') continue;
      const std::string pattern = line.substr(0, line.find(' '));
      if (EffectPatternMatches(pattern, subject)) return IsClientPattern(pattern);
    }
  }
  return false;
}

// relay_by_client is not filled in here, so a client-address match must be recorded in it
// separately before RelayAllowed reads it.
RelayOutcome ToRelayOutcome(const EffectOutcome& o) {
  RelayOutcome r;
  r.allow = o.allow;
  r.only = o.only;
  r.default_flag = o.default_flag;
  r.norelay = o.norelay;
  r.strict = o.strict;
  r.result = o.result;
  return r;
}

EffectOutcome ToEffectOutcome(const RelayOutcome& r) {
  EffectOutcome o;
  o.allow = r.allow;
  o.only = r.only;
  o.default_flag = r.default_flag;
  o.norelay = r.norelay;
  o.strict = r.strict;
  o.result = r.result;
  return o;
}

bool RelayAllowed(const RelayFacts& f, const RelayOutcome& o) {
  const bool S = f.sender_ok;
  const bool SD = f.sender_domain;
  const bool U = f.recipient_ok;
  const bool D = f.recipient_domain;
  const bool O = o.only != 0;
  const bool A = o.allow != 0;
  const bool N = o.norelay != 0;
  const bool Z = o.strict != 0;
  const bool AU = f.authenticated;
  // Relaying (a recipient outside the local domains) needs more than a
  // sender address that anyone can write into the envelope.
  const bool relay_right = AU || o.relay_by_client;
  // U == D holds for an accepted local recipient (both true) or an outside one (both false); only
  // the outside one also needs relay_right.
  if (O && S && A && U == D && (D || relay_right)) return true;  // a
  if (O && !S && U && D) return true;                            // b
  if (!O && S && U) return true;                                 // c
  if (!O && S && !U && !D && !N && relay_right) return true;     // d
  if (!O && !S && U && !SD) return true;                         // e
  if (!Z && AU && U && D) return true;                           // f
  return false;
}

}  // namespace orvel::receiver
