/*
 * Compares the client address and the sender with the lines of the discard list until one matches.
 */
#include "receiver/discard_list.h"

#include <string>
#include <vector>

#include "platform/files/kept_file.h"
#include "platform/files/text_file.h"
#include "platform/text/ascii_case.h"

namespace orvel::receiver {

using platform::EqualNoCase;

int IsDiscardMail(const std::filesystem::path& file, bool enabled, std::string_view client_address,
                  std::string_view sender) {
  if (!enabled) return 0;
  std::vector<std::string> lines;
  if (!platform::ReadKeptTextLines(file, lines)) return 0;
  for (std::string& line : lines) {
    // Cut before the "@" test, so a line whose first "@" lies beyond 254 characters is compared as
    // a client address.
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
