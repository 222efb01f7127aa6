// HEADER.FIELDS and HEADER.FIELDS.NOT: the lines of a header that belong
// to the named fields (or to every other field), continuation lines with
// their field, and always the empty line that ends the header. A field
// name matches the field's name as the header reader reads it (the text
// before the colon, blanks before the colon dropped) as a whole, without
// regard to case. Header text comes in pieces of any size.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/mailtext/header_reader.h"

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
  [[nodiscard]] bool Taken(common::HeaderLineKind kind) const;

  const std::vector<std::string>& names_;
  bool others_;
  common::HeaderReader reader_;
};

}  // namespace orvel::imap4
