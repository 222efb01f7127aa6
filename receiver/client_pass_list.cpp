/*
 * Turns a rule file into its usable lines and tests a client address against them, with each test
 * reading the lines anew through ProgramRuleLines.
 */
#include "receiver/client_pass_list.h"

#include <filesystem>

#include "common/mailtext/match.h"
#include "platform/files/kept_file.h"

namespace orvel::receiver {

std::vector<std::string> ProgramRuleLines(std::string_view program_folder, std::string_view name) {
  std::vector<std::string> lines;
  if (!platform::ReadKeptTextLines(std::filesystem::path(std::string(program_folder)), name, lines))
    return {};
  std::vector<std::string> usable;
  for (std::string& line : lines) {
    // The cut at CR or LF comes before the length limit and the skip test, so a line holding
    // nothing but a line end counts as empty.
    const std::size_t end = line.find_first_of("\r\n");
    if (end != std::string::npos) line.resize(end);
    if (line.size() > kMaxRuleLine) line.resize(kMaxRuleLine);
    if (line.empty() || line[0] == ' ' || line[0] == '\'') continue;
    usable.push_back(std::move(line));
  }
  return usable;
}

int IsListedClient(std::string_view program_folder, std::string_view name, std::string_view address) {
  for (const std::string& pattern : ProgramRuleLines(program_folder, name)) {
    if (common::MatchAddressPattern(pattern, address) != 0) return 1;
  }
  return 0;
}

}  // namespace orvel::receiver
