/*
 * Reads a published list of component versions, compares versions, and lays the outcome out as a
 * text table. The list and the table order their components differently; ParseVersionList converts
 * to table order, which the labels and the rows given to ComponentListText must share.
 */
#include "control/version_list.h"

#include <algorithm>
#include <cstdlib>

#include "platform/files/text_file.h"
#include "platform/text/ascii_case.h"

namespace orvel::control {
namespace {

constexpr const char* kRowLabels[kComponents] = {"   ORVLRS      ", "   ORVLDS      ",  "   ORVLPOP3S   ",
                                                 "   ORVLIMAP4S  ", "   ORVL Control ", "   ORVL Manager "};

// The leading decimal number of a text (0 without digits).
double Number(std::string_view text) {
  const std::string copy(text);
  return std::strtod(copy.c_str(), nullptr);
}

}  // namespace

// Expects twelve blank-separated words, a name and a version for each component. Fewer words give
// no result; text after the twelfth is ignored.
std::optional<std::array<std::string, kComponents>> ParseVersionList(std::string_view text) {
  constexpr std::string_view kListOrder[kComponents] = {"RS", "DS", "POP3S", "IMAP4S", "MANAGER", "CONTROL"};
  std::array<std::string, kComponents * 2> words;
  std::size_t count = 0;
  std::size_t pos = 0;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (count < words.size()) {
    while (pos < text.size() && blank(text[pos])) ++pos;
    if (pos >= text.size()) return std::nullopt;
    std::size_t end = pos;
    while (end < text.size() && !blank(text[end])) ++end;
    // Even positions hold names of up to 8 characters, odd ones versions of up to 10. A longer
    // word rejects the whole list.
    const std::size_t limit = count % 2 == 0 ? 8 : 10;
    if (end - pos > limit) return std::nullopt;
    words[count++] = std::string(text.substr(pos, end - pos));
    pos = end;
  }
  std::array<std::string, kComponents> in_list;
  for (std::size_t i = 0; i < kComponents; ++i) {
    // Names must match exactly, in case and in order.
    if (words[i * 2] != kListOrder[i]) return std::nullopt;
    in_list[i] = words[i * 2 + 1];
  }
  // Row order puts CONTROL before MANAGER.
  return std::array<std::string, kComponents>{in_list[0], in_list[1], in_list[2],
                                              in_list[3], in_list[5], in_list[4]};
}

// "NG" means the latest number is greater: local "2.4" against "2.5" gives "NG", equal numbers
// give "OK". An empty text counts as 0.
std::string VersionMark(std::string_view local, std::string_view latest) {
  return Number(latest) > Number(local) ? "NG" : "OK";
}

std::string ComponentListText(std::string_view heading, const std::array<ComponentRow, kComponents>& rows) {
  const std::string rule(41, '-');
  std::string text = std::string(heading) + "\n" + rule + "\n";
  for (std::size_t i = 0; i < kComponents; ++i) {
    // Row 3, ORVLIMAP4S, has two spaces before its mark, the others three.
    text += kRowLabels[i] + rows[i].version + (i == 3 ? "  " : "   ") + rows[i].mark + "\n";
  }
  return text + rule + "\n";
}

}  // namespace orvel::control
