#include "receiver/effect_rules.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/mailbox/mailbox_folder.h"
#include "common/mailtext/match.h"
#include "common/service/service_state.h"
#include "platform/files/fd_write.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/kept_file.h"
#include "platform/files/text_file.h"
#include "platform/text/ascii_case.h"
#include "receiver/receiver_settings.h"

namespace orvel::receiver {

using platform::EqualNoCase;
using platform::LowerCopy;
using platform::StartsWithNoCase;

namespace {

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool ParsesAsIpv4(const std::string& text) {
  in_addr a{};
  return inet_aton(text.c_str(), &a) != 0;
}

bool ParsesAsIpv6(const std::string& text) {
  in6_addr a{};
  return inet_pton(AF_INET6, text.c_str(), &a) == 1;
}

bool ParsesAsAddress(const std::string& text) {
  if (text.find('\0') != std::string::npos) return false;
  if (ParsesAsIpv4(text)) return true;
  return text.find(':') != std::string::npos && ParsesAsIpv6(text);
}

// A pattern names client addresses when, read with every "*" as "0" and cut
// at "/", it is an address, and it is a range, a prefix or an address itself.
bool IsAddressPattern(std::string_view pattern) {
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

// Sender patterns: "*" stands for any run of characters. One star: the
// text begins with the part before it and ends with the part after it; two:
// it also holds the middle part. Both already in lower case.
bool SenderTextMatches(std::string_view pattern, std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t star = pattern.find('*', start);
    parts.push_back(pattern.substr(start, star == std::string_view::npos ? star : star - start));
    if (star == std::string_view::npos) break;
    start = star + 1;
  }
  if (parts.size() == 1) return text == pattern;
  const std::string_view first = parts.front();
  const std::string_view last = parts.back();
  if (text.size() < first.size() + last.size()) return false;
  if (text.substr(0, first.size()) != first || !EndsWith(text, last)) return false;
  if (parts.size() == 2) return true;
  if (parts.size() == 3) return text.find(parts[1]) != std::string_view::npos;
  // More stars: the middle parts in order, between the first and the last.
  std::size_t pos = first.size();
  const std::size_t end = text.size() - last.size();
  for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
    const std::size_t found = text.substr(0, end).find(parts[i], pos);
    if (found == std::string_view::npos) return false;
    pos = found + parts[i].size();
  }
  return true;
}

bool AllDigitsAndDots(std::string_view text) {
  for (char c : text) {
    if ((c < '0' || c > '9') && c != '.') return false;
  }
  return true;
}

enum class Kind {
  kNone,
  kTrue,
  kFalse,
  kOnly,
  kDefault,
  kNorelay,
  kNorelay2,
  kUnknown,
};

struct ParsedKind {
  Kind kind = Kind::kNone;
  bool strict = false;          // the ",0" form
  bool norelay_always = false;  // "norelay,0"
};

ParsedKind ParseKind(std::string_view word) {
  ParsedKind p;
  if (word.empty()) return p;
  struct Entry {
    std::string_view name;
    Kind kind;
  };
  static constexpr Entry kBases[] = {{"true", Kind::kTrue},
                                     {"false", Kind::kFalse},
                                     {"only", Kind::kOnly},
                                     {"default", Kind::kDefault},
                                     {"norelay", Kind::kNorelay}};
  for (const Entry& e : kBases) {
    if (EqualNoCase(word, e.name) ||
        (word.size() == e.name.size() + 2 && StartsWithNoCase(word, e.name) && word[e.name.size()] == ',' &&
         (word.back() == '0' || word.back() == '1'))) {
      p.kind = e.kind;
      p.strict = word.size() > e.name.size() && word.back() == '0';
      p.norelay_always = e.kind == Kind::kNorelay && p.strict;
      return p;
    }
  }
  if (EqualNoCase(word, "norelay,2")) {
    p.kind = Kind::kNorelay2;
    return p;
  }
  p.kind = Kind::kUnknown;
  return p;
}

// The word of the outcome for the debug trace of a line.
const char* LineTypeWord(const EffectOutcome& o) {
  if (o.only != 0) return "only";
  if (o.default_flag != 0) return "default";
  return o.allow != 0 ? "true" : "false";
}

const char* StatusWord(const EffectOutcome& o) {
  if (o.norelay != 0) return "norelay";
  if (o.default_flag != 0) return "default";
  return o.result != 0 ? "true" : "false";
}

// The lines of a rule file as the original reader saw them: pieces of at
// most 255 characters, each ending at its line feed, cut at a CR.
std::vector<std::string_view> RuleLines(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    const bool has_lf = end != std::string_view::npos;
    if (!has_lf) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    do {
      std::string_view piece = line.substr(0, kEffectLinePiece);
      line.remove_prefix(piece.size());
      const std::size_t cr = piece.find('\r');
      pieces.push_back(cr == std::string_view::npos ? piece : piece.substr(0, cr));
    } while (!line.empty());
    pos = has_lf ? end + 1 : end;
  }
  return pieces;
}

