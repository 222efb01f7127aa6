/*
 * Adds the configured copy recipients to a message's envelope file. AddCarbonCopies first checks
 * the client address against the disable file, then lets CarbonCopyRecipients turn each entry into
 * recipients for this sender and appends them.
 */
#include "receiver/carbon_copy.h"

#include "common/mailtext/match.h"
#include "common/spool/spool_envelope.h"
#include "platform/files/kept_file.h"
#include "platform/files/text_file.h"
#include "platform/text/ascii_case.h"

namespace orvel::receiver {

using platform::LowerCopy;

// An entry is "pattern[,option]|copy", or a bare address that is always copied. With
// "taro*,2|boss" and the sender "hanako" the pattern fails, option 2 inverts that, and both hanako
// and boss are added.
std::vector<std::string> CarbonCopyRecipients(std::string_view entry, std::string_view sender) {
  const std::size_t bar = entry.find('|');
  if (bar == std::string_view::npos) {
    if (entry.empty()) return {};
    return {std::string(entry)};
  }
  std::string_view pattern = entry.substr(0, bar);
  const std::string_view copy = entry.substr(bar + 1);
  std::string_view option;
  // The last comma counts, so a pattern that contains commas itself needs an option after it.
  const std::size_t comma = pattern.rfind(',');
  if (comma != std::string_view::npos) {
    option = pattern.substr(comma + 1);
    pattern = pattern.substr(0, comma);
  }
  // An empty sender matches only the pattern "*" itself.
  const bool matches =
      sender.empty() ? pattern == "*" : common::MatchWildcard(LowerCopy(pattern), LowerCopy(sender)) != 0;
  const bool inverted = option == "0" || option == "2";
  if (matches == inverted) return {};
  std::vector<std::string> out;
  if ((option == "2" || option == "3") && !sender.empty()) out.emplace_back(sender);
  if (!copy.empty()) out.emplace_back(copy);
  return out;
}

int IsCcDisabledAddress(const std::filesystem::path& file, std::string_view client_address) {
  std::vector<std::string> lines;
  // A file that cannot be read disables nobody.
  if (!platform::ReadKeptTextLines(file, lines)) return 0;
  for (const std::string& whole : lines) {
    // A long line is read as pieces of 127 characters, each a line of its own.
    for (std::size_t pos = 0; pos < whole.size(); pos += 127) {
      // pos is below the size, so no piece is empty and line[0] exists. 300 characters give pieces
      // of 127, 127 and 46.
      const std::string line = whole.substr(pos, 127);
      if (line[0] == ' ' || line[0] == '\'') continue;
      if (common::MatchAddressPattern(line, client_address) != 0) return 1;
    }
  }
  return 0;
}

void AddCarbonCopies(const std::filesystem::path& rcp_file, const std::vector<std::string>& mail_in_copy,
                     std::string_view sender, std::string_view client_address,
                     const std::filesystem::path& cc_disable_file) {
  if (mail_in_copy.empty()) return;
  const bool disabled = IsCcDisabledAddress(cc_disable_file, client_address) != 0;
  if (disabled) return;
  for (const std::string& entry : mail_in_copy) {
    const std::vector<std::string> copies = CarbonCopyRecipients(entry, sender);
    if (!copies.empty()) common::AppendRcpRecipients(rcp_file, copies);
  }
}

}  // namespace orvel::receiver
