/*
 * Turns approver lists into the identifiers of held messages and back, and reads commands out of
 * mail subjects. EncodeApproverList and ApprovalIdentifier build the name under which a message is
 * held; ParseApprovalIdentifier takes such a name apart, and HeldFilesOf makes paths of it.
 * HeldFilesOf checks nothing itself, so text from a mail has to pass ParseApprovalIdentifier
 * first, with the same separator that built the name.
 */
#include "receiver/approval_identifier.h"

#include "common/mailtext/base64.h"
#include "common/spool/spool_names.h"
#include "platform/files/folder_lookup.h"
#include "platform/text/ascii_case.h"

namespace orvel::receiver {

using platform::EqualNoCase;
using platform::LowerCopy;
using platform::StartsWithNoCase;

namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::size_t kMaxDecodedList = 1024;
// Asks for B and ten characters of any kind, not ten digits, so a listed name may still fail
// ParseApprovalIdentifier. A claimed message ends in .MS# and does not match.
constexpr std::string_view kHeldPattern = "B??????????*.MSG";

bool IsFileNameBase64(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::vector<std::string> SplitAddressList(std::string_view list) {
  std::vector<std::string> out;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    std::string_view entry = list.substr(0, comma);
    // The list moves past the comma before the entry is looked at, so skipping a blank entry
    // cannot loop forever: " a@x , ,b@y" gives "a@x" and "b@y".
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    const std::size_t first = entry.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) continue;
    entry = entry.substr(first, entry.find_last_not_of(kBlanks) - first + 1);
    out.emplace_back(entry);
  }
  return out;
}

std::string JoinAddressList(const std::vector<std::string>& addresses) {
  std::string out;
  for (const std::string& a : addresses) {
    if (!out.empty()) out += ',';
    out += a;
  }
  return out;
}

bool ListHoldsAddress(std::string_view list, std::string_view address) {
  if (address.empty()) return false;
  for (const std::string& entry : SplitAddressList(list)) {
    if (EqualNoCase(entry, address)) return true;
  }
  return false;
}

std::string EncodeApproverList(std::string_view list) {
  std::string padded(list);
  // Adds one to six blanks, never none: 13 bytes become 18, and 6 become 12, which encode to 24
  // and 16 characters. DecodeApproverList takes the first blank for the end, so a list with a
  // blank inside would come back cut short.
  padded.append(6 - padded.size() % 6, ' ');
  return common::Base64FileNameEncode(padded);
}

std::string DecodeApproverList(std::string_view encoded) {
  std::string decoded;
  common::Base64FileNameDecode(encoded, decoded, kMaxDecodedList);
  return LowerCopy(std::string_view(decoded).substr(0, decoded.find(' ')));
}

char IdentifierSeparator(std::string_view mid_setting) {
  if (mid_setting.empty()) return '@';
  const char c = mid_setting[0];
  // "-" and "_" are refused because the encoded list uses them: "#1" gives "#", "-1" gives "@".
  const bool usable = c > ' ' && c < 0x7F && !IsFileNameBase64(c) &&
                      std::string_view("/\\*?.\"<>|:").find(c) == std::string_view::npos;
  return usable ? c : '@';
}

std::string ApprovalIdentifier(std::uint32_t number, char separator, std::string_view encoded) {
  return common::MessageName(number) + separator + std::string(encoded);
}

bool ParseApprovalIdentifier(std::string_view text, char separator, ParsedIdentifier& out) {
  if (text.size() < 12 || text[0] != 'B' || text[11] != separator) return false;
  std::uint32_t number = 0;
  for (std::size_t i = 1; i <= 10; ++i) {
    if (!IsDigit(text[i])) return false;
    // Ten digits can exceed 32 bits, so the sum is made in 64: 4294967295 passes, 4294967296 is
    // refused.
    const std::uint64_t next = std::uint64_t{number} * 10 + static_cast<unsigned>(text[i] - '0');
    if (next > 0xFFFFFFFFu) return false;
    number = static_cast<std::uint32_t>(next);
  }
  const std::string_view encoded = text.substr(12);
  if (encoded.empty() || encoded.size() % 8 != 0 || encoded.size() > kMaxEncodedList) return false;
  for (char c : encoded) {
    if (!IsFileNameBase64(c)) return false;
  }
  // Set only after the checks have passed; a refused text leaves out untouched.
  out.number = number;
  out.encoded = std::string(encoded);
  out.approvers = DecodeApproverList(encoded);
  return true;
}

HeldFiles HeldFilesOf(const std::filesystem::path& approval_folder, std::string_view identifier) {
  const std::string base = (approval_folder / std::string(identifier)).string();
  HeldFiles files;
  files.message = common::SpoolFileName(base, common::kMessageExtension);
  files.envelope = common::SpoolFileName(base, common::kEnvelopeExtension);
  files.copy = base + ".MS$";
  files.claimed = base + ".MS#";
  return files;
}

std::vector<std::string> ListHeldIdentifiers(const std::filesystem::path& approval_folder) {
  std::vector<std::string> out;
  for (const std::string& name :
       platform::ListMatching(approval_folder, kHeldPattern, platform::EntryKind::kFiles)) {
    out.push_back(common::SpoolBaseName(name));
  }
  return out;
}

ParsedCommand ParseApprovalCommand(std::string_view subject, bool log_commands) {
  subject = subject.substr(0, subject.find_first_of("\r\n"));
  struct Word {
    std::string_view prefix;
    bool any_case;
    bool log_only;
    ApprovalCommand command;
  };
  // No word is the start of another ("approval_" and "approvalgetlog_" part at the ninth
  // character), so at most one can match whatever the order.
  static constexpr Word kWords[] = {
      {"approval_", true, false, ApprovalCommand::kApproval},
      {"reject_", true, false, ApprovalCommand::kReject},
      {"waitlist_", false, false, ApprovalCommand::kWaitList},
      {"approvalgetlog_", true, true, ApprovalCommand::kGetLog},
      {"approvaldellog_", true, true, ApprovalCommand::kDelLog},
      {"setproxyuser_", false, false, ApprovalCommand::kSetProxy},
      {"getproxyuser_", false, false, ApprovalCommand::kGetProxy},
      {"waitmail_", false, false, ApprovalCommand::kWaitMail},
  };
  ParsedCommand out;
  for (const Word& w : kWords) {
    if (w.log_only && !log_commands) continue;
    const bool match = w.any_case ? StartsWithNoCase(subject, w.prefix) : subject.starts_with(w.prefix);
    if (!match) continue;
    std::string_view argument = subject.substr(w.prefix.size());
    // Blanks are cut only at the end; one right after the word stays, and ParseApprovalIdentifier
    // then refuses the argument because it does not begin with B.
    while (!argument.empty() && (argument.back() == ' ' || argument.back() == '\t')) {
      argument.remove_suffix(1);
    }
    out.command = w.command;
    out.argument = std::string(argument);
    return out;
  }
  return out;
}

bool IsLogDate(std::string_view text) {
  // Tests digits, not the calendar: 999999 passes, but no wildcard or path character does.
  if (text.size() != 6) return false;
  for (char c : text) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

}  // namespace orvel::receiver