// What one line's kind word makes of the outcome before its pattern is
// compared: whether a match allows, whether it is an "only" rule, and the
// default, strict and norelay marks.
void ApplyLineKind(const ParsedKind& kind, const EffectSubject& subject, EffectOutcome& o) {
  o.default_flag = 1;
  o.norelay = 0;
  o.strict = 0;
  switch (kind.kind) {
    case Kind::kNone:
      o.only = 0;
      o.allow = 1;
      o.default_flag = 0;
      break;
    case Kind::kFalse:
      o.only = 0;
      o.allow = 0;
      o.default_flag = 0;
      o.strict = kind.strict ? 1 : 0;
      break;
    case Kind::kOnly:
      o.only = 1;
      o.allow = 0;
      o.default_flag = 0;
      o.strict = kind.strict ? 1 : 0;
      break;
    case Kind::kTrue:
      o.only = 0;
      o.allow = 1;
      o.default_flag = 0;
      o.strict = kind.strict ? 1 : 0;
      break;
    case Kind::kDefault:
      o.strict = kind.strict ? 1 : 0;
      break;
    case Kind::kNorelay:
      o.strict = kind.strict ? 1 : 0;
      o.norelay = (kind.norelay_always || !subject.authenticated) ? 1 : 0;
      break;
    case Kind::kNorelay2:
      o.only = 0;
      o.allow = 1;
      o.default_flag = 0;
      o.strict = 0;
      o.norelay = subject.authenticated ? 0 : 1;
      break;
    case Kind::kUnknown:
      break;
  }
}

}  // namespace

bool EffectPatternMatches(std::string_view pattern, const EffectSubject& subject) {
  if (pattern.empty()) return false;
  if (IsAddressPattern(pattern)) {
    return common::MatchAddressPattern(pattern, subject.client_address) != 0;
  }
  const std::string sender = LowerCopy(subject.sender);
  const std::size_t at = sender.find('@');
  const bool has_at = at != std::string::npos;
  const std::string_view domain = has_at ? std::string_view(sender).substr(at + 1) : std::string_view();

  if (pattern[0] == '#') {
    if (StartsWithNoCase(pattern, "#blank")) return sender.empty() || (has_at && domain.empty());
    if (StartsWithNoCase(pattern, "#<>")) return subject.null_sender;
    if (EqualNoCase(pattern, "#number")) return !domain.empty() && AllDigitsAndDots(domain);
    if (StartsWithNoCase(pattern, "#nodoma")) return !has_at || domain.empty();
    if (StartsWithNoCase(pattern, "#host")) {
      return !domain.empty() && domain.find('.') == std::string_view::npos;
    }
    // Any other "#" text is an ordinary sender pattern.
  }
  const std::string lowered = LowerCopy(pattern);
  if (lowered.find('@') != std::string::npos) return SenderTextMatches(lowered, sender);
  return SenderTextMatches(lowered, has_at ? domain : std::string_view(sender));
}

