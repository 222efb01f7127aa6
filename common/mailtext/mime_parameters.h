// The values of the MIME fields that carry parameters, Content-Type and
// Content-Disposition (RFC 2045 section 5.1, RFC 2183), read from their
// unfolded value (HeaderField::value):
//
//   content-type = type "/" subtype *(";" parameter)
//   disposition  = disposition-type *(";" parameter)
//   parameter    = attribute "=" value
//   value        = token / quoted-string
//
// Comments in parentheses (nested, "\" quoting) and blanks may stand
// between any two items (RFC 822 section 3.4.3); a quoted string keeps its
// blanks and loses its quotes and "\" escapes. A parameter may be split
// and encoded as RFC 2231 writes it (name*0, name*1*, name*=charset'lang'
// %XX): `FindParameter` joins the pieces and decodes the escapes.
// Unreadable text up to the next ";" is passed over, so one broken
// parameter never hides the others.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvel::common {

// Parameters as written: names in lower case (RFC 2231 pieces keep their
// "*0", "*1*" suffixes), values without quotes, in order.
using MimeParameters = std::vector<std::pair<std::string, std::string>>;

// A Content-Type value: type and subtype in lower case, and parameters.
struct ContentType {
  std::string type;
  std::string subtype;
  MimeParameters parameters;

  // The value of a parameter (name in any case), RFC 2231 pieces joined
  // and decoded; empty when absent.
  [[nodiscard]] std::string Parameter(std::string_view name) const;
  [[nodiscard]] bool Is(std::string_view t, std::string_view s) const { return type == t && subtype == s; }
};

// A value without a usable "type/subtype" gives empty type and subtype
// (and no parameters).
ContentType ParseContentType(std::string_view value);

// A Content-Disposition value: its type in lower case (empty when there
// is none) and its parameters.
struct ContentDisposition {
  std::string type;
  std::string written_type;  // the type as written
  MimeParameters parameters;
};
ContentDisposition ParseContentDisposition(std::string_view value);

// The parameters of a value from its first ";" on.
MimeParameters ParseMimeParameters(std::string_view value);

// The boundary parameter of a Content-Type value, whatever its type (empty
// when it has none).
std::string ContentTypeBoundary(std::string_view value);

// One parameter found among the written ones.
struct ParameterValue {
  bool found = false;
  std::string value;     // pieces joined; %XX of encoded pieces decoded (octets in `charset`)
  std::string charset;   // the RFC 2231 charset, empty for a plain value
  std::string language;  // the RFC 2231 language
  // The value in the extended form of RFC 2231 ("charset'language'text",
  // the pieces joined, encoded ones as written and "%" of plain ones
  // escaped) when one piece of it is encoded; empty otherwise.
  std::string extended;
};

// The parameter `name` (any case): a value split or encoded as RFC 2231
// writes it wins over a plain one of the same name (mail programs write
// both, the plain one for readers that know no better); split pieces are
// joined from piece 0 in order, up to the first missing number. With
// `blank_before_encoded_word`, a piece that begins "=?" is joined after a
// blank, so that split RFC 2047 words stay words.
ParameterValue FindParameter(const MimeParameters& parameters, std::string_view name,
                             bool blank_before_encoded_word = false);

}  // namespace orvel::common
