/*
 * Walks the list from the top and lets the first entry that fits the extension decide, so the
 * order of the lines matters: with "~.txt" above "*", ".txt" gives 0 and any other non-empty
 * extension gives 1.
 */
#include "receiver/extension_list.h"

#include <string>
#include <vector>

#include "platform/files/text_file.h"
#include "platform/text/ascii_case.h"

namespace orvel::receiver {

using platform::EqualNoCase;

namespace {

constexpr std::size_t kMaxLine = 79;

}  // namespace

int CheckExtensionList(const std::filesystem::path& list, std::string_view extension, int& final) {
  if (list.empty()) {
    final = 1;
    return 1;
  }
  final = 0;
  std::vector<std::string> lines;
  // A list that can't be read gives the same result as one without a fitting entry: 0, not final.
  if (extension.empty() || !platform::ReadTextLines(list, lines)) return 0;
  for (std::string& line : lines) {
    if (line.size() > kMaxLine) line.resize(kMaxLine);
    if (line.empty() || line[0] == '\r' || line[0] == ' ' || line[0] == '\'') continue;
    // Trailing blanks are no part of an extension.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    const bool negated = line[0] == '~';
    const std::string_view entry = std::string_view(line).substr(negated ? 1 : 0);
    if (!entry.empty() && entry[0] == '*') {
      final = 0;
      return negated ? 0 : 1;
    }
    // Without a leading dot an extension can be taken only by a "*" entry.
    if (extension[0] == '.' && EqualNoCase(entry, extension)) {
      final = 1;
      return negated ? 0 : 1;
    }
  }
  return 0;
}

}  // namespace orvel::receiver
