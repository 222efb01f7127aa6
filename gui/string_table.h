// String tables of the windowed programs: one table per program, each entry
// a number with its English and Japanese text (UTF-8). Controllers and
// windows ask a Texts object, which knows the table and the language.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "gui/language.h"

namespace orvel::gui {

struct StringEntry {
  int id;
  std::string_view english;
  std::string_view japanese;
};

class Texts {
 public:
  Texts(std::span<const StringEntry> table, Language language) : table_(table), language_(language) {}

  [[nodiscard]] Language language() const { return language_; }

  // The text of a string number in the language; the English text where the
  // Japanese one is empty; empty for a number the table does not hold.
  std::string_view operator()(int id) const;

  // The text with each "%s" or "%d" replaced by the next argument in turn
  // ("%%" gives "%"); missing arguments leave the rest of the pattern as it
  // is.
  [[nodiscard]] std::string Format(int id, std::initializer_list<std::string_view> args) const;

 private:
  std::span<const StringEntry> table_;
  Language language_;
};

// Format's substitution on any pattern.
std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> args);

// The same table, checked: every number once. Returns the first number found
// twice, or 0 when there is none (for the tests of each program's table).
int DuplicateStringId(std::span<const StringEntry> table);

}  // namespace orvel::gui
