// Rows of the golden tables in tests/common/golden/, written by
// make_golden.py from Python's codecs: tab-separated fields, byte strings
// in hex ("-" for the empty string), "#" lines are comments.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orvel::testing {

inline std::filesystem::path GoldenFile(const std::string& name) {
  return std::filesystem::path(__FILE__).parent_path() / "golden" / name;
}

inline std::vector<std::vector<std::string>> ReadGolden(const std::string& name) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(GoldenFile(name));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, '\t')) fields.push_back(field == "-" ? "" : field);
    rows.push_back(fields);
  }
  return rows;
}

inline std::string FromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string ToHex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// The zeb.ctl that the writer makes for case `name` of
// mailbox_control.ref (its "| " lines, each ended with CR LF); empty when
// the case is missing or its record is refused.
inline std::string GoldenControlFile(const std::string& name) {
  std::ifstream in(GoldenFile("mailbox_control.ref"));
  std::string line;
  std::string out;
  bool in_case = false;
  while (std::getline(in, line)) {
    if (line.rfind("== ", 0) == 0) {
      in_case = line.substr(3) == name;
      continue;
    }
    if (in_case && line.rfind("| ", 0) == 0) out += line.substr(2) + "\r\n";
  }
  return out;
}

}  // namespace orvel::testing
