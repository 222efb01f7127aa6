/*
 * Judges an address against two rule files, the one in the program folder and then the one in the
 * owner's mailbox folder, and lets the first matching rule decide. CheckPermitFile picks the
 * address and the file name, has ReadPermitRules gather the lines, cuts each line with
 * ParsePermitRule and tests its pattern with PermitPatternMatches. The order of files and lines
 * therefore matters. No rules are kept here between calls: each check reads its files again.
 */
#include "common/mailbox/permit_file.h"

#include <algorithm>
#include <climits>
#include <system_error>

#include "common/mailbox/mailbox_folder.h"
#include "common/mailtext/match.h"
#include "common/service/service_state.h"
#include "platform/files/atomic_file.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/text_file.h"
#include "platform/text/ascii_case.h"

namespace orvel::common {
namespace {

// The owner and the other address are cut to this length before matching; patterns are used at
// full length.
constexpr std::size_t kMaxAddress = 259;

bool IsSeparator(char c) { return c == ',' || c == ':'; }

std::size_t FindSeparator(std::string_view text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i)
    if (IsSeparator(text[i])) return i;
  return std::string_view::npos;
}

using platform::StartsWithNoCase;

// atoi: optional blanks and sign, then digits; saturates instead of
// overflowing.
int ReadInt(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
  long long value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    // The cap is one above INT_MAX so that a negated value can still reach INT_MIN. Ten times the
    // cap fits a long long easily, so digits can go on without overflow.
    value = std::min<long long>(value * 10 + (text[pos] - '0'), static_cast<long long>(INT_MAX) + 1);
    ++pos;
  }
  if (negative) value = -value;
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

std::string Lower(std::string_view text, std::size_t max) {
  return platform::LowerCopy(text.substr(0, std::min(text.size(), max)));
}

bool IsComment(std::string_view line) { return line.empty() || line.front() == ' ' || line.front() == '\''; }

// True when `path` is a file directly inside one of the folders (links
// resolved, so no name leads elsewhere).
bool InAllowedFolder(const std::filesystem::path& path, const std::vector<std::filesystem::path>& folders) {
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(path, ec);
  if (ec || !std::filesystem::is_regular_file(real, ec)) return false;
  for (const std::filesystem::path& folder : folders) {
    // CheckPermitFile passes an empty path for a folder that is not known; it must not take part
    // in the comparison.
    if (folder.empty()) continue;
    const std::filesystem::path real_folder = std::filesystem::canonical(folder, ec);
    // Both sides are canonical, so the comparison holds however the two paths were spelled. A file
    // in a subfolder has another parent and is turned down.
    if (!ec && real.parent_path() == real_folder) return true;
  }
  return false;
}

}  // namespace

// Walks the line from left to right with pos, and returns early when it ends, leaving the later
// fields at their defaults. For *.test,-1="no, thanks":k:r the pattern is *.test, the number -1,
// the text "no, thanks" without its quotes, the key k and the rest r.
PermitRule ParsePermitRule(std::string_view line) {
  PermitRule rule;
  if (const std::size_t end = line.find_first_of("\r\n"); end != std::string_view::npos)
    line = line.substr(0, end);
  std::size_t sep = FindSeparator(line, 0);
  rule.pattern = std::string(line.substr(0, sep));
  if (sep == std::string_view::npos) return rule;

  std::size_t pos = sep + 1;
  rule.number = ReadInt(line, pos);
  if (pos < line.size() && line[pos] == '=') {
    ++pos;
    if (pos < line.size() && line[pos] == '"') {
      const std::size_t close = line.find('"', pos + 1);
      // Without a closing quote the text runs to the end of the line, and key and rest stay empty.
      const std::size_t stop = close == std::string_view::npos ? line.size() : close;
      rule.text = std::string(line.substr(pos + 1, stop - pos - 1));
      pos = close == std::string_view::npos ? line.size() : close + 1;
    } else {
      const std::size_t stop = FindSeparator(line, pos);
      rule.text =
          std::string(line.substr(pos, stop == std::string_view::npos ? std::string_view::npos : stop - pos));
      pos = stop == std::string_view::npos ? line.size() : stop;
    }
  }
  // Anything between the number or text and the next separator is skipped.
  sep = FindSeparator(line, pos);
  if (sep == std::string_view::npos) return rule;

  const std::size_t key_begin = sep + 1;
  std::size_t search_from = key_begin;
  // A "file=" value may begin with a drive letter and its colon.
  if (StartsWithNoCase(line.substr(key_begin), "file=")) search_from = key_begin + 5 + 2;
  // For the key part file=c:/k.dat:more the search starts at the "/", so the drive's colon stays
  // in the key and the rest is "more". The min keeps the start within a line that ends right after
  // "file=".
  const std::size_t key_end = FindSeparator(line, std::min(search_from, line.size()));
  if (key_end == std::string_view::npos) {
    rule.key = std::string(line.substr(key_begin));
    return rule;
  }
  rule.key = std::string(line.substr(key_begin, key_end - key_begin));
  rule.rest = std::string(line.substr(key_end + 1));
  return rule;
}

