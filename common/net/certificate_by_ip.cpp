/*
 * Chooses the certificate, key and TLS digit for a local address from the first matching line of
 * the rule file; both names are cleared first, so a miss leaves them empty.
 */
#include "common/net/certificate_by_ip.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "common/mailtext/match.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/kept_file.h"
#include "platform/files/text_file.h"

namespace orvel::common {

namespace {

// Leading double quotes skipped, the text cut at the next one.
std::string Unquote(std::string_view field) {
  while (field.starts_with('"')) field.remove_prefix(1);
  // Without a further quote find gives npos, and the whole rest is kept.
  return std::string(field.substr(0, field.find('"')));
}

}  // namespace

int GetCertificateByIP(std::string_view local_address, CertificateColumn column,
                       std::string& certificate_file, std::string& key_file,
                       std::string_view program_folder) {
  certificate_file.clear();
  key_file.clear();
  std::vector<std::string> lines;
  if (!platform::ReadKeptTextLines(std::filesystem::path(std::string(program_folder)), kSslByIpFile, lines)) {
    return 0;
  }
  for (std::string& line : lines) {
    line.resize(std::min(line.size(), line.find_first_of("\r\n")));
    const std::size_t comma = line.find(',');
    if (MatchAddressPattern(std::string_view(line).substr(0, comma), local_address) == 0) continue;
    if (comma == std::string::npos) return 0;

    // With the first comma at index 8, POP3 (column 1) has its digit at 8 + 1 + 2 = 11, and the
    // files begin at 8 + 7 = 15.
    const std::size_t digit_at = comma + 1 + 2 * static_cast<std::size_t>(column);
    const int digit = digit_at < line.size() ? std::atoi(line.c_str() + digit_at) : 0;
    const std::size_t files_at = comma + 7;
    // A line that ends before this place leaves both names empty; otherwise they are filled in
    // even when the digit is 0.
    if (files_at <= line.size()) {
      const std::string_view files = std::string_view(line).substr(files_at);
      const std::size_t next = files.find(',');
      certificate_file = Unquote(files.substr(0, next));
      if (next != std::string_view::npos) key_file = Unquote(files.substr(next + 1));
    }
    return digit;
  }
  return 0;
}

}  // namespace orvel::common
