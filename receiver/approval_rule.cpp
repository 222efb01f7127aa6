/*
 * Decides whether a message must wait for approval, and by whom. A key, given directly or as the
 * lines of a key file, is tested against the facts of the message; the evaluation carries the
 * approvers, whether the condition held and whether the mail is refused. HoldsMessage then
 * combines that evaluation with the rule type and the attachment facts. In a key file the order of
 * lines matters, since the first one that decides ends the search.
 */
#include "receiver/approval_rule.h"

#include "common/mailtext/match.h"
#include "common/mailtext/mime_header.h"
#include "kanji/kanji.h"
#include "platform/files/text_file.h"

namespace orvel::receiver {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kDecodedSubject = 1024;
constexpr std::size_t kMaxKeyFileLine = 2047;
constexpr std::size_t kMaxWordLine = 510;
// The five characters of "file=" and at least two of a name. A shorter key such as "file=a" is
// looked for in the subject instead.
constexpr std::size_t kMinFileKey = 7;
constexpr std::string_view kFileKey = "file=";

enum class Tested { kSender, kSubject, kFrom, kDate, kRecipients, kCopyRecipients };

struct KeyForm {
  std::string_view prefix;
  Tested tested;
  bool holds_on_match;
};

// The digit 0 inverts the test: "sub1=*x*" holds when the subject matches the pattern, "sub0=*x*"
// when it does not.
constexpr KeyForm kForms[] = {
    {"envf0=", Tested::kSender, false},       {"envf1=", Tested::kSender, true},
    {"sub0=", Tested::kSubject, false},       {"sub1=", Tested::kSubject, true},
    {"from0=", Tested::kFrom, false},         {"from1=", Tested::kFrom, true},
    {"date0=", Tested::kDate, false},         {"date1=", Tested::kDate, true},
    {"to0=", Tested::kRecipients, false},     {"to1=", Tested::kRecipients, true},
    {"cc0=", Tested::kCopyRecipients, false}, {"cc1=", Tested::kCopyRecipients, true},
};

bool AnyRecipientMatches(std::string_view pattern, const std::vector<std::string>& recipients,
                         std::size_t first) {
  // Copy recipients start at index 1, so with a single recipient the loop does not run: "cc1="
  // fails and "cc0=" holds for any pattern.
  for (std::size_t i = first; i < recipients.size(); ++i) {
    if (common::MatchWildcard(pattern, recipients[i]) != 0) return true;
  }
  return false;
}

bool Matches(const KeyForm& form, std::string_view pattern, const ApprovalFacts& facts) {
  switch (form.tested) {
    case Tested::kSender:
      return common::MatchWildcard(pattern, facts.sender) != 0;
    case Tested::kSubject:
      return common::MatchWildcard(pattern, facts.subject) != 0;
    case Tested::kFrom:
      return common::MatchWildcard(pattern, facts.from) != 0;
    case Tested::kDate:
      return common::MatchWildcard(pattern, facts.date) != 0;
    case Tested::kRecipients:
      return AnyRecipientMatches(pattern, facts.recipients, 0);
    case Tested::kCopyRecipients:
      return AnyRecipientMatches(pattern, facts.recipients, 1);
  }
  return false;
}

fs::path RuleFilePath(std::string_view name, const RuleFiles& files) {
  std::string text(name);
  // The size check keeps a lone quote from counting as both the opening and the closing one.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  const fs::path path(text);
  return path.is_absolute() ? path : files.program_folder / path;
}

std::string_view CutAtSeparator(std::string_view text, std::size_t* separator = nullptr) {
  const std::size_t at = text.find_first_of(",:");
  if (separator != nullptr) *separator = at;
  // Without a separator `at` is npos, and substr then gives the whole text.
  return text.substr(0, at);
}

// A black or white word file against the subject: the 1-based number of
// the first line whose pattern matches, or 0.
unsigned long MatchingWordLine(const fs::path& file, std::string_view subject) {
  std::vector<std::string> lines;
  if (!platform::ReadTextLines(file, lines)) return 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view pattern = lines[i];
    if (pattern.size() > kMaxWordLine) pattern = pattern.substr(0, kMaxWordLine);
    // Empty lines are skipped but still counted, so the number returned is the line's place in the
    // file: an empty line followed by a matching one gives 2.
    if (pattern.empty()) continue;
    if (common::MatchEscapedWildcard(pattern, subject) != 0) return i + 1;
  }
  return 0;
}