// A pattern without "@" is compared with the domain alone when the address has one. MatchWildcard
// is asked first; if it finds no match, patterns with one or two "*" get a second test here, on
// lower-case copies. With another number of stars its answer stands.
int PermitPatternMatches(std::string_view pattern, std::string_view address) {
  std::string_view text = address;
  const std::size_t at = address.find('@');
  if (pattern.find('@') == std::string_view::npos && at != std::string_view::npos)
    text = address.substr(at + 1);
  if (MatchWildcard(pattern, text)) return 1;

  const std::string p = Lower(pattern, pattern.size());
  const std::string t = Lower(text, text.size());
  const std::size_t stars = static_cast<std::size_t>(std::count(p.begin(), p.end(), '*'));
  if (stars == 1) {
    const std::size_t star = p.find('*');
    const std::string_view head = std::string_view(p).substr(0, star);
    const std::string_view tail = std::string_view(p).substr(star + 1);
    // The length test keeps head and tail from sharing characters: ab*ba does not match "aba",
    // though that text begins with "ab" and ends with "ba".
    return t.size() >= head.size() + tail.size() && t.starts_with(head) && t.ends_with(tail);
  }
  if (stars == 2) {
    const std::size_t first = p.find('*');
    const std::size_t second = p.find('*', first + 1);
    const std::string_view head = std::string_view(p).substr(0, first);
    const std::string_view middle = std::string_view(p).substr(first + 1, second - first - 1);
    const std::string_view tail = std::string_view(p).substr(second + 1);
    if (t.size() < head.size() + middle.size() + tail.size()) return 0;
    if (!t.starts_with(head) || !t.ends_with(tail)) return 0;
    // The middle part must lie between head and tail. For ab*c*d and "abxcyd" the inside is "xcy",
    // which holds "c". Two adjacent stars give an empty middle, which is found in any inside.
    const std::string_view inside =
        std::string_view(t).substr(head.size(), t.size() - head.size() - tail.size());
    return inside.find(middle) != std::string_view::npos ? 1 : 0;
  }
  return 0;
}

bool ReadPermitRules(const std::filesystem::path& file,
                     const std::vector<std::filesystem::path>& allowed_folders,
                     std::vector<std::string>& rules) {
  rules.clear();
  std::vector<std::string> lines;
  if (!platform::ReadTextLines(file, lines)) return false;
  for (std::string& line : lines) {
    if (IsComment(line)) continue;
    if (line.size() > 8 && StartsWithNoCase(line, "file=")) {
      std::string_view target = std::string_view(line).substr(5);
      std::string_view tail;
      // The ":" before the tail is looked for after a possible drive letter.
      const std::size_t colon = target.size() > 2 ? target.find(':', 2) : std::string_view::npos;
      if (colon != std::string_view::npos) {
        tail = target.substr(colon + 1);
        target = target.substr(0, colon);
      }
      std::filesystem::path named(target);
      // Relative names are joined before the folder check, so that the check and the read see the
      // same path.
      if (named.is_relative()) named = file.parent_path() / named;
      std::vector<std::string> listed;
      if (!InAllowedFolder(named, allowed_folders) || !platform::ReadTextLines(named, listed))
        continue;  // passed over, as a file that cannot be opened
      // Listed lines go into the rules as they are. A "file=" line among them is not expanded, so
      // files that name each other cannot cause a loop.
      for (std::string& entry : listed) {
        if (IsComment(entry)) continue;
        if (!tail.empty() && entry.find(':') == std::string::npos) {
          // With file=list.dat:-1 the listed line x.test becomes x.test:-1, a refusing rule. Only
          // ":" is looked for, so a line that uses commas alone gets the tail too.
          entry += ':';
          entry += tail;
        }
        rules.push_back(std::move(entry));
      }
      continue;
    }
    rules.push_back(std::move(line));
  }
  return true;
}

