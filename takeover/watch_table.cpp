/*
 * Turns the text of a table file into lines and a watch line into its fields. GetOption cuts the
 * line into options, takes each value by position and stores it by its letter, over the defaults
 * of WatchLine. Nothing is validated here, so callers must check the address themselves.
 */
#include "takeover/watch_table.h"

#include <cstdlib>

#include "platform/files/text_file.h"
#include "platform/text/ascii_case.h"

namespace orvel::takeover {

namespace {

// The options of a line: split before every blank that precedes "-".
std::vector<std::string_view> SplitOptions(std::string_view line) {
  std::vector<std::string_view> options;
  std::size_t start = 0;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    if (line[i] == ' ' && line[i + 1] == '-') {
      options.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  }
  options.push_back(line.substr(start));
  return options;
}

std::string FieldValue(std::string_view option) {
  // The first three characters are dropped unseen, so "-i" and "-i=" both give an empty value.
  std::string_view value = option.size() > 3 ? option.substr(3) : std::string_view{};
  // Blanks before the next option belong to no value.
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (value.size() > kFieldLimit) value = value.substr(0, kFieldLimit);
  return std::string(value);
}

}  // namespace

std::string WatchLine::PartnerName() const { return partner.size() > 2 ? partner.substr(2) : ""; }

WatchLine GetOption(std::string_view line, std::vector<std::string>* trace) {
  WatchLine fields;
  for (std::string_view option : SplitOptions(line)) {
    // Text before the first option and a lone "-" are passed over.
    if (option.size() < 2 || option[0] != '-') continue;
    std::string value = FieldValue(option);
    // A repeated option overwrites the earlier one, and an empty value replaces the default.
    switch (platform::AsciiLower(option[1])) {
      case 'c':
        fields.partner = value;
        break;
      case 'i':
        fields.address = value;
        break;
      case 'f':
        fields.connection = value;
        break;
      case 'm':
        fields.mask = value;
        break;
      case 't':
        fields.number = std::strtol(value.c_str(), nullptr, 10);
        break;
      default:
        // Continues the loop over the options, so an unknown letter leaves no trace line.
        continue;
    }
    if (trace != nullptr) trace->push_back("GetOption: " + std::string(option) + " = [" + value + "]");
  }
  if (trace != nullptr) trace->push_back("GetOption() end.");
  return fields;
}

bool ReadTableLines(const std::filesystem::path& path, std::vector<std::string>& lines, std::size_t limit) {
  if (!platform::ReadTextLines(path, lines)) return false;
  for (std::string& line : lines) {
    if (line.size() > limit) line.resize(limit);
  }
  return true;
}

}  // namespace orvel::takeover
