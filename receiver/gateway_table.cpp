#include "receiver/gateway_table.h"

#include <cstdlib>
#include <ctime>
#include <vector>

#include "platform/files/text_file.h"
#include "platform/text/ascii_case.h"

namespace orvel::receiver {

using platform::EqualNoCase;

namespace {

constexpr std::size_t kMaxLine = 1023;

}  // namespace

int GatewayKeyMatches(std::string_view key, std::string_view domain, std::string_view address) {
  const std::string_view text = key.find('@') != std::string_view::npos ? address : domain;
  const std::size_t star = key.find('*');
  if (star == std::string_view::npos) return EqualNoCase(key, text) ? 1 : 0;
  const std::string_view before = key.substr(0, star);
  const std::string_view after = key.substr(star + 1);
  if (text.size() < before.size() + after.size()) return 0;
  return EqualNoCase(text.substr(0, before.size()), before) &&
                 EqualNoCase(text.substr(text.size() - after.size()), after)
             ? 1
             : 0;
}

int ReadGatewayTable(const std::filesystem::path& file, std::string_view domain,
                     std::string_view address, std::string& host, int& port, bool& tls,
                     int second) {
  host.clear();
  tls = false;
  std::vector<std::string> lines;
  if (platform::ReadTextLines(file, lines)) {
    for (std::string& line : lines) {
      if (line.size() > kMaxLine) line.resize(kMaxLine);
      if (line.empty() || line[0] == ' ' || line[0] == '\'') continue;
      const std::size_t comma = line.find(',');
      const std::string_view key =
          std::string_view(line).substr(0, comma == std::string::npos ? line.size() : comma);
      if (GatewayKeyMatches(key, domain, address) == 0) continue;
      std::vector<std::string_view> gateways;
      if (comma != std::string::npos) {
        std::string_view rest = std::string_view(line).substr(comma + 1);
        while (!rest.empty() && gateways.size() < 3) {
          const std::size_t tab = rest.find('\t');
          const std::string_view entry = rest.substr(0, tab);
          if (!entry.empty()) gateways.push_back(entry);
          if (tab == std::string_view::npos) break;
          rest.remove_prefix(tab + 1);
        }
      }
      if (gateways.empty()) break;
      const std::string_view chosen =
          gateways[static_cast<std::size_t>(second / 10) % gateways.size()];
      const std::size_t sep = chosen.find_first_of(",:");
      host.assign(chosen.substr(0, sep));
      if (sep != std::string_view::npos) {
        const std::string tail(chosen.substr(sep + 1));
        const int number = std::atoi(tail.c_str());
        if (number > 0) port = number;
        tls = tail.find('*') != std::string::npos;
      }
      return 1;
    }
  }
  host.clear();
  port = 25;
  tls = false;
  return 0;
}

int CurrentSecond() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  return utc.tm_sec;
}

}  // namespace orvel::receiver
