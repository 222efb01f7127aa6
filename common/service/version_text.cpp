#include "common/service/version_text.h"

#include <algorithm>

#include "platform/files/text_file.h"
#include "platform/text/ascii_case.h"

namespace orvel::common {
namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::string FindVersionText(std::string_view bytes, std::string_view mark) {
  for (std::size_t at = bytes.find(mark); at != std::string_view::npos; at = bytes.find(mark, at + 1)) {
    const std::size_t after = at + mark.size();
    if (after >= bytes.size() || !IsHex(bytes[after])) continue;
    // At least four non-NUL bytes from the mark's second byte on.
    const std::string_view rest = bytes.substr(at + 1);
    const std::size_t nul = rest.find('\0');
    const std::size_t length = nul == std::string_view::npos ? rest.size() : nul;
    if (length < 4) continue;
    std::string text(rest.substr(0, std::min(length, kMaxVersionText)));
    // The text is shown: it also ends at the first byte that is no
    // printable ASCII (program files hold binary data after a mark).
    const auto end = std::find_if(text.begin(), text.end(), [](unsigned char c) {
      return c == ')' || c == ' ' || c < 0x21 || c > 0x7e;
    });
    // A mark that opens a parenthesis stands before a version label such
    // as "(4.49)": machine code that happens to hold the mark's bytes is
    // passed over, as it does not close the parenthesis.
    if (mark.starts_with('(') && (end == text.end() || *end != ')')) continue;
    text.erase(end, text.end());
    return text;
  }
  return {};
}

std::string ReadVersionText(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  std::string mark = "(4.";
  if (platform::StartsWithNoCase(name, "readme")) mark = "v4.";
  if (platform::StartsWithNoCase(name, "manager") || platform::StartsWithNoCase(name, "orvlcontrol")) {
    mark = std::string(
        "\0"
        "4.",
        3);
  }
  std::string bytes;
  if (!platform::ReadFile(file, bytes)) return {};
  return FindVersionText(bytes, mark);
}

}  // namespace orvel::common