RuleEvaluation EvaluateKeyFile(const fs::path& file, std::string approvers, const ApprovalFacts& facts,
                               const RuleFiles& files) {
  RuleEvaluation out;
  out.approvers = std::move(approvers);
  std::vector<std::string> lines;
  // An unreadable key file leaves the given approvers in place and the other results at their
  // defaults.
  if (!platform::ReadTextLines(file, lines)) return out;
  for (std::string& line : lines) {
    if (line.size() > kMaxKeyFileLine) line.resize(kMaxKeyFileLine);
    if (line.empty()) continue;
    if (files.revers && (line.starts_with("black=") || line.starts_with("white="))) {
      const bool black = line[0] == 'b';
      const fs::path words = RuleFilePath(CutAtSeparator(std::string_view(line).substr(6)), files);
      if (const unsigned long number = MatchingWordLine(words, facts.subject); number != 0) {
        // Without approvers HoldsMessage returns false, so a white word lets the message pass
        // unheld. A black word also refuses it, with the matching line's number in the reply.
        out.approvers.clear();
        if (black) {
          out.refused = true;
          out.reply = "552 5.7.1 Requested mail action aborted: approval filter. Blacklist line (" +
                      std::to_string(number) + ")\r\n";
        }
        return out;
      }
    }
    std::size_t separator = std::string_view::npos;
    const std::string_view key = CutAtSeparator(line, &separator);
    // A key file names no further key files: such a line is a subject text.
    const bool holds =
        key.starts_with(kFileKey) ? facts.subject.find(key) != std::string::npos : KeyHolds(key, facts);
    if (holds) {
      // "sub1=*x*:a,b" replaces the approvers by "a,b", while a line without a separator keeps
      // those passed in. A line starting with a separator has an empty key, which holds for every
      // message, so it can serve as the last, general case.
      if (separator != std::string_view::npos) out.approvers = line.substr(separator + 1);
      out.condition = true;
      return out;
    }
  }
  return out;
}

}  // namespace

std::string SubjectForMatching(std::string_view subject_line) {
  std::string decoded;
  std::string prefix;
  common::DecodeMimeHeader(decoded, kDecodedSubject, subject_line, prefix);
  // Converted in a copy, so that the decoded text is still there to return when the conversion
  // fails or its result reaches 1024 bytes.
  std::string converted = decoded;
  std::string message;
  if (!decoded.empty() && kanji::CodeConvertString("-s", converted, message) &&
      converted.size() < kDecodedSubject) {
    return converted;
  }
  return decoded;
}

bool KeyHolds(std::string_view key, const ApprovalFacts& facts) {
  if (key.empty()) return true;
  for (const KeyForm& form : kForms) {
    if (key.size() >= form.prefix.size() && key.starts_with(form.prefix)) {
      return Matches(form, key.substr(form.prefix.size()), facts) == form.holds_on_match;
    }
  }
  // A key without a known prefix is plain text, not a pattern: it holds when the subject contains
  // it exactly, case included.
  return facts.subject.find(key) != std::string::npos;
}

RuleEvaluation EvaluateApprovalKey(std::string_view key, std::string approvers, const ApprovalFacts& facts,
                                   const RuleFiles& files) {
  if (key.size() >= kMinFileKey && key.starts_with(kFileKey)) {
    return EvaluateKeyFile(RuleFilePath(key.substr(kFileKey.size()), files), std::move(approvers), facts,
                           files);
  }
  RuleEvaluation out;
  out.approvers = std::move(approvers);
  out.condition = KeyHolds(key, facts);
  return out;
}

bool HoldsMessage(int type, const RuleEvaluation& evaluation, bool attachment, bool read_receipt) {
  // Comes before the type checks, so a refused message or one with nobody to approve it is not
  // held even under type 3 with an attachment.
  if (evaluation.approvers.empty() || evaluation.refused) return false;
  const bool attached = attachment && !read_receipt;
  // Type 1 needs the condition, type 2 the condition and an attachment, type 3 either of them;
  // other types hold nothing. An attachment on a read receipt does not count, so type 3 without
  // the condition lets such a receipt through.
  if ((type == 1 || type == 3) && evaluation.condition) return true;
  if (type == 2 && evaluation.condition && attached) return true;
  return type == 3 && attached;
}

}  // namespace orvel::receiver
