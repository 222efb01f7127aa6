// Decoding of form-encoded request pieces ("name=value") into the request
// record: plus signs, percent escapes, carriage returns, and the rules of
// the fields that do more than store their value.
#pragma once

#include <string>
#include <string_view>

#include "usercgi/request.h"

namespace orvel::usercgi {

// The value of two hexadecimal digits (either case); 0 for other characters.
int HexPairValue(char high, char low);

// "%" and two hexadecimal digits become the byte they spell; a "%" without
// two hexadecimal digits after it is dropped and what follows it is kept.
std::string UrlDecode(std::string_view text);

// Removes every CR that comes directly before a LF (also in runs: CR CR LF
// becomes LF). A CR elsewhere stays.
std::string StripCarriageReturns(std::string_view text);

// One piece of a request: the name before the first "=", the value after
// it; "+" in the value becomes a blank, both are percent-decoded, the
// value's CR LF become LF, and the field of that name takes the value by
// its kind and rule. A piece without "=" and a name that no field has are
// ignored, except "formtoken" (the form token) and names beginning
// "dellog-" (collected for the log deletion). A single-line value holding
// CR, LF or NUL, any value holding NUL, and a name (account, domain, list,
// alias, file) longer than its field are not stored: the field's name goes
// to request.refused_fields.
void SetFormField(Request& request, std::string_view piece);

// Stores a decoded value under a decoded name, as SetFormField does after
// decoding (the value's CR LF become LF). Multipart bodies carry names and
// values as they are, so they come here without the percent decoding.
void SetFormValue(Request& request, std::string_view name, std::string_view value);

// Splits a request text at "&" and hands each piece to SetFormField.
void SetFormFields(Request& request, std::string_view text);

}  // namespace orvel::usercgi
