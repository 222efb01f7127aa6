// Feeds arbitrary downloaded text to the control panel's readers of it: the
// version list, the version marks of program files, and the check that
// decides whether a filter list may replace its file. Properties: a list
// taken holds six versions within their field; a version text found starts
// with "4.", is printable ASCII and at most 127 characters; a filter list taken never holds
// a control character.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "control/filter_page.h"
#include "control/version_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto list = orvel::control::ParseVersionList(text)) {
    for (const std::string& version : *list) {
      if (version.empty() || version.size() > 10) __builtin_trap();
    }
  }
  for (const std::string_view mark : {std::string_view("(4."), std::string_view("v4."),
                                      std::string_view("\0"
                                                       "4.",
                                                       3)}) {
    const std::string version = orvel::control::FindVersionText(text, mark);
    if (!version.empty() &&
        (!version.starts_with("4.") || version.size() > orvel::control::kMaxVersionText)) {
      __builtin_trap();
    }
    for (const unsigned char c : version) {
      if (c < 0x21 || c > 0x7e) __builtin_trap();
    }
  }
  for (const std::string_view mark : {std::string_view("Virus:"), std::string_view("VG:")}) {
    if (orvel::control::IsFilterListText(text, mark)) {
      for (const unsigned char c : text) {
        if (c == 0 || c == 0x7f || (c < 0x20 && c != '\t' && c != '\r' && c != '\n')) __builtin_trap();
      }
    }
  }
  return 0;
}