int EvaluateEffectRules(std::string_view text, const EffectSubject& subject, EffectOutcome& o) {
  o = EffectOutcome{};
  for (std::string_view line : RuleLines(text)) {
    o.allow = o.only != 0 ? 0 : 1;
    if (line.empty() || line[0] == ' ' || line[0] == '\'') continue;

    const std::size_t blank = line.find(' ');
    const std::string_view pattern = line.substr(0, blank);
    std::string_view kind_word;
    if (blank != std::string_view::npos) {
      kind_word = line.substr(blank + 1);
      kind_word = kind_word.substr(0, kind_word.find(' '));
    }

    ParsedKind kind = ParseKind(kind_word);
    // A blank followed by no word (a second blank, or nothing) is no kind
    // the file knows.
    if (blank != std::string_view::npos && kind_word.empty()) kind.kind = Kind::kUnknown;
    ApplyLineKind(kind, subject, o);

    if (common::DebugMode()) {
      common::DebugPrint("Effective <%.*s> vs <%.*s:%.*s> type %s\n", static_cast<int>(line.size()),
                         line.data(), static_cast<int>(subject.client_address.size()),
                         subject.client_address.data(), static_cast<int>(subject.sender.size()),
                         subject.sender.data(), LineTypeWord(o));
    }

    if (EffectPatternMatches(pattern, subject)) {
      if (o.only != 0) {
        o.allow = 1;
        o.result = 1;
      } else {
        o.result = o.allow;
      }
      break;
    }
    if (o.only == 0) o.allow = 1;
  }
  common::DebugPrint("Effective status=[%s]\n", StatusWord(o));
  return o.default_flag != 0 ? 0 : o.result;
}

namespace {

constexpr std::string_view kEffectFile = "effect.dat";

// The mailbox folder of a recipient (one without a domain lives in the
// first local domain); empty when it has none.
std::string RecipientFolder(const common::MailboxSettings& mailbox, std::string_view recipient) {
  std::string address(recipient);
  if (address.find('@') == std::string::npos && !mailbox.domain_names_are_local.empty()) {
    address += '@';
    address += mailbox.domain_names_are_local.front();
  }
  std::string folder;
  if (common::GetMailBoxFolder(mailbox, address, folder) == 0) return {};
  return folder;
}

}  // namespace

int CheckEffectRules(const std::filesystem::path& file, bool recipient_file, const EffectSubject& subject,
                     EffectOutcome& outcome) {
  // Each list is kept while it stays as it is (its own change marks: the
  // messages that come and go in a mailbox folder leave it kept).
  std::string text;
  const bool read = !file.empty() && platform::ReadKeptFile(file, text);
  if (!read) {
    if (recipient_file) return 1;
    outcome = EffectOutcome{};
    return 0;
  }
  return EvaluateEffectRules(text, subject, outcome);
}

int CheckEffectRules(const ClientContext& ctx, std::string_view sender, bool null_sender,
                     std::string_view recipient, EffectOutcome& outcome) {
  const ReceiverSettings& s = Settings();
  EffectSubject subject;
  subject.client_address = ctx.client_address_text;
  subject.sender = sender;
  subject.null_sender = null_sender;
  subject.authenticated = ctx.authenticated;
  // The kept reader finds the file whatever the case of its name.
  if (ctx.state >= kStateMail) {
    const std::string folder = RecipientFolder(s.mailbox, recipient);
    return CheckEffectRules(
        folder.empty() ? std::filesystem::path() : std::filesystem::path(folder) / kEffectFile, true, subject,
        outcome);
  }
  return CheckEffectRules(GlobalEffectFile(s.program_folder), false, subject, outcome);
}

std::filesystem::path GlobalEffectFile(const std::filesystem::path& program_folder) {
  return program_folder / kEffectFile;
}

bool AppendEffectRefusal(const std::filesystem::path& program_folder, std::string_view client_address) {
  const std::string line = "\r\n" + std::string(client_address) + " false\r\n";
  const int fd = ::open(platform::PathNoCase(program_folder, kEffectFile).c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = platform::WriteAll(fd, line);
  return ::close(fd) == 0 && written;
}

std::filesystem::path RecipientEffectFile(const common::MailboxSettings& mailbox,
                                          std::string_view recipient) {
  const std::string folder = RecipientFolder(mailbox, recipient);
  if (folder.empty()) return {};
  return common::MailboxFile(folder, kEffectFile);
}

}  // namespace orvel::receiver
