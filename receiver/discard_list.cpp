#include "receiver/discard_list.h"

#include <string>
#include <vector>

#include "platform/files/text_file.h"

namespace orvel::receiver {

namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

int IsDiscardMail(const std::filesystem::path& file, bool enabled,
                  std::string_view client_address, std::string_view sender) {
  if (!enabled) return 0;
  std::vector<std::string> lines;
  if (!platform::ReadTextLines(file, lines)) return 0;
  for (std::string& line : lines) {
    if (line.size() > 254) line.resize(254);
    if (line.find('@') == std::string::npos) {
      if (line == client_address) return 1;
    } else if (EqualNoCase(line, sender)) {
      return 1;
    }
  }
  return 0;
}

}  // namespace orvel::receiver
