#include "logreport/line_keys.h"

#include <cctype>

#include "platform/text/ascii_case.h"

namespace orvel::logreport {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// "dd/Mon/yyyy:hh:mm:ss" at text[0..20).
bool IsStampAt(std::string_view text) {
  static constexpr std::string_view kShape = "99/Aaa/9999:99:99:99";
  if (text.size() < kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const char want = kShape[i];
    const char c = text[i];
    if (want == '9' ? !IsDigit(c) : (want == 'A' || want == 'a') ? !IsAlpha(c) : c != want) return false;
  }
  return true;
}

using platform::ContainsNoCase;

// The text after `mark` up to the next blank (or the end); false when the
// mark is missing.
bool FieldAfter(std::string_view line, std::string_view mark, std::string& out) {
  const std::size_t at = line.find(mark);
  if (at == std::string_view::npos) return false;
  std::string_view rest = line.substr(at + mark.size());
  out = std::string(rest.substr(0, rest.find(' ')));
  return true;
}

// Fields separated by single blanks: two blanks in a row give an empty field.
std::vector<std::string> SplitBlanks(std::string_view text) {
  std::vector<std::string> fields;
  while (true) {
    const std::size_t blank = text.find(' ');
    fields.emplace_back(text.substr(0, blank));
    if (blank == std::string_view::npos) break;
    text.remove_prefix(blank + 1);
  }
  return fields;
}

// Up to the first blank or comma.
std::string UpToBlankOrComma(std::string_view text) {
  return std::string(text.substr(0, text.find_first_of(" ,")));
}

void CountSlot(std::string_view line, LineCount& out) {
  out.counted = true;
  std::string key;
  if (TimeSlotOfLine(line, key)) out.from.push_back(std::move(key));
}

// --- pop3log, imap4log ---------------------------------------------------

void LoginLine(int type, CountMode mode, std::string_view line, LineCount& out) {
  const bool login = type == kPop3Log
                         ? ContainsNoCase(line, " USER ") || ContainsNoCase(line, " APOP ")
                         : ContainsNoCase(line, " LOGIN ") || ContainsNoCase(line, "AUTHENTICATE ");
  if (!login) return;
  if (mode == kByTime) {
    CountSlot(line, out);
    return;
  }
  out.counted = true;
  std::string key;
  if (mode == kByIp) {
    if (FieldAfter(line, "from ", key)) out.from.push_back(std::move(key));
    return;
  }
  if (type == kPop3Log) {
    out.from.emplace_back(line.substr(0, line.find(' ')));
    return;
  }
  // imap4log: the user follows the bracketed stamp and its blank.
  constexpr std::size_t kUserAt = 23;
  std::string_view rest = line.size() > kUserAt ? line.substr(kUserAt) : std::string_view();
  out.from.emplace_back(rest.substr(0, rest.find(' ')));
}

// --- acceptlog -------------------------------------------------------------

constexpr std::string_view kAcceptNow = "Client accept now.";

// The session part of a session line: the line without its close part
// (",<Bnnnnnnnnnn>,word" or ",word"), or false when the line does not end
// with a close word.
bool SessionText(std::string_view line, std::string_view& session) {
  for (std::string_view word :
       {std::string_view(",ok"), std::string_view(",abort"), std::string_view(",connection timeout")}) {
    if (!line.ends_with(word)) continue;
    std::string_view rest = line.substr(0, line.size() - word.size());
    const std::size_t number = rest.rfind(",<B");
    if (number != std::string_view::npos && rest.ends_with(">")) {
      std::string_view digits = rest.substr(number + 3, rest.size() - number - 4);
      bool all_digits = !digits.empty();
      for (char c : digits) all_digits = all_digits && IsDigit(c);
      if (all_digits) rest = rest.substr(0, number);
    }
    session = rest;
    return true;
  }
  return false;
}

// Sessions that the connection checks turned away carry a reason where the
// sender stands.
bool IsRefusal(std::string_view session) {
  return session.ends_with(", \"Revers DNS\" was failed.") || session.ends_with(", It was in the ORDB IP.");
}

// The key before `cut`: the text after the last blank before it; when that
// text holds `marker`, the line is cut at that blank instead and the text
// after its last ":" is taken. The key ends at the first blank or comma.
std::string KeyBefore(std::string_view text, std::size_t cut, char marker) {
  std::string_view head = text.substr(0, cut);
  const std::size_t blank = head.rfind(' ');
  std::string_view word = blank == std::string_view::npos ? head : head.substr(blank + 1);
  if (word.find(marker) != std::string_view::npos && blank != std::string_view::npos) {
    head = head.substr(0, blank);
    const std::size_t colon = head.rfind(':');
    word = colon == std::string_view::npos ? head : head.substr(colon + 1);
  }
  return UpToBlankOrComma(word);
}

void AcceptLine(CountMode mode, std::string_view line, LineCount& out) {
  if (mode == kByTime) {
    const std::size_t mark = line.find('[');
    if (mark == std::string_view::npos || line.find(kAcceptNow, mark) == std::string_view::npos) return;
    CountSlot(line, out);
    return;
  }
  std::string_view session;
  if (!SessionText(line, session)) return;
  if (session.find(kAcceptNow) != std::string_view::npos) return;
  out.counted = true;
  if (mode == kByIp) {
    // The client host name stands before the bracketed client address (the
    // search passes over the bracket of the stamp at the line's start).
    const std::size_t mark = session.find('[', 1);
    if (mark == std::string_view::npos) return;
    out.from.push_back(KeyBefore(session, mark, ','));
    return;
  }
  if (IsRefusal(session)) return;
  out.from.push_back(KeyBefore(session, session.size(), ']'));
}

// --- inlog -----------------------------------------------------------------

void InLine(CountMode mode, std::string_view line, LineCount& out) {
  out.counted = true;
  const std::size_t at = line.find("] ");
  if (at == std::string_view::npos) return;
  std::string_view rest = line.substr(at + 2);
  if (mode == kByIp) {
    out.from.emplace_back(rest.substr(0, rest.find(' ')));
    return;
  }
  if (mode == kByTime) {
    CountSlot(line, out);
    return;
  }
  std::vector<std::string> fields = SplitBlanks(rest);
  // client address, HELO name, then the sender and the recipients
  for (std::size_t i = 2; i < fields.size(); ++i) {
    (i == 2 ? out.from : out.to).push_back(std::move(fields[i]));
  }
}

// --- outlog, outlocallog, faillog ----------------------------------------

void SentLine(int type, CountMode mode, std::string_view line, LineCount& out) {
  if (mode == kByTime) {
    CountSlot(line, out);
    return;
  }
  out.counted = true;
  const std::size_t at = line.find("from ");
  if (at == std::string_view::npos) return;
  std::string_view rest = line.substr(at + 5);
  const std::size_t blank = rest.find(' ');
  if (blank == std::string_view::npos) return;
  out.from.emplace_back(rest.substr(0, blank));
  rest.remove_prefix(blank + 1);
  // The next field is the word "to"; the recipients follow it.
  const std::size_t after_to = rest.find(' ');
  if (after_to == std::string_view::npos) return;
  std::vector<std::string> recipients = SplitBlanks(rest.substr(after_to + 1));
  if (type == kFailLog) recipients.resize(1);
  for (std::string& r : recipients) out.to.push_back(std::move(r));
}

}  // namespace

bool TimeSlotOfLine(std::string_view line, std::string& key) {
  for (std::size_t at = line.find('['); at != std::string_view::npos; at = line.find('[', at + 1)) {
    std::string_view stamp = line.substr(at + 1);
    if (!IsStampAt(stamp) || stamp.size() < 21 || stamp[20] != ']') continue;
    key = std::string(stamp.substr(12, 2)) + " " + stamp[15] + "0";
    return true;
  }
  return false;
}

LineCount CountLogLine(int type, CountMode mode, std::string_view line) {
  if (line.size() > kLogLineLimit) line = line.substr(0, kLogLineLimit);
  LineCount out;
  switch (type) {
    case kPop3Log:
    case kImap4Log:
      LoginLine(type, mode, line, out);
      break;
    case kAcceptLog:
      AcceptLine(mode, line, out);
      break;
    case kInLog:
      InLine(mode, line, out);
      break;
    case kOutLog:
    case kOutLocalLog:
    case kFailLog:
      SentLine(type, mode, line, out);
      break;
    default:
      out.counted = true;
      break;
  }
  return out;
}

}  // namespace orvel::logreport