int CheckPermitFile(const MailboxSettings& s, std::string_view owner, std::string_view other, PermitKind kind,
                    PermitMatch& match) {
  // Cleared first, because a check that reads no rule line returns without filling it.
  match = PermitMatch{};
  const std::string owner_l = Lower(owner, kMaxAddress);
  const std::string other_l = Lower(other, kMaxAddress);
  const std::string& target = kind == PermitKind::kSender ? other_l : owner_l;
  const std::string& name = kind == PermitKind::kSender ? s.sender_permit_file : s.reciver_permit_file;

  std::string mailbox;
  std::string owner_address = owner_l;
  // The domain is added only to find the mailbox folder; receiver rules are still matched against
  // the owner as it was passed in.
  if (owner_address.find('@') == std::string::npos && !s.domain_names_are_local.empty())
    owner_address = JoinUserDomain(owner_address, s.domain_names_are_local.front());
  GetMailBoxFolder(s, owner_address, mailbox);

  const std::vector<std::filesystem::path> allowed = {
      s.program_folder, mailbox.empty() ? std::filesystem::path() : std::filesystem::path(mailbox)};
  std::vector<std::filesystem::path> files;
  // An unknown folder puts an empty path in the list and not a gap, so its pass still runs and
  // counts as a missing file.
  files.push_back(s.program_folder.empty() ? std::filesystem::path()
                                           : platform::PathNoCase(s.program_folder, name));
  files.push_back(mailbox.empty() ? std::filesystem::path() : MailboxFile(mailbox, name));

  const char* what = kind == PermitKind::kSender ? "Sender" : "Reciver";
  bool any_rule = false;
  int pass_result = 1;
  for (const std::filesystem::path& file : files) {
    DebugPrint("%s permit file = %s\n", what, file.c_str());
    std::vector<std::string> rules;
    if (file.empty() || !ReadPermitRules(file, allowed, rules)) {
      DebugPrint(" -> not found %s permit file (%s)\n", what, file.c_str());
      // This replaces the result of the pass before. If the program file has rules but none
      // matches, and the mailbox file is missing, the result goes from 0 back to 1 and the address
      // is permitted.
      pass_result = 1;
      continue;
    }
    DebugPrint(" -> found %s permit file (%s)\n", what, file.c_str());
    pass_result = 0;
    for (const std::string& line : rules) {
      any_rule = true;
      PermitRule rule = ParsePermitRule(line);
      match.number = rule.number;
      // The moves leave rule.pattern alone, which the test below still needs.
      match.text = std::move(rule.text);
      match.key = std::move(rule.key);
      match.rest = std::move(rule.rest);
      if (PermitPatternMatches(rule.pattern, target)) {
        match.matched = true;
        return match.number == -1 ? 0 : 1;
      }
    }
  }
  // Files that hold only comments refuse nobody, as any_rule then stays false.
  return any_rule ? pass_result : 1;
}

bool CreatePermitFile(const std::filesystem::path& file, std::string_view text) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) platform::PublishFile(file, text, false);
  // The answer comes from the disk, so a file that another process made in the meantime counts as
  // success.
  return std::filesystem::is_regular_file(file, ec);
}

}  // namespace orvel::common
