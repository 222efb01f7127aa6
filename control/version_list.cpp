#include "control/version_list.h"

#include <algorithm>
#include <cstdlib>

#include "platform/files/text_file.h"
#include "platform/text/ascii_case.h"

namespace orvel::control {
namespace {

constexpr const char* kRowLabels[kComponents] = {
    "   ORVLRS      ", "   ORVLDS      ", "   ORVLPOP3S   ",
    "   ORVLIMAP4S  ", "   ORVL Control ", "   ORVL Manager "};

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The leading decimal number of a text (0 without digits).
double Number(std::string_view text) {
  const std::string copy(text);
  return std::strtod(copy.c_str(), nullptr);
}

}  // namespace

std::string FindVersionText(std::string_view bytes, std::string_view mark) {
  for (std::size_t at = bytes.find(mark); at != std::string_view::npos;
       at = bytes.find(mark, at + 1)) {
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
    text.erase(end, text.end());
    return text;
  }
  return {};
}

std::string ReadVersionText(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  std::string mark = "(4.";
  if (platform::StartsWithNoCase(name, "readme")) mark = "v4.";
  if (platform::StartsWithNoCase(name, "manager")) mark = std::string("\0" "4.", 3);
  std::string bytes;
  if (!platform::ReadFile(file, bytes)) return {};
  return FindVersionText(bytes, mark);
}

std::optional<std::array<std::string, kComponents>> ParseVersionList(std::string_view text) {
  constexpr std::string_view kListOrder[kComponents] = {"RS",      "DS",     "POP3S",
                                                        "IMAP4S", "MANAGER", "CONTROL"};
  std::array<std::string, kComponents * 2> words;
  std::size_t count = 0;
  std::size_t pos = 0;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (count < words.size()) {
    while (pos < text.size() && blank(text[pos])) ++pos;
    if (pos >= text.size()) return std::nullopt;
    std::size_t end = pos;
    while (end < text.size() && !blank(text[end])) ++end;
    const std::size_t limit = count % 2 == 0 ? 8 : 10;
    if (end - pos > limit) return std::nullopt;
    words[count++] = std::string(text.substr(pos, end - pos));
    pos = end;
  }
  std::array<std::string, kComponents> in_list;
  for (std::size_t i = 0; i < kComponents; ++i) {
    if (words[i * 2] != kListOrder[i]) return std::nullopt;
    in_list[i] = words[i * 2 + 1];
  }
  // Row order puts CONTROL before MANAGER.
  return std::array<std::string, kComponents>{in_list[0], in_list[1], in_list[2],
                                              in_list[3], in_list[5], in_list[4]};
}

std::string VersionMark(std::string_view local, std::string_view latest) {
  return Number(latest) > Number(local) ? "NG" : "OK";
}

std::string ComponentListText(std::string_view heading,
                              const std::array<ComponentRow, kComponents>& rows) {
  const std::string rule(41, '-');
  std::string text = std::string(heading) + "\n" + rule + "\n";
  for (std::size_t i = 0; i < kComponents; ++i) {
    text += kRowLabels[i] + rows[i].version + (i == 3 ? "  " : "   ") + rows[i].mark + "\n";
  }
  return text + rule + "\n";
}

}  // namespace orvel::control
