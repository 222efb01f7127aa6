// HEADER.FIELDS and HEADER.FIELDS.NOT: the lines of a header that belong
// to the named fields (or to every other field), continuation lines with
// their field, and always the empty line that ends the header. A field
// name matches the text before the line's colon as a whole, without
// regard to case. Header text comes in pieces of any size.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvel::imap4 {

class HeaderFieldFilter {
 public:
  // `others`: take every field but the named ones.
  HeaderFieldFilter(const std::vector<std::string>& names, bool others);

  // Appends what `header` adds to the selection to `out`.
  void Feed(std::string_view header, std::string& out);
  // A last line without a line end.
  void Finish(std::string& out);

 private:
  void Decide(bool take, std::string& out);
  [[nodiscard]] bool Named(std::string_view name) const;

  const std::vector<std::string>& names_;
  bool others_;
  std::string head_;  // the current line until its field is known
  bool decided_ = false;
  bool take_ = false;        // the current line is taken
  bool last_field_ = false;  // the field before was taken (for continuations)
};

}  // namespace orvel::imap4
